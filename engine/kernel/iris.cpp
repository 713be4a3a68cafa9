#include "engine/kernel/iris.h"

#include <algorithm>
#include <cmath>

namespace morix {
namespace {

constexpr double kTwoPi = 6.283185307179586;

}  // namespace

IrisShape IrisOf(const BokehSettings& settings) {
  IrisShape iris;
  if (settings.blades < kMinBlades) return iris;
  iris.blades = std::min(settings.blades, kMaxBlades);
  const double curvature = settings.bladeCurvature;
  iris.curvature = curvature > 0.0 ? std::min(curvature, 1.0) : 0.0;
  iris.rotation = (std::remainder(static_cast<double>(settings.irisRotation), 360.0) * kTwoPi) / 360.0;
  return iris;
}

double IrisReach(const IrisShape& iris, double theta) {
  if (iris.blades < kMinBlades) return 1.0;
  const double sector = kTwoPi / iris.blades;
  // The sides' midpoints lie half a sector from the corners; beta is the angle from the nearest of them, in
  // [-sector / 2, sector / 2], where a straight side is cos(sector / 2) / cos(beta) away.
  const double beta = std::remainder(theta - iris.rotation - sector / 2.0, sector);
  const double polygon = std::cos(sector / 2.0) / std::cos(beta);
  return (1.0 - iris.curvature) * polygon + iris.curvature;
}

}  // namespace morix
