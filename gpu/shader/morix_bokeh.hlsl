// The bokeh effect's compute program, profile cs_5_0. One program holds the four stages; the host picks one
// per dispatch through `stage`, the same for every thread, so every branch on it is uniform:
//   0  prefilter: planeA -> outA, outB, outC (boosted colour, gather weight, highlight weight)
//   1  horizontal Gaussian blur: planeA -> outA
//   2  vertical Gaussian blur: planeA -> outA
//   3  bokeh gather: planeA, planeB, planeC (gathered texels, interpolated in float) -> outA
// The formulas that the CPU passes share come from engine/bokeh_formulas.h, which says where the two
// evaluate in different orders. All arithmetic is 32-bit float unless it is integer; `precise` keeps the
// compiler from fusing the products whose rounding decides a whole step (the boost factor's floor, the
// highlight comparison) and those of the gather's samples and sums, which must round as the CPU's do.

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

Texture2D<float4> planeA : register(t0);
Texture2D<float4> planeB : register(t1);
Texture2D<float4> planeC : register(t2);
RWTexture2D<float4> outA : register(u0);
RWTexture2D<float4> outB : register(u1);
RWTexture2D<float4> outC : register(u2);
// Clamp-to-edge addressing, through which the gather fetches its 2 x 2 texels. Gather instructions return
// the texels' values unfiltered, so the sampler's bilinear filter mode takes no part in the result.
SamplerState edgeClamp : register(s0);

#include "engine/bokeh_formulas.h"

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

void Prefilter(uint2 pixel) {
  float4 c = planeA.Load(int3(pixel, 0));
  float3 straight = float3(StraightValue(c.r, c.a), StraightValue(c.g, c.a), StraightValue(c.b, c.a));
  float3 f = float3(BoostOf(straight.r), BoostOf(straight.g), BoostOf(straight.b));
  float h = HighlightWeightOf(straight);
  outA[pixel] = float4(c.r * f.r, c.g * f.g, c.b * f.b, c.a);
  float3 weight = c.a * f;
  outB[pixel] = float4(weight, 0.0f);
  outC[pixel] = float4(weight * h, 0.0f);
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

// Sums the three planes over the kernel taps; red and blue sample further out and further in along the same
// offset, which makes the chromatic fringe. Every sample is interpolated here in float, as the CPU passes
// interpolate it, rather than by the hardware's filter, whose few fraction bits would carry a visible share
// of a bright highlight into its dark neighbours. The tap positions and the sums are formed in the CPU
// passes' order, unfused.
void Gather(uint2 pixel) {
  float2 at = float2(float(pixel.x), float(pixel.y));
  float2 inverseSize = float2(1.0f / float(width), 1.0f / float(height));
  float3 scale = float3(1.0f + spread, 1.0f, 1.0f - spread);
  bool masked = threshold > 0.0f;
  float3 sumA = float3(0.0f, 0.0f, 0.0f);
  float3 sumW = float3(0.0f, 0.0f, 0.0f);
  float3 sumB = float3(0.0f, 0.0f, 0.0f);
  float3 sumC = float3(0.0f, 0.0f, 0.0f);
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
    }
    total += w;
  }
  float3 divisor = float3(GatherDivisor(sumB.r), GatherDivisor(sumB.g), GatherDivisor(sumB.b));
  float3 alpha = float3(GatherCoverageShader(sumW.r, total), GatherCoverageShader(sumW.g, total),
                        GatherCoverageShader(sumW.b, total));
  float3 colour =
      float3(GatherColourShader(sumA.r, divisor.r, alpha.r), GatherColourShader(sumA.g, divisor.g, alpha.g),
             GatherColourShader(sumA.b, divisor.b, alpha.b));
  float4 result = float4(colour, max(alpha.r, max(alpha.g, alpha.b)));
  if (masked) {
    result *= HighlightShare(sumC.r, sumC.g, sumC.b, divisor.r, divisor.g, divisor.b);
  }
  outA[pixel] = result;
}

// The formatter does not know HLSL's attributes and semantics.
// clang-format off
[numthreads(16, 8, 1)]
void main(uint3 id : SV_DispatchThreadID) {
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
}
// clang-format on
