// The bokeh effect's compute program, profile cs_5_0. One program holds every stage; the host picks one per
// dispatch through `stage`, the same for every thread, so every branch on it is uniform. The uniform render:
//   0  prefilter: planeA -> outA, outB, outC (boosted colour, gather weight, highlight weight)
//   1  horizontal Gaussian blur: planeA -> outA
//   2  vertical Gaussian blur: planeA -> outA
//   3  bokeh gather: planeA, planeB, planeC (gathered texels, interpolated in float) -> outA
// Depth of field, as layers by signed blur radius (engine/depth_of_field/model.h): each level is the uniform
// effect at its own radius (b0 holds the level's kernel record) over its share of the sources, composited
// nearest first, then the holes are filled from behind. These stages cover the rectangle of LevelConstants
// (b1) only, one thread per pixel from its origin, or where the dispatch names tiles (a level's stages) the
// pixels of those tiles inside the rectangle, a group per tile (t6, the tile list):
//   4  clear the layer sums: -> outA, outB, outC = 0
//   5  split: planes A, B (alpha: signed radius), C -> the level's share of each: outA, outB (alpha: the
//      share itself), outC
//   6  horizontal Gaussian blur, 7 vertical: planeA -> outA, as stages 1 and 2
//   8  level gather: the level's planes -> outA the gather's pixel, outB its coverages, outC its bare share
//      coverage
//   9  composite: the level's pixel, coverages and bare coverage (planeA, planeB, planeC) behind the layer
//      sums so far (layerColour, layerCovered, layerBare) -> the new sums (outA, outB, outC); over the tiles
//      where the sums written may differ, the sums carried over unchanged but on the level's adding tiles
//      inside its rectangle
//  10  fill and finish: planes A, B, C (alpha: the pixel's share of the full radius) and the layer sums
//      (layerColour, layerCovered, layerBare) -> outA the finished pixel
//  11  prefilter for depth of field: the image (planeA) and its signed radius and share of the full radius
//      (planeB's red and green) -> outA, outB, outC as stage 0, with the radius in outB's alpha and the share
//      in outC's
// Stages 0 to 3 never read b1 nor t3 to t6, so a uniform render needs no LevelConstants and binds three
// textures each way. No stage reads an output texture: the layer sums go from one set of textures to another
// at each level (a typed read of a four-float output is beyond Direct3D 11.0). The formulas that the CPU
// passes share come from engine/kernel/bokeh_formulas.h, which says where the two evaluate in different
// orders. All arithmetic is 32-bit float unless it is integer; `precise` keeps the compiler from fusing the
// products whose rounding decides a whole step (the boost factor's floor, the highlight comparison) and those
// of the gather's samples and sums, which must round as the CPU's do.

// The kernel record, byte for byte as the program's MorixConstants record: twenty 4-byte scalars fill the
// first five registers and the taps start at byte 80. `taps` is read with a loop index, so the buffer is
// indexed dynamically.
cbuffer MorixConstants : register(b0) {
  uint width;
  uint height;
  uint count;
  uint stage;
  float radiusX;
  float radiusY;
  float sigmaX;  // not read here: the host turns the blur widths into blurSigma and blurTaps per dispatch
  float sigmaY;
  float gain;
  float threshold;
  float softness;
  float spread;
  uint tapsX;
  uint tapsY;
  uint tapsPreX;
  uint tapsPreY;
  float sigmaPreX;
  float sigmaPreY;
  float blurSigma;
  uint blurTaps;      // compared as signed
  float4 taps[1000];  // x, y: offset in units of the radius; z: weight; w unused
};

static const uint kMaxTaps = 1000;

// Where a depth-of-field stage runs and which level it serves, byte for byte as gpu/level_constants.h.
// Five registers: the dispatch's rectangle, the level's place on the ladder, its radius with its neighbours',
// the rectangle where it adds to the layer sums, and the dispatch's part of the tile list.
cbuffer LevelConstants : register(b1) {
  uint originX;  // the rectangle's first column and row
  uint originY;
  uint endX;  // one past its last column and row (at most the image's width and height)
  uint endY;
  uint levelIndex;  // the level's index on the ladder, nearest first
  uint levelCount;  // at least 1
  float nearestLevel;
  float farthestLevel;
  float levelBelow;   // the signed radius of the level before this one (unused for the first)
  float levelRadius;  // this level's signed radius
  float levelAbove;   // the level after this one (unused for the last)
  uint levelUnused;
  uint levelLeft;  // where the level adds to the layer sums (exclusive right and bottom)
  uint levelTop;
  uint levelRight;
  uint levelBottom;
  uint firstTile;    // the dispatch's first record in the tile list
  uint tileCount;    // its records; 0: the dispatch covers its rectangle from its origin
  uint addingTiles;  // the composite adds on its first addingTiles tiles only
  uint tileGroupsX;  // its groups across: group (x, y) takes record firstTile + y * tileGroupsX + x
};

