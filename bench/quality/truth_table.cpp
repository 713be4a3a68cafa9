// The truth table: our depth of field against the path-traced truth of each scene in a folder (see the
// folder's README), beside the peer's and the pinhole picture as it is.
//
// For each scene our render is `morix render NAME_pinhole.exr OUT.exr` with the scene's own options from its
// JSON (`morix_args`: the pinhole's Z as the depth map, its focus distance and far radius), once at the
// defaults and once at Ultra without chroma or highlight gain. The peer is GEGL's `gegl:lens-blur` at the
// same radius with the share of the radius per pixel on its aux pad (where GEGL is built in). Figures, each
// against the truth over the pinhole's pixels, RGB:
//   whole   PSNR (peak 1) of the tone-mapped picture, x / (1 + x) per channel;
//   band    the same over the band of +-R px around depth discontinuities (neighbours whose blur radius
//           R |1 - D / z| differs by 0.2 R or more);
//   rest    the same outside the band;
//   halo    the mean absolute error, linear, of the in-focus pixels (radius below 1 px) inside the band: the
//           light a blurred neighbour leaves on a sharp subject;
//   linear  PSNR of the whole linear picture;
//   stem    (the occluder) the mean green of the stem's core (stem_core.h; rows 480-500, the central 5 px of
//           the stem's run on each row): translucent in the truth, where the dark wall behind shows through.
//
// Usage: morix_truth_table FOLDER [--morix PATH] [--keep DIR] [--scenes a,b] [--no-peer] [--threads N]
// FOLDER is ../shared/truth from the project root. --keep writes each render there as NAME_COLUMN.exr.
// Exit code 0 when every render was measured, 1 on a failure, 2 for a bad option.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/quality/depth_band.h"
#include "bench/quality/image_error.h"
#include "bench/quality/list_text.h"
#include "bench/quality/morix_cli_run.h"
#include "bench/quality/stem_core.h"
#include "bench/quality/truth_scene.h"
#if defined(MORIX_TRUTH_PEER)
#include "bench/quality/peer_lens_blur.h"
#endif

