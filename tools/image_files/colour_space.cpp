/*
 * Decides whether an input's values must become linear before the effect and which encoding the
 * output goes back to, then converts pixels through OpenImageIO. PlanColour settles the input
 * side, and OutputColourOf reads its plan to choose the output's space. An empty `encoded` in that
 * plan means no conversion on either side. The name tests share one configuration, loaded on first
 * use.
 */
#include "tools/image_files/colour_space.h"

#include <OpenImageIO/color.h>
#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imagebufalgo.h>
#include <OpenImageIO/strutil.h>

#include <stdexcept>

namespace morix {
namespace {

// One configuration for the process: reading it is costly, and the library's conversions read their own.
const OIIO::ColorConfig& Config() {
  static const OIIO::ColorConfig config;
  return config;
}

bool AnyOf(const std::string& name, std::initializer_list<const char*> names) {
  for (const char* n : names) {
    if (OIIO::Strutil::iequals(name, n)) return true;
  }
  return false;
}

}  // namespace

std::string LinearSpaceName() {
  static const std::string name = [] {
    // A configuration without this role gives null, which must not reach the std::string
    // constructor.
    const char* role = Config().getColorSpaceNameByRole("scene_linear");
    return std::string(role != nullptr ? role : "linear");
  }();
  return name;
}

bool IsLinearSpace(const std::string& name) {
  // The fixed aliases come first, so they count as linear even if the configuration lacks them.
  return AnyOf(name, {"linear", "scene_linear", "lin_srgb", "lin_rec709"}) ||
         OIIO::Strutil::iequals(name, LinearSpaceName()) || Config().isColorSpaceLinear(name);
}

bool IsDataSpace(const std::string& name) {
  return AnyOf(name, {"data", "raw", "non-color", "Utility - Raw"});
}

bool IsSrgbSpace(const std::string& name) {
  return AnyOf(name, {"sRGB", "srgb_tx", "srgb_texture", "sRGB - Texture", "Utility - sRGB - Texture"});
}

ColourPlan PlanColour(LinearLight mode, const std::string& named, const OIIO::ImageSpec& spec) {
  ColourPlan plan;
  plan.stored = named.empty() ? std::string(spec.get_string_attribute("oiio:ColorSpace")) : named;
  if (mode == LinearLight::Off) return plan;
  if (IsLinearSpace(plan.stored) || IsDataSpace(plan.stored)) return plan;
  // Auto trusts a file's own tag only when it is sRGB, so an untagged file stays as stored; a name
  // given by the caller passes.
  if (mode == LinearLight::Auto && named.empty() && !IsSrgbSpace(plan.stored)) return plan;
  // Only On gets here with nothing stored, since Auto has already returned.
  plan.encoded = plan.stored.empty() ? std::string("sRGB") : plan.stored;
  return plan;
}

OutputColour OutputColourOf(const ColourPlan& plan, const std::string& formatName, OIIO::TypeDesc type) {
  if (plan.encoded.empty()) return {{}, plan.stored};
  const bool linearFile = formatName == "openexr" || formatName == "hdr" ||
                          type.basetype == OIIO::TypeDesc::HALF || type.basetype == OIIO::TypeDesc::FLOAT ||
                          type.basetype == OIIO::TypeDesc::DOUBLE;
  // An sRGB input written as half floats stays linear; written as an 8-bit PNG it is encoded to
  // sRGB again.
  if (linearFile) return {{}, LinearSpaceName()};
  return {plan.encoded, plan.encoded};
}

void ConvertColour(std::vector<float>& rgba, int32_t width, int32_t height, const std::string& from,
                   const std::string& to) {
  OIIO::ImageSpec spec(width, height, 4, OIIO::TypeDesc::FLOAT);
  spec.alpha_channel = 3;
  // The buffer wraps the caller's floats without copying, so `rgba` must hold width * height * 4
  // values and is converted in place.
  OIIO::ImageBuf pixels(spec, rgba.data());
  if (!OIIO::ImageBufAlgo::colorconvert(pixels, pixels, from, to, true)) {
    std::string reason = pixels.geterror();
    if (reason.empty()) reason = OIIO::geterror();
    throw std::runtime_error("cannot convert colour from " + from + " to " + to + ": " + reason);
  }
}

void ConvertColour(HostImage& image, const std::string& from, const std::string& to) {
  if (image.depth != PixelDepth::Float32) throw std::invalid_argument("colour converts in float pixels only");
  std::vector<float> rgba;
  LoadRgba(image, rgba);
  ConvertColour(rgba, image.Width(), image.Height(), from, to);
  // Reached only when the conversion did not throw, so a failure leaves the image's pixels as they
  // were.
  StoreRgba(image, rgba);
}

std::string ColourSpaceProblem(const std::string& name) {
  const OIIO::ColorConfig& config = Config();
  // PlanColour never converts these names, so they need no processor.
  if (IsLinearSpace(name) || IsDataSpace(name)) return {};
  if (config.createColorProcessor(name, LinearSpaceName())) return {};
  std::string known;
  for (const std::string& n : config.getColorSpaceNames()) known += (known.empty() ? "" : ", ") + n;
  return "'" + name + "' is no colour space of this build's configuration (" + known + ")";
}

}  // namespace morix
