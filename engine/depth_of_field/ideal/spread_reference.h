#pragma once

// The per-source spread: the ideal that the layered model (../model.h) approximates, kept for the tests and
// benchmarks that measure the model's distance from it, never on the product's path. This is its scalar
// reference, the definition that its fast form (fast_bands.h) is checked against, written as plainly as it
// can be. Its depth is the signed radius (DefocusField). The spread, in the order a render runs it:
//
// 1. Each working pixel q has a share u(q) in [0, 1] of the full radius and a depth z(q), larger farther
//    (DefocusField). Its own kernel is the render's kernel record with the radii and both blurs' sigmas
//    scaled by u (PixelKernelAt): the same taps, aspect, rotation, jitter and chroma spread; u = 1 gives the
//    record's very widths and u = 0 no blur of any kind.
// 2. Prefilter: the three planes of the uniform render, pixel by pixel (Prefilter).
// 3. Pre-blur, planeA, planeB, then planeC with a threshold: along x, then along y, each output pixel the
//    uniform pre-blur of its own width (VaryingBlurAxis). A pixel of share 0 keeps its values.
// 4. Spread. The planes are extended past every edge by clamped copies of their edge pixels, u and z with
//    them, far enough that every copy that can land inside is there (SpreadMarginOf): exactly what the
//    uniform gather's clamping of its sample positions does. Every source s of that extended image (opaque
//    or not) spreads, for each tap (x, y, w) and each channel c of chroma scale f_c (1 + spread, 1,
//    1 - spread), a bilinear deposit centred on s - (radiusX(s) x, radiusY(s) y) f_c: the gather's offset
//    mirrored, so the deposit at an output pixel p has the weight w times the bilinear weight with which the
//    gather at p, sampling at p + offset, reads s. It deposits the channel's planeA colour, planeB weight,
//    planeA alpha, planeC weight (with a threshold) and the bare weight, and with the green channel its
//    share u(s). With one share everywhere these are the uniform gather's sums, term for term.
// 5. Occlusion. At each output pixel p the deposits split by depth: from sources at p's own depth or
//    nearer (z(s) <= z(p)), and from sources behind p. Each group is made into a pixel as the uniform
//    gather makes its sums (FinishGroup; coverage over the bare weight received), and the nearer group
//    covers the pixel in proportion to the bare green weight it received over a full kernel's (at most 1):
//    what lies behind shows through the rest (FinishDefocus). So a sharp pixel (u = 0, its whole kernel
//    on itself) hides everything behind it up to its very edge, and a blurred one lets the background
//    through its soft edge.
// 6. Fill. Where the nearer group falls short of a full kernel and nothing from behind arrived (a blurred
//    foreground over a sharp background, whose pixels stay where they are), what the foreground hid is
//    filled from the nearby background: the gather of p's own kernel (its share, taps and chroma scales, the
//    uniform gather's clamped bilinear footprints) over the pixels behind p, each corner of a footprint
//    taken only when it lies behind p (FillFromBehind).
// 7. Smoothing blur: along x, then along y, each output pixel with the width of the share its light came
//    with (the weighted mean of its deposits' u, mixed as the groups are).
//
// A constant map is the uniform render (the spread, coverage and blurs are the uniform ones; only the order
// of the sums differs), and a pixel of share 0 with nothing in front of it passes through: its own deposit
// is its value. The depth range is not sliced: occlusion is decided pixel against pixel.

#include <cstdint>

#include "engine/depth_of_field/field.h"
#include "engine/depth_of_field/ideal/finish.h"
#include "engine/depth_of_field/ideal/pixel_kernel.h"
#include "engine/depth_of_field/kernel.h"
#include "engine/kernel/morix_constants.h"
#include "engine/reference/prefilter_pass.h"
#include "engine/runtime/work_image.h"

namespace morix {

// Steps 2 and 3: the pre-blurred planes of `input` (the field's size).
PlaneSet DefocusPlanes(const WorkImage& input, const DefocusField& field, const MorixConstants& k);

// Step 4 and the split of step 5, for the whole frame: every source of the extended planes in row order,
// its taps in order, red, green, blue; one DefocusSums per working pixel, row-major. Single-threaded.
std::vector<DefocusSums> SpreadReference(const PlaneSet& planes, const DefocusField& field,
                                         const MorixConstants& k);

// Step 6 for output pixel (x, y): the sums of p's own kernel gathered over the pixels behind it.
GroupSums FillFromBehind(const PlaneSet& planes, const DefocusField& field, const MorixConstants& k,
                         int32_t x, int32_t y);

// Steps 5 and 6 for one pixel from its sums: the pixel, and in `radius` its share for the smoothing blur.
RgbaF FinishDefocusPixel(const DefocusSums& sums, const PlaneSet& planes, const DefocusField& field,
                         const MorixConstants& k, float kernelTotal, int32_t x, int32_t y, float& radius);

// The whole model for `input` (the field's size, at least 1 x 1): the finished, smoothed frame.
WorkImage RenderDefocusReference(const WorkImage& input, const DefocusField& field, const MorixConstants& k);

}  // namespace morix
