// The bokeh effect's compute program, profile cs_5_0. One program holds the four stages; the host picks one
// per dispatch through `stage`, the same for every thread, so every branch on it is uniform:
//   0  prefilter: planeA -> outA, outB, outC (boosted colour, gather weight, highlight weight)
//   1  horizontal Gaussian blur: planeA -> outA
//   2  vertical Gaussian blur: planeA -> outA
//   3  bokeh gather: planeA, planeB, planeC (bilinear through edgeClamp) -> outA
// The formulas that the CPU passes share come from engine/bokeh_formulas.h, which says where the two
// evaluate in different orders. All arithmetic is 32-bit float unless it is integer; `precise` keeps the
// compiler from fusing the products whose rounding decides a whole step (the boost factor's floor, the
// highlight comparison).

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

// Sums the three planes over the kernel taps; red and blue sample further out and further in along the same
// offset, which makes the chromatic fringe.
void Gather(uint2 pixel) {
  float2 centre = float2(float(pixel.x) + 0.5f, float(pixel.y) + 0.5f);
  float2 inverseSize = float2(1.0f / float(width), 1.0f / float(height));
  float3 scale = float3(1.0f + spread, 1.0f, 1.0f - spread);
  float3 sumA = float3(0.0f, 0.0f, 0.0f);
  float3 sumW = float3(0.0f, 0.0f, 0.0f);
  float3 sumB = float3(0.0f, 0.0f, 0.0f);
  float3 sumC = float3(0.0f, 0.0f, 0.0f);
  float total = 0.0f;
  // The kernel never holds more than kMaxTaps; the bound keeps a damaged record from looping for ever.
  uint tapCount = min(count, kMaxTaps);
  [loop] for (uint i = 0; i < tapCount; ++i) {
    float4 tap = taps[i];
    float2 offset = float2(tap.x * radiusX, tap.y * radiusY);
    float w = tap.z;
    float2 uvR = (centre + offset * scale.r) * inverseSize;
    float2 uvG = (centre + offset) * inverseSize;
    float2 uvB = (centre + offset * scale.b) * inverseSize;
    float4 aR = planeA.SampleLevel(edgeClamp, uvR, 0.0f);
    float4 aG = planeA.SampleLevel(edgeClamp, uvG, 0.0f);
    float4 aB = planeA.SampleLevel(edgeClamp, uvB, 0.0f);
    float4 bR = planeB.SampleLevel(edgeClamp, uvR, 0.0f);
    float4 bG = planeB.SampleLevel(edgeClamp, uvG, 0.0f);
    float4 bB = planeB.SampleLevel(edgeClamp, uvB, 0.0f);
    sumA += w * float3(aR.r, aG.g, aB.b);
    sumW += w * float3(aR.a, aG.a, aB.a);
    sumB += w * float3(bR.r, bG.g, bB.b);
    if (threshold > 0.0f) {
      float cR = planeC.SampleLevel(edgeClamp, uvR, 0.0f).r;
      float cG = planeC.SampleLevel(edgeClamp, uvG, 0.0f).g;
      float cB = planeC.SampleLevel(edgeClamp, uvB, 0.0f).b;
      sumC += w * float3(cR, cG, cB);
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
  if (threshold > 0.0f) {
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