Texture2D<float4> planeA : register(t0);
Texture2D<float4> planeB : register(t1);
Texture2D<float4> planeC : register(t2);
// The layer sums of depth of field so far: premultiplied colour, coverage, bare coverage.
Texture2D<float4> layerColour : register(t3);
Texture2D<float4> layerCovered : register(t4);
Texture2D<float4> layerBare : register(t5);
// The tile list of depth of field, byte for byte as gpu/tile_list.h: a 32-bit record per tile, its column of
// tiles in the low 16 bits and its row in the high 16, the tiles being the thread groups' 16 x 8 pixels.
StructuredBuffer<uint> tiles : register(t6);
RWTexture2D<float4> outA : register(u0);
RWTexture2D<float4> outB : register(u1);
RWTexture2D<float4> outC : register(u2);
// Clamp-to-edge addressing, through which the gather fetches its 2 x 2 texels. Gather instructions return
// the texels' values unfiltered, so the sampler's bilinear filter mode takes no part in the result.
SamplerState edgeClamp : register(s0);

#include "engine/kernel/bokeh_formulas.h"

// Boost factor of one channel: an ordinary pixel weighs 5, a bright one more, in whole steps.
float BoostOf(float straight) {
  if (gain > 0.0f) {
    return BoostFactor(straight, gain);
  }
  return 5.0f;
}

// Highlight weight from the straight colour, summed in the shader's order (see bokeh_formulas.h).
float HighlightWeightOf(float3 straight) {
  if (threshold <= 0.0f) {
    return 1.0f;
  }
  return HighlightRamp(LumaOfStraight(straight.r, straight.g, straight.b), threshold, softness);
}

// The three planes of one pixel of the image.
struct PlaneValues {
  float4 a;
  float4 b;
  float4 c;
};

PlaneValues PrefilterOf(float4 c) {
  float3 straight = float3(StraightValue(c.r, c.a), StraightValue(c.g, c.a), StraightValue(c.b, c.a));
  float3 f = float3(BoostOf(straight.r), BoostOf(straight.g), BoostOf(straight.b));
  float h = HighlightWeightOf(straight);
  float3 weight = c.a * f;
  PlaneValues p;
  p.a = float4(c.r * f.r, c.g * f.g, c.b * f.b, c.a);
  p.b = float4(weight, 0.0f);
  p.c = float4(weight * h, 0.0f);
  return p;
}

void Prefilter(uint2 pixel) {
  PlaneValues p = PrefilterOf(planeA.Load(int3(pixel, 0)));
  outA[pixel] = p.a;
  outB[pixel] = p.b;
  outC[pixel] = p.c;
}

// The prefilter of a render with depth of field keeps each pixel's signed radius in plane B's alpha and its
// share of the full radius in plane C's, which the uniform stages never read: the split and the fill find
// them there beside the planes.
void PrefilterWithRadius(uint2 pixel) {
  PlaneValues p = PrefilterOf(planeA.Load(int3(pixel, 0)));
  float4 field = planeB.Load(int3(pixel, 0));
  outA[pixel] = p.a;
  outB[pixel] = float4(p.b.rgb, field.r);
  outC[pixel] = float4(p.c.rgb, field.g);
}

// One axis of a separable Gaussian of 2 * blurTaps + 1 taps; positions off the image repeat the edge pixel.
void Blur(uint2 pixel, bool vertical) {
  int reach = asint(blurTaps);
  float a = BlurExponentScale(blurSigma);
  int2 at = int2(pixel);
  int lastX = int(width) - 1;
  int lastY = int(height) - 1;
  float4 acc = float4(0.0f, 0.0f, 0.0f, 0.0f);
  float total = 0.0f;
  [loop] for (int j = -reach; j <= reach; ++j) {
    int2 source = vertical ? int2(at.x, clamp(at.y + j, 0, lastY)) : int2(clamp(at.x + j, 0, lastX), at.y);
    float g = BlurWeightShader(j, a);
    acc += g * planeA.Load(int3(source, 0));
    total += g;
  }
  outA[pixel] = acc / total;
}