namespace morix::quality {
namespace {

namespace fs = std::filesystem;

struct Options {
  std::string folder;
  std::string morix = MORIX_CLI_PATH;
  std::string keep;
  std::vector<std::string> scenes;
  bool peer = true;
  int threads = 6;
};

struct Column {
  std::string key;                   // file name part under --keep
  std::string title;                 // table heading
  std::vector<std::string> options;  // for `morix render`; unused by the peer and the pinhole
};

const std::vector<Column>& OurColumns() {
  static const std::vector<Column> columns = {
      {"default", "ours, default quality", {}},
      {"ultra",
       "ours, Ultra, no chroma, no gain",
       {"--quality", "ultra", "--chroma-offset", "0", "--highlight-gain", "0"}},
      {"ultra_even",
       "ours, Ultra, even disc, no chroma, no gain",
       {"--quality", "ultra", "--chroma-offset", "0", "--highlight-gain", "0", "--disc", "even"}},
  };
  return columns;
}

// Where a scene's stem core is read: the occluder's stem over a dark square of the wall near the bottom of
// the frame, where the truth's translucent stem shows the dark wall most plainly (green 0.30 there against
// the pinhole's 0.51).
struct StemWindow {
  const char* scene;
  RowSpan rows;
};
constexpr StemWindow kStemWindows[] = {{"occluder", {480, 500}}};

struct Figures {
  double whole = 0.0;
  double band = 0.0;
  double rest = 0.0;
  double halo = 0.0;
  double linear = 0.0;
  std::optional<double> stem;
};

// The masks a scene's figures need, made once from its depth.
struct SceneMasks {
  PixelMask band;
  PixelMask rest;
  PixelMask haloPixels;
  PixelMask stem;  // empty where the scene has no stem
};

SceneMasks MasksOf(const TruthScene& scene) {
  const Plane radius = BlurRadius(scene.depth, scene.focusDistance, scene.radius);
  SceneMasks masks;
  masks.band = EdgeBand(radius, scene.radius);
  PixelMask all(masks.band.size(), 1);
  masks.rest = Without(all, masks.band);
  masks.haloPixels = Both(masks.band, InFocus(radius));
  for (const StemWindow& window : kStemWindows) {
    if (scene.name == window.scene)
      masks.stem = StemCore(scene.pinhole, scene.depth, scene.focusDistance, window.rows);
  }
  return masks;
}

Figures Measure(const RgbImage& render, const TruthScene& scene, const SceneMasks& masks) {
  Figures f;
  f.whole = Psnr(render, scene.truth, Tone::Mapped);
  f.band = Psnr(render, scene.truth, Tone::Mapped, masks.band);
  f.rest = Psnr(render, scene.truth, Tone::Mapped, masks.rest);
  f.halo = MeanAbsoluteError(render, scene.truth, Tone::Linear, masks.haloPixels);
  f.linear = Psnr(render, scene.truth, Tone::Linear);
  if (!masks.stem.empty()) f.stem = ChannelMean(render, 1, masks.stem);
  return f;
}

std::string TempFolder() {
  std::string pattern = (fs::temp_directory_path() / "morix-truth-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temporary folder");
  return pattern;
}

void PrintScene(const TruthScene& scene, const SceneMasks& masks, const std::vector<std::string>& titles,
                const std::vector<Figures>& figures, const Figures& truthStem) {
  std::printf("## %s (%d x %d, D %.4g, R %.4g px; band %lld px, in-focus band %lld px", scene.name.c_str(),
              scene.pinhole.width, scene.pinhole.height, static_cast<double>(scene.focusDistance),
              static_cast<double>(scene.radius), static_cast<long long>(Count(masks.band)),
              static_cast<long long>(Count(masks.haloPixels)));
  if (!masks.stem.empty()) std::printf(", stem core %lld px", static_cast<long long>(Count(masks.stem)));
  std::printf(")\n\n| figure |");
  for (const std::string& title : titles) std::printf(" %s |", title.c_str());
  std::printf("\n|---|");
  for (size_t i = 0; i < titles.size(); ++i) std::printf("---|");
  std::printf("\n");
  const auto row = [&](const char* name, auto value, const char* format) {
    std::printf("| %s |", name);
    for (const Figures& f : figures) {
      std::printf(" ");
      std::printf(format, value(f));
      std::printf(" |");
    }
    std::printf("\n");
  };
  row(
      "whole, tone-mapped dB", [](const Figures& f) { return f.whole; }, "%.1f");
  row(
      "band, tone-mapped dB", [](const Figures& f) { return f.band; }, "%.1f");
  row(
      "rest, tone-mapped dB", [](const Figures& f) { return f.rest; }, "%.1f");
  row(
      "halo (in-focus band MAE)", [](const Figures& f) { return f.halo; }, "%.3f");
  row(
      "whole, linear dB", [](const Figures& f) { return f.linear; }, "%.1f");
  if (!masks.stem.empty()) {
    row(
        "stem core (mean G)", [](const Figures& f) { return f.stem.value_or(NAN); }, "%.3f");
    std::printf("\nthe truth's stem core: %.3f\n", truthStem.stem.value_or(NAN));
  }
  std::printf("\n");
  std::fflush(stdout);
}

int RunScene(const Options& options, const std::string& name, const std::string& work) {
  const TruthScene scene = ReadTruthScene(options.folder, name);
  const SceneMasks masks = MasksOf(scene);
  std::vector<std::string> titles;
  std::vector<Figures> figures;
  const std::vector<std::string> sceneArgs = ResolveSceneFiles(scene.morixArgs, options.folder);
  for (const Column& column : OurColumns()) {
    std::vector<std::string> args = sceneArgs;
    args.insert(args.end(), column.options.begin(), column.options.end());
    args.insert(args.end(), {"--threads", std::to_string(options.threads)});
    const std::string folder = options.keep.empty() ? work : options.keep;
    const std::string output = (fs::path(folder) / (name + "_" + column.key + ".exr")).string();
    RunMorixRender(options.morix, scene.PinholePath(), output, args);
    titles.push_back(column.title);
    figures.push_back(Measure(ReadRgb(output), scene, masks));
  }
#if defined(MORIX_TRUTH_PEER)
  if (options.peer) {
    const Plane radius = BlurRadius(scene.depth, scene.focusDistance, scene.radius);
    Plane share = radius;
    for (float& s : share.values) s /= scene.radius;
    const RgbImage peer = RenderPeerLensBlur(scene.pinhole, share, scene.radius);
    if (!options.keep.empty()) WriteRgb((fs::path(options.keep) / (name + "_peer.exr")).string(), peer);
    titles.push_back("gegl:lens-blur + aux");
    figures.push_back(Measure(peer, scene, masks));
  }
#endif
  titles.push_back("the pinhole as it is");
  figures.push_back(Measure(scene.pinhole, scene, masks));
  Figures truthStem;
  if (!masks.stem.empty()) truthStem.stem = ChannelMean(scene.truth, 1, masks.stem);
  PrintScene(scene, masks, titles, figures, truthStem);
  return 0;
}

std::optional<Options> ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--no-peer") {
      options.peer = false;
    } else if (arg == "--morix" && hasValue) {
      options.morix = argv[++i];
    } else if (arg == "--keep" && hasValue) {
      options.keep = argv[++i];
    } else if (arg == "--scenes" && hasValue) {
      options.scenes = SplitList(argv[++i]);
    } else if (arg == "--threads" && hasValue) {
      options.threads = std::atoi(argv[++i]);
      if (options.threads < 1 || options.threads > 64) return std::nullopt;
    } else if (!arg.empty() && arg[0] != '-' && options.folder.empty()) {
      options.folder = arg;
    } else {
      return std::nullopt;
    }
  }
  if (options.folder.empty()) return std::nullopt;
  return options;
}

int Run(int argc, char** argv) {
  const std::optional<Options> parsed = ParseOptions(argc, argv);
  if (!parsed) {
    std::fprintf(stderr,
                 "usage: morix_truth_table FOLDER [--morix PATH] [--keep DIR] [--scenes a,b] [--no-peer] "
                 "[--threads N]\n");
    return 2;
  }
  Options options = *parsed;
  try {
    if (options.scenes.empty()) options.scenes = SceneNames(options.folder);
    if (options.scenes.empty()) throw std::runtime_error(options.folder + ": no scenes");
    if (!options.keep.empty()) fs::create_directories(options.keep);
    const std::string work = TempFolder();
#if defined(MORIX_TRUTH_PEER)
    GeglSession gegl(options.threads);
#endif
    std::printf("# Depth of field against the truth (%s); ours: %s\n\n", options.folder.c_str(),
                options.morix.c_str());
    int status = 0;
    for (const std::string& name : options.scenes) status |= RunScene(options, name, work);
    fs::remove_all(work);
    return status;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "morix_truth_table: %s\n", e.what());
    return 1;
  }
}

}  // namespace
}  // namespace morix::quality

int main(int argc, char** argv) {
  return morix::quality::Run(argc, argv);
}
