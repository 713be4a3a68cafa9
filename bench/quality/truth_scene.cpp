/*
 * Finds and loads scenes whose files share one name in one folder. The JSON is read first, since
 * the lens it yields carries the name and folder from which the pinhole's path is built. Pictures
 * and depth then come through ReadPlanes and ReadRgb, and a scene is returned only when truth and
 * pinhole agree in size. Argument resolution is separate and touches only the options passed to
 * the renderer.
 */
#include "bench/quality/truth_scene.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace morix::quality {
namespace {

namespace fs = std::filesystem;

std::string Join(const std::string& folder, const std::string& file) {
  return (fs::path(folder) / file).string();
}

}  // namespace

std::string SceneLens::PinholePath() const {
  return Join(folder, name + "_pinhole.exr");
}

std::vector<std::string> SceneNames(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  // If the folder cannot be opened, the iterator equals the end and the loop is skipped, so
  // `error` is checked after it.
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
    const fs::path path = entry.path();
    if (path.extension() != ".json") continue;
    const std::string name = path.stem().string();
    if (fs::exists(Join(folder, name + "_pinhole.exr")) && fs::exists(Join(folder, name + "_truth.exr"))) {
      names.push_back(name);
    }
  }
  if (error) throw std::runtime_error(folder + ": cannot list: " + error.message());
  // Directory order is unspecified; sorting keeps the scene order the same from run to run.
  std::sort(names.begin(), names.end());
  return names;
}

SceneLens ReadSceneLens(const std::string& jsonPath) {
  SceneLens lens;
  lens.name = fs::path(jsonPath).stem().string();
  lens.folder = fs::path(jsonPath).parent_path().string();
  std::ifstream file(jsonPath);
  if (!file) throw std::runtime_error(jsonPath + ": cannot read");
  try {
    const nlohmann::json json = nlohmann::json::parse(file);
    lens.focusDistance = json.at("focus_distance").get<float>();
    lens.radius = json.at("R_px").get<float>();
    lens.morixArgs = json.at("morix_args").get<std::vector<std::string>>();
  } catch (const nlohmann::json::exception& e) {
    throw std::runtime_error(jsonPath + ": " + e.what());
  }
  return lens;
}

Plane ReadSceneDepth(const SceneLens& lens) {
  return ReadPlanes(lens.PinholePath(), {"Z"})[0];
}

TruthScene ReadTruthScene(const std::string& folder, const std::string& name) {
  TruthScene scene;
  // Assigns only the SceneLens part of the scene. It must come before PinholePath, which uses the
  // name and folder set here.
  static_cast<SceneLens&>(scene) = ReadSceneLens(Join(folder, name + ".json"));
  // One read serves both colour and depth. Planes come back in the order of the names, so index 3
  // is Z.
  const std::vector<Plane> pinhole = ReadPlanes(scene.PinholePath(), {"R", "G", "B", "Z"});
  scene.pinhole = {pinhole[0].width, pinhole[0].height, {}};
  scene.pinhole.rgb.resize(scene.pinhole.Pixels() * 3);
  for (size_t i = 0; i < scene.pinhole.Pixels(); ++i) {
    for (size_t c = 0; c < 3; ++c) scene.pinhole.rgb[i * 3 + c] = pinhole[c].values[i];
  }
  scene.depth = pinhole[3];
  scene.truth = ReadRgb(Join(folder, name + "_truth.exr"));
  if (scene.truth.width != scene.pinhole.width || scene.truth.height != scene.pinhole.height) {
    throw std::runtime_error(name + ": the truth and the pinhole differ in size");
  }
  return scene;
}

std::vector<std::string> ResolveSceneFiles(const std::vector<std::string>& args, const std::string& folder) {
  std::vector<std::string> out;
  for (const std::string& arg : args) {
    // Words starting with '-' are options and stay as they are, as does any value, such as a
    // number, that matches no regular file in the folder.
    const bool file = !arg.empty() && arg[0] != '-' && fs::is_regular_file(Join(folder, arg));
    out.push_back(file ? Join(folder, arg) : arg);
  }
  return out;
}

}  // namespace morix::quality