// Where one colour of a tap reads: the lower of the two pixels it lies between on each axis and the fractions
// towards the upper ones. Found as the CPU passes find them (bokeh_formulas.h), from the position in pixels
// with pixel x at x; a position outside the image is clamped to it, so the reads repeat the edge pixels. The
// upper pixel is lower + 1 except on the last column or row, where it is the lower one again: the gather's
// clamp addressing reads it so (GatherCorner).
struct Footprint {
  int2 lower;
  float2 fraction;
};

Footprint FootprintAt(float2 position) {
  int2 lastPixel = int2(int(width) - 1, int(height) - 1);
  float2 clamped = float2(EdgeClampedPosition(position.x, float(lastPixel.x)),
                          EdgeClampedPosition(position.y, float(lastPixel.y)));
  Footprint f;
  f.lower = int2(LowerPixel(clamped.x, lastPixel.x), LowerPixel(clamped.y, lastPixel.y));
  f.fraction = float2(PixelFraction(clamped.x, f.lower.x), PixelFraction(clamped.y, f.lower.y));
  return f;
}

// Where a gather must aim to return a footprint's four pixels, in normalised coordinates: the corner that
// pixels lower and lower + 1 share. A gather reads columns i0 = floor(u * width - 0.5) and i0 + 1; at
// u = (lower + 1) / width that is floor(lower + 0.5 + e), where e is the rounding of this product and of the
// hardware's step to texel space: under 1/500 of a pixel up to 16384 pixels, and under 1/500 more where the
// hardware snaps to a fixed point of at least 8 fraction bits. At the corner only an e of half a pixel could
// select the neighbouring pair on either side, so rounding never changes the pixels read. On the last column
// lower = width - 1 and u = 1: the second column is width, which clamp addressing reads as width - 1, the
// pixel that the reference's min(lower + 1, lastPixel) reads; rows alike. Positions are clamped to the image
// before the split, so lower is never below 0 and no other column is ever clamped.
float2 GatherCorner(Footprint f, float2 inverseSize) {
  return float2(f.lower + 1) * inverseSize;
}

// Component `k` (0 to 3, a constant once unrolled) of the four pixels around `corner`. Gather returns them
// as (lower x, upper y), (upper x, upper y), (upper x, lower y), (lower x, lower y) in x, y, z, w, in HLSL
// (Shader Model 5) and in SPIR-V's OpImageGather alike.
float4 QuadOf(Texture2D<float4> plane, uint k, float2 corner) {
  if (k == 0) {
    return plane.GatherRed(edgeClamp, corner);
  }
  if (k == 1) {
    return plane.GatherGreen(edgeClamp, corner);
  }
  if (k == 2) {
    return plane.GatherBlue(edgeClamp, corner);
  }
  return plane.GatherAlpha(edgeClamp, corner);
}

// The bilinear sample of one component's four gathered pixels, in the order that Bilerp takes them.
float SampleOf(float4 quad, float2 fraction) {
  return Bilerp(quad.w, quad.z, quad.x, quad.y, fraction.x, fraction.y);
}

// What a gather's taps summed at one pixel, per colour channel: colour, alpha and gather weight from planes A
// and B, highlight weight from plane C, and (for a level of depth of field) plane B's alpha, the level's
// share of the sources; and the taps' total weight.
struct TapSums {
  float3 colour;
  float3 alpha;
  float3 weight;
  float3 highlight;
  float3 share;
  float total;
};

