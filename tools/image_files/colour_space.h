#pragma once

// How the command line's files meet the effect's light: the colour encoding an input's values are in,
// whether the effect sees them as linear light (--linear-light, --colorspace), and the colour space of the
// values an output is written in. The conversions are the image library's (with OpenColorIO's
// configuration where the build has it, $OCIO naming it); a map is never converted.

#include <OpenImageIO/imageio.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tools/image_files/host_image.h"

namespace morix {

// The choices of --linear-light, in the order of its row's names.
enum class LinearLight : int32_t { Off = 0, On = 1, Auto = 2 };

// The colour space that linear values are in: the configuration's scene-linear role, or "linear".
std::string LinearSpaceName();

// Whether the configuration takes `name` for linear values, or for data that is no colour ("raw", "data",
// "Non-Color"), or for the sRGB encoding. Case does not matter.
bool IsLinearSpace(const std::string& name);
bool IsDataSpace(const std::string& name);
bool IsSrgbSpace(const std::string& name);

// What happens to one input's colour. `stored` is the space its values are in, as --colorspace or else the
// file says (oiio:ColorSpace; empty when it says nothing); `encoded` the encoding they are converted from
// to linear values before the effect, empty when they reach it as stored.
struct ColourPlan {
  std::string stored;
  std::string encoded;
};

// The plan for an input described by `spec`: off converts nothing; on converts from the stored encoding
// unless it is linear or data, taking sRGB when nothing says; auto converts only an input named or stored
// as sRGB-encoded, or one whose --colorspace names an encoding. Pure but for reading the configuration.
ColourPlan PlanColour(LinearLight mode, const std::string& named, const OIIO::ImageSpec& spec);

// The colour of an output written by the writer `formatName` with channels of `type`, for an input that
// `plan` converted: EXR and Radiance files and float or half channels hold linear values, the rest go back
// to the input's encoding. `encodeTo` is that encoding (empty: the values are written as they are) and
// `space` the colour space the written values are in (empty: unknown, as the input's were). Pure.
struct OutputColour {
  std::string encodeTo;
  std::string space;
};
OutputColour OutputColourOf(const ColourPlan& plan, const std::string& formatName, OIIO::TypeDesc type);

// Converts the colour of `width` x `height` interleaved premultiplied RGBA floats from the space `from` to
// `to`, colour divided by alpha for the conversion (pixels without alpha are left alone). Throws
// std::runtime_error with the library's reason when it cannot convert.
void ConvertColour(std::vector<float>& rgba, int32_t width, int32_t height, const std::string& from,
                   const std::string& to);

// The same on a float host image in place. Throws as above; std::invalid_argument for another depth.
void ConvertColour(HostImage& image, const std::string& from, const std::string& to);

// Empty when the configuration converts between `name` and linear values, else why not, with the names
// it knows.
std::string ColourSpaceProblem(const std::string& name);

}  // namespace morix
