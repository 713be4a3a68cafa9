#pragma once

// Depth of field: a render whose blur varies per pixel, as layers by signed blur radius, each rendered by the
// uniform effect. The model, in the order a render runs it:
//
// 1. Each working pixel q has a signed blur radius r(q) in full-resolution layer pixels: negative in front
//    of the focus, positive behind it, its size clamped to the settings' radius (DefocusField: `depth` holds
//    it, `scale` its size over the full radius). r grows with distance, so it also orders the pixels.
// 2. Ladder (ladder.h). The levels are the frame's nearest and farthest r, and 0 and the fixed rungs (every
//    1 px up to 8 px, then every factor 1.12, either sign) strictly between them. The rungs are fixed in
//    absolute pixels, so a level never moves when the radii change from frame to frame, and an extreme that
//    passes a rung makes it a level exactly where the extreme level stood: nothing appears or vanishes
//    abruptly in a focus pull. A map of one radius has one level.
// 3. Split. Each source's prefiltered planes (planeA, planeB, planeC: boosted, masked, premultiplied, as the
//    uniform prefilter makes them) go to the two levels that bracket r(q), linearly in r: shares 1 - t and t,
//    summing to 1; a source on a level goes to it whole.
// 4. Each level at radius l is the uniform effect at |l| over its share of the sources: the kernel record of
//    the settings at radius |l| (LevelKernel: the same taps, aspect, rotation, jitter, chroma spread and
//    iris), the planes times the shares, pre-blurred, gathered and smoothed at that radius. It gives a
//    premultiplied pixel, each colour's coverage (its alpha sum over the taps' total, masked by the highlight
//    share as the colour is; alpha's coverage is the pixel's alpha, their largest) and each colour's bare
//    share coverage: the colour's taps over the shares themselves, pre-blurred like the planes, divided by
//    the taps' total (1 where every source of the footprint is the level's whole, 0 where none is; alpha's
//    is the largest of the three). The coverages and bare coverages are smoothed with the pixel. Level 0 is
//    the uniform render at radius 0: each source times its share (with a threshold, its highlight-only
//    pixel). Where a level's sources are all opaque, its bare coverage is its alpha's (and without a
//    threshold its coverage), which they then equal.
// 5. Composite, nearest level first (CompositeLevel), channel by channel (red, green, blue, alpha): each
//    level fills as much of its coverage as the nearer levels left uncovered, coverage accumulating up to 1
//    (within 1e-6 of 1 counts as 1, so a rounding step never lets light through an opaque subject), and
//    takes its bare coverage in the same part. Where the nearer levels leave room this is the level added
//    whole (a lone level is its own render to the bit); where they cover everything it adds nothing; opaque
//    levels composite exactly as premultiplied "over" from the farthest to the nearest does. The two shares
//    of one source lie on neighbouring levels and cover disjoint parts of its light, so they add up instead
//    of hiding each other: a flat frame under any map stays flat. A sharp opaque subject (level 0, coverage
//    1) hides everything behind it up to its edge; a blurred foreground's coverage falls below 1 where it
//    thins out, and what lies behind shows through it.
// 6. Fill (FinishPixel, FinishLayers). A channel's hole at a pixel p is 1 minus the bare coverage it took:
//    the part of its footprint whose sources the pinhole image never saw (behind a sharp subject, or where a
//    blurred foreground's own light moved away). Where some channel's hole exceeds 0.01, the fill from
//    behind is gathered: p's own kernel (its radius, taps and chroma scales, the gather's clamped bilinear
//    footprints) over the prefiltered planes of the pixels behind p (r larger than r(p)), each footprint
//    corner taken only when it lies behind p, made into a pixel as the uniform gather makes its sums and
//    normalised by the bare weight it received (FillFromBehindWalk). Each channel adds it with the weight
//    of its hole, at most the share of p's footprint that lies behind p (per colour; alpha's the largest),
//    ramping in linearly from a hole of 0.01 to 0.02, its bare coverage growing by that weight. Then each
//    channel is divided by the bare coverage it took or its coverage, whichever is larger (not within 1e-6
//    of 1): where the sources fall short of the footprint, what is there stands for the whole of it (the
//    background next to a sharp subject keeps its brightness), and where neighbouring levels' blurs overlap,
//    the overlap counts once. Alpha is at most 1.
//
// A map of one radius is the uniform render at that radius; without a map no byte moves (the engine never
// comes here). The scalar reference (reference.h) is the definition; the fast form (fast.h) renders each
// level only over the bands of rows and columns its sources can reach. The per-source spread that the model
// approximates lives in ideal/, for the tests and benchmarks that compare the two (passes.h, testing.h).

#include <cstdint>
#include <vector>

#include "engine/api/image_types.h"
#include "engine/api/render_settings.h"
#include "engine/depth_of_field/field.h"
#include "engine/kernel/morix_constants.h"

namespace morix {

// The levels of `field` (step 2): the ladder over its nearest and farthest signed radius. `density` divides
// the rungs' spacing (1 for the product; tests and benchmarks take more). Throws std::bad_alloc.
std::vector<float> FrameLevels(const DefocusField& field, float density);

// The kernel record of one level: `settings` at radius |radius| (step 4), for a working image of `width` x
// `height`. Throws std::bad_alloc.
MorixConstants LevelKernel(const BokehSettings& settings, const SourceFrame& frame, float radius,
                           int32_t width, int32_t height);

}  // namespace morix