// Sums the three planes over the kernel taps; red and blue sample further out and further in along the same
// offset, which makes the chromatic fringe. Every sample is interpolated here in float, as the CPU passes
// interpolate it, rather than by the hardware's filter, whose few fraction bits would carry a visible share
// of a bright highlight into its dark neighbours. The tap positions and the sums are formed in the CPU
// passes' order, unfused. `withShare` is a constant at every call.
TapSums SumTaps(uint2 pixel, bool withShare) {
  float2 at = float2(float(pixel.x), float(pixel.y));
  float2 inverseSize = float2(1.0f / float(width), 1.0f / float(height));
  float3 scale = float3(1.0f + spread, 1.0f, 1.0f - spread);
  bool masked = threshold > 0.0f;
  float3 sumA = float3(0.0f, 0.0f, 0.0f);
  float3 sumW = float3(0.0f, 0.0f, 0.0f);
  float3 sumB = float3(0.0f, 0.0f, 0.0f);
  float3 sumC = float3(0.0f, 0.0f, 0.0f);
  float3 sumS = float3(0.0f, 0.0f, 0.0f);
  float total = 0.0f;
  // The kernel never holds more than kMaxTaps; the bound keeps a damaged record from looping for ever.
  uint tapCount = min(count, kMaxTaps);
  [loop] for (uint i = 0; i < tapCount; ++i) {
    float4 tap = taps[i];
    float2 offset = float2(radiusX * tap.x, radiusY * tap.y);
    float w = tap.z;
    [unroll] for (uint k = 0; k < 3; ++k) {
      // Green's scale is 1: its position is the offset plus the pixel, as on the CPU.
      precise float2 position = k == 1 ? offset + at : offset * scale[k] + at;
      Footprint f = FootprintAt(position);
      float2 corner = GatherCorner(f, inverseSize);
      precise float colourSum = sumA[k] + w * SampleOf(QuadOf(planeA, k, corner), f.fraction);
      precise float weightSum = sumB[k] + w * SampleOf(QuadOf(planeB, k, corner), f.fraction);
      precise float alphaSum = sumW[k] + w * SampleOf(QuadOf(planeA, 3, corner), f.fraction);
      sumA[k] = colourSum;
      sumB[k] = weightSum;
      sumW[k] = alphaSum;
      if (masked) {
        precise float highlightSum = sumC[k] + w * SampleOf(QuadOf(planeC, k, corner), f.fraction);
        sumC[k] = highlightSum;
      }
      if (withShare) {
        precise float shareSum = sumS[k] + w * SampleOf(QuadOf(planeB, 3, corner), f.fraction);
        sumS[k] = shareSum;
      }
    }
    total += w;
  }
  TapSums s;
  s.colour = sumA;
  s.alpha = sumW;
  s.weight = sumB;
  s.highlight = sumC;
  s.share = sumS;
  s.total = total;
  return s;
}

float3 DivisorsOf(TapSums s) {
  return float3(GatherDivisor(s.weight.r), GatherDivisor(s.weight.g), GatherDivisor(s.weight.b));
}

float3 CoveragesOf(TapSums s) {
  return float3(GatherCoverageShader(s.alpha.r, s.total), GatherCoverageShader(s.alpha.g, s.total),
                GatherCoverageShader(s.alpha.b, s.total));
}

// With a threshold, the highlights' share of the pixel's light, which scales every channel; else 1.
float HighlightShareOf(TapSums s) {
  if (threshold > 0.0f) {
    float3 divisor = DivisorsOf(s);
    return HighlightShare(s.highlight.r, s.highlight.g, s.highlight.b, divisor.r, divisor.g, divisor.b);
  }
  return 1.0f;
}

// The gather's pixel: each colour's weighted mean made premultiplied again by its coverage, alpha the largest
// coverage, and with a threshold only the highlights' share.
float4 GatheredPixel(TapSums s) {
  float3 divisor = DivisorsOf(s);
  float3 alpha = CoveragesOf(s);
  float3 colour = float3(GatherColourShader(s.colour.r, divisor.r, alpha.r),
                         GatherColourShader(s.colour.g, divisor.g, alpha.g),
                         GatherColourShader(s.colour.b, divisor.b, alpha.b));
  float4 result = float4(colour, max(alpha.r, max(alpha.g, alpha.b)));
  if (threshold > 0.0f) {
    result *= HighlightShare(s.highlight.r, s.highlight.g, s.highlight.b, divisor.r, divisor.g, divisor.b);
  }
  return result;
}

void Gather(uint2 pixel) {
  outA[pixel] = GatheredPixel(SumTaps(pixel, false));
}

