#pragma once

// The prefilter and the pre-blur written straight into the fast gather's layout, so the fast path never makes
// the three RGBA planes: per pixel and channel the arithmetic is that of PrefilterRow and BlurRow, in the
// same order, so planeA's and planeC's channels come out bit for bit as Prefilter and BlurAxis would make
// them; the excess-weight channels are a * (k - 5) from the same boost factors k, blurred the same way.

#include <cstdint>
#include <memory>

#include "engine/fast/fast_planes.h"
#include "engine/fast/fast_taps.h"
#include "engine/kernel/morix_constants.h"
#include "engine/runtime/work_image.h"

namespace morix {

// Stage 0 into `planes` (allocated by AllocateFastPlanes for the input's size): the planeA and planeB
// channels, and the planeC ones when `planes` has them. Rows on ParallelRows. Throws the row runner's
// thread-start error. Thread-safe for different `planes`.
void FastPrefilter(const WorkImage& input, const MorixConstants& k, FastPlanes& planes);

// Floats of scratch that FastPreBlur needs for `planes`: one channel's worth, padding included.
size_t PreBlurScratchFloats(const FastPlanes& planes);

// The pre-blur of channels [firstChannel, firstChannel + channels) in place: along x with half-width
// `tapsPreX` and sigma `sigmaPreX`, then along y with `tapsPreY` and `sigmaPreY`, a half-width of 0 skipping
// its axis; each pass writes through `scratch`, which holds PreBlurScratchFloats(planes) floats and may hold
// anything (not read when both half-widths are 0). Rows on ParallelRows. Throws the row runner's
// thread-start error.
void FastPreBlur(FastPlanes& planes, int firstChannel, int channels, const MorixConstants& k, float* scratch);

// Whether FastPrefilterAndPreBlur takes the pre-blur of `k`: both half-widths at most 3, as the kernel's
// always are.
bool PrefilterBlursInBands(const MorixConstants& k);

// FastPrefilter followed by FastPreBlur of every channel, in one pass over bands of 16 rows (only where
// PrefilterBlursInBands(k)): the same planes, bit for bit, each written once. It also fills the flat-area
// summary's ranges of every block it makes, which PrepareFlatAreaSummary must have sized; call
// FinishFlatAreaSummary once every part is made. The bands come in `parts` parts of about equal size, this
// call making part `part` (0 to parts - 1), so that a caller can poll between parts; the parts may be made
// in any order. Rows on ParallelRows. Throws the row runner's
// thread-start error. Thread-safe for different `planes`.
void FastPrefilterAndPreBlur(const WorkImage& input, const MorixConstants& k, FastPlanes& planes, int part,
                             int parts);

// The prefiltered planes of `input` in the fast layout, not pre-blurred, with their flat areas summarised:
// what the gather alone reads, for tests and benchmarks of it. The highlight channels are made when
// k.threshold is above 0. Throws std::bad_alloc or the row runner's thread-start error.
FastPlanes MakeFastPlanes(const WorkImage& input, const MorixConstants& k, const FastTaps& taps);

}  // namespace morix
