// A scene of the path-traced truth folder (`NAME.json`, `NAME_pinhole.exr` with R, G, B, A, Z and
// `NAME_truth.exr`): the pinhole picture and its depth, the ray-traced depth of field, and the lens.
#pragma once

#include <string>
#include <vector>

#include "bench/quality/image_planes.h"

namespace morix::quality {

// A scene's lens, from its JSON.
struct SceneLens {
  std::string name;
  std::string folder;
  float focusDistance = 0.0f;          // D, in the depth's metres
  float radius = 0.0f;                 // R, the far radius in pixels
  std::vector<std::string> morixArgs;  // the options of our render of the same lens, paths as in the JSON

  std::string PinholePath() const;
};

struct TruthScene : SceneLens {
  RgbImage pinhole;
  Plane depth;  // planar camera depth
  RgbImage truth;
};

// The names of the scenes in `folder`: every NAME.json beside a NAME_pinhole.exr and a NAME_truth.exr,
// sorted. Throws std::runtime_error when the folder cannot be listed.
std::vector<std::string> SceneNames(const std::string& folder);

// The lens of the scene whose JSON is `jsonPath` (NAME.json; its folder holds NAME_pinhole.exr). Throws
// std::runtime_error naming the file when it cannot be read or lacks focus_distance, R_px or morix_args.
SceneLens ReadSceneLens(const std::string& jsonPath);

// The pinhole's depth (its Z) of the scene `lens`. Throws std::runtime_error as ReadPlanes.
Plane ReadSceneDepth(const SceneLens& lens);

// Reads scene `name` of `folder`. Throws std::runtime_error naming the file for anything missing or
// malformed (a JSON without focus_distance, R_px or morix_args, pictures of different sizes).
TruthScene ReadTruthScene(const std::string& folder, const std::string& name);

// `args` with every argument that names a file of `folder` made a path into it (the JSON names the pinhole
// as the depth map by its bare file name).
std::vector<std::string> ResolveSceneFiles(const std::vector<std::string>& args, const std::string& folder);

}  // namespace morix::quality