// A level's gather: its pixel as the uniform gather makes it; the coverage of each colour, masked as the
// pixel is, with their largest in alpha; and the bare share coverage, each colour's taps over the level's
// shares (pre-blurred as the planes are) over the taps' total, with the largest in alpha.
void LevelGather(uint2 pixel) {
  TapSums s = SumTaps(pixel, true);
  outA[pixel] = GatheredPixel(s);
  float3 coverage = CoveragesOf(s) * HighlightShareOf(s);
  outB[pixel] = float4(coverage, max(coverage.r, max(coverage.g, coverage.b)));
  float3 bare = float3(s.share.r / s.total, s.share.g / s.total, s.share.b / s.total);
  outC[pixel] = float4(bare, max(bare.r, max(bare.g, bare.b)));
}

// ---- Depth of field ----------------------------------------------------------------------------------

// The share of this level in a source of signed radius r: linear in r between the two levels that bracket
// it, the whole where r lies on the level, and the whole to the nearest (farthest) level for r at or before
// (beyond) it. As the engine's split (engine/depth_of_field/ladder.h), comparison for comparison.
float LevelShare(float r) {
  if (levelCount < 2) {
    return 1.0f;
  }
  if (!(r > nearestLevel)) {
    return levelIndex == 0 ? 1.0f : 0.0f;
  }
  if (r >= farthestLevel) {
    return levelIndex == levelCount - 1 ? 1.0f : 0.0f;
  }
  if (levelIndex + 1 < levelCount && r >= levelRadius && r < levelAbove) {
    precise float upper = clamp((r - levelRadius) / (levelAbove - levelRadius), 0.0f, 1.0f);
    precise float rest = 1.0f - upper;
    return rest;
  }
  if (levelIndex > 0 && r >= levelBelow && r < levelRadius) {
    precise float upper = clamp((r - levelBelow) / (levelRadius - levelBelow), 0.0f, 1.0f);
    return upper;
  }
  return 0.0f;
}

void ClearLayerSums(uint2 pixel) {
  float4 zero = float4(0.0f, 0.0f, 0.0f, 0.0f);
  outA[pixel] = zero;
  outB[pixel] = zero;
  outC[pixel] = zero;
}

// The level's planes: each source's prefiltered planes times its share; plane B's alpha (0 in the uniform
// planes) carries the share itself, so that the pre-blur and the gather treat it as they treat the planes.
void Split(uint2 pixel) {
  float4 a = planeA.Load(int3(pixel, 0));
  float4 b = planeB.Load(int3(pixel, 0));
  float4 c = planeC.Load(int3(pixel, 0));
  float share = LevelShare(b.a);
  precise float4 sharedA = a * share;
  precise float3 sharedB = b.rgb * share;
  precise float4 sharedC = c * share;
  outA[pixel] = sharedA;
  outB[pixel] = float4(sharedB, share);
  outC[pixel] = sharedC;
}

// A coverage at least this close to 1 counts as 1 (engine/depth_of_field/composite.h: kNormalSlack).
static const float kNormalSlack = 1e-6f;

// Adds this level's pixel behind the levels composited so far, channel by channel: it fills as much of its
// coverage as the nearer levels left uncovered, and its bare coverage goes with the part taken. Off the
// level's adding tiles (`onLevel` false) or outside its rectangle it adds nothing, and the sums go on as they
// were.
void Composite(uint2 pixel, bool onLevel) {
  float4 colour = layerColour.Load(int3(pixel, 0));
  float4 covered = layerCovered.Load(int3(pixel, 0));
  float4 bareSum = layerBare.Load(int3(pixel, 0));
  bool inRectangle =
      pixel.x >= levelLeft && pixel.x < levelRight && pixel.y >= levelTop && pixel.y < levelBottom;
  if (onLevel && inRectangle) {
    float4 value = planeA.Load(int3(pixel, 0));
    float4 coverage = planeB.Load(int3(pixel, 0));
    float4 bare = planeC.Load(int3(pixel, 0));
    [unroll] for (uint ch = 0; ch < 4; ++ch) {
      float alpha = coverage[ch];
      float room = max(1.0f - covered[ch], 0.0f);
      float part = !(alpha > room) ? 1.0f : room / alpha;
      precise float c = colour[ch] + value[ch] * part;
      precise float v = covered[ch] + alpha * part;
      precise float b = bareSum[ch] + bare[ch] * part;
      colour[ch] = c;
      covered[ch] = v >= 1.0f - kNormalSlack ? 1.0f : v;
      bareSum[ch] = b;
    }
  }
  outA[pixel] = colour;
  outB[pixel] = covered;
  outC[pixel] = bareSum;
}

// The fill's thresholds (composite.h): a hole below kFillFrom is left to the normalisation, and the fill's
// weight ramps in over kFillRamp.
static const float kFillFrom = 0.01f;
static const float kFillRamp = 0.01f;

float FillWeight(float hole, float behind) {
  float ramp = clamp((hole - kFillFrom) / kFillRamp, 0.0f, 1.0f);
  return min(hole, behind) * ramp;
}

// What the fill gathered from behind a pixel, per colour channel: boosted colour, gather weight, alpha, the
// bare tap weight and the highlight-masked weight (engine/depth_of_field/group_sums.h: GroupSums).
struct FillSums {
  float3 colour;
  float3 weight;
  float3 alpha;
  float3 taps;
  float3 highlight;
};

// The fill's sums as a pixel, as the uniform gather makes its sums into one, in the CPU passes' order.
float4 FilledPixel(FillSums g) {
  float3 coverage;
  float3 divisor;
  float3 colour;
  [unroll] for (uint c = 0; c < 3; ++c) {
    coverage[c] = g.taps[c] > 0.0f ? g.alpha[c] / g.taps[c] : 0.0f;
    divisor[c] = GatherDivisor(g.weight[c]);
    colour[c] = GatherColourCpu(g.colour[c], divisor[c], coverage[c]);
  }
  float4 result = float4(colour, max(coverage.r, max(coverage.g, coverage.b)));
  if (threshold > 0.0f) {
    result *= HighlightShare(g.highlight.r, g.highlight.g, g.highlight.b, divisor.r, divisor.g, divisor.b);
  }
  return result;
}

// The fill from behind: the pixel's own kernel (the full record's taps at its share of the full radius, its
// chroma scales, the clamped bilinear footprints) over the prefiltered planes of the sources behind it, each
// footprint corner taken only when its signed radius exceeds the pixel's.
FillSums FillFromBehind(uint2 pixel, float depth, float share) {
  FillSums g;
  g.colour = float3(0.0f, 0.0f, 0.0f);
  g.weight = g.colour;
  g.alpha = g.colour;
  g.taps = g.colour;
  g.highlight = g.colour;
  bool masked = threshold > 0.0f;
  float2 at = float2(float(pixel.x), float(pixel.y));
  precise float2 radius = float2(radiusX * share, radiusY * share);
  float3 scale = float3(1.0f + spread, 1.0f, 1.0f - spread);
  int2 lastPixel = int2(int(width) - 1, int(height) - 1);
  uint tapCount = min(count, kMaxTaps);
  [loop] for (uint i = 0; i < tapCount; ++i) {
    float4 tap = taps[i];
    precise float2 offset = float2(radius.x * tap.x, radius.y * tap.y);
    [unroll] for (uint c = 0; c < 3; ++c) {
      precise float2 position = c == 1 ? offset + at : offset * scale[c] + at;
      Footprint f = FootprintAt(position);
      int2 upper = min(f.lower + int2(1, 1), lastPixel);
      precise float2 rest = float2(1.0f - f.fraction.x, 1.0f - f.fraction.y);
      precise float4 cornerWeight =
          float4(rest.x * rest.y, f.fraction.x * rest.y, rest.x * f.fraction.y, f.fraction.x * f.fraction.y);
      int2 corners[4] = {f.lower, int2(upper.x, f.lower.y), int2(f.lower.x, upper.y), upper};
      [unroll] for (uint n = 0; n < 4; ++n) {
        if (cornerWeight[n] <= 0.0f) {
          continue;
        }
        float4 b = planeB.Load(int3(corners[n], 0));
        if (!(b.a > depth)) {
          continue;
        }
        float4 a = planeA.Load(int3(corners[n], 0));
        precise float w = tap.z * cornerWeight[n];
        precise float sumColour = g.colour[c] + w * a[c];
        precise float sumWeight = g.weight[c] + w * b[c];
        precise float sumAlpha = g.alpha[c] + w * a.a;
        precise float sumTaps = g.taps[c] + w;
        g.colour[c] = sumColour;
        g.weight[c] = sumWeight;
        g.alpha[c] = sumAlpha;
        g.taps[c] = sumTaps;
        if (masked) {
          float4 h = planeC.Load(int3(corners[n], 0));
          precise float sumHighlight = g.highlight[c] + w * h[c];
          g.highlight[c] = sumHighlight;
        }
      }
    }
  }
  return g;
}

// The finished pixel from its layer sums: the fill from behind where a channel's hole (1 minus its bare
// coverage) exceeds kFillFrom, then each channel normalised by the bare coverage it took, or its coverage
// where that is larger (engine/depth_of_field/composite.h and fill.h).
void FillAndFinish(uint2 pixel) {
  float4 colour = layerColour.Load(int3(pixel, 0));
  float4 covered = layerCovered.Load(int3(pixel, 0));
  float4 bare = layerBare.Load(int3(pixel, 0));
  float4 hole = max(1.0f - bare, float4(0.0f, 0.0f, 0.0f, 0.0f));
  float4 fill = float4(0.0f, 0.0f, 0.0f, 0.0f);
  float4 weight = float4(0.0f, 0.0f, 0.0f, 0.0f);
  if (max(max(hole.r, hole.g), max(hole.b, hole.a)) > kFillFrom) {
    float depth = planeB.Load(int3(pixel, 0)).a;
    float share = planeC.Load(int3(pixel, 0)).a;
    FillSums g = FillFromBehind(pixel, depth, share);
    float total = 0.0f;
    uint tapCount = min(count, kMaxTaps);
    [loop] for (uint i = 0; i < tapCount; ++i) {
      total += taps[i].z;
    }
    float4 behind = float4(g.taps / total, max(g.taps.r, max(g.taps.g, g.taps.b)) / total);
    [unroll] for (uint ch = 0; ch < 4; ++ch) {
      weight[ch] = FillWeight(hole[ch], behind[ch]);
    }
    fill = FilledPixel(g);
  }
  float4 result;
  [unroll] for (uint ch = 0; ch < 4; ++ch) {
    precise float value = colour[ch];
    precise float bareCoverage = bare[ch];
    if (weight[ch] > 0.0f) {
      precise float filled = value + fill[ch] * weight[ch];
      precise float grown = bareCoverage + weight[ch];
      value = filled;
      bareCoverage = grown;
    }
    float scale = max(bareCoverage, covered[ch]);
    result[ch] = abs(scale - 1.0f) <= kNormalSlack || !(scale > 0.0f) ? value : value / scale;
  }
  result.a = min(result.a, 1.0f);
  outA[pixel] = result;
}

// The formatter does not know HLSL's attributes and semantics.
// clang-format off
[numthreads(16, 8, 1)]
void main(uint3 id : SV_DispatchThreadID, uint3 group : SV_GroupID, uint3 inGroup : SV_GroupThreadID) {
  if (stage < 4) {
    // Groups cover whole multiples of 16 x 8; the threads beyond the image do nothing.
    if (id.x >= width || id.y >= height) {
      return;
    }
    if (stage == 0) {
      Prefilter(id.xy);
    } else if (stage == 3) {
      Gather(id.xy);
    } else {
      Blur(id.xy, stage == 2);
    }
    return;
  }
  // The depth-of-field stages run over their rectangle, or over the pixels of their tiles inside it; the
  // threads beyond it, or beyond the image, do nothing.
  uint2 pixel = id.xy + uint2(originX, originY);
  bool onLevel = true;
  if (tileCount > 0) {
    uint index = group.y * tileGroupsX + group.x;
    if (index >= tileCount) {
      return;
    }
    uint record = tiles[firstTile + index];
    pixel = uint2(record & 0xffffu, record >> 16) * uint2(16, 8) + inGroup.xy;
    if (pixel.x < originX || pixel.y < originY) {
      return;
    }
    onLevel = index < addingTiles;
  }
  if (pixel.x >= min(endX, width) || pixel.y >= min(endY, height)) {
    return;
  }
  if (stage == 4) {
    ClearLayerSums(pixel);
  } else if (stage == 5) {
    Split(pixel);
  } else if (stage == 6 || stage == 7) {
    Blur(pixel, stage == 7);
  } else if (stage == 8) {
    LevelGather(pixel);
  } else if (stage == 9) {
    Composite(pixel, onLevel);
  } else if (stage == 10) {
    FillAndFinish(pixel);
  } else if (stage == 11) {
    PrefilterWithRadius(pixel);
  }
}
// clang-format on
