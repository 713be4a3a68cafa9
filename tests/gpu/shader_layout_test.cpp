// Checks the compute shader's interface against the C++ side, from the reflection that glslang writes when
// the build checks the shader: the constant buffer must hold the very bytes of MorixConstants, the
// resources must sit at their registers, and the shader must read exactly the fields it is meant to.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "engine/kernel/morix_constants.h"
#include "gpu/level_constants.h"
#include "gpu/tile_list.h"

namespace morix {
namespace {

// One resource or field as the reflection text describes it. SetUp stores a record only once a
// line has given every value, so the zeros here never reach a test as if they had been read.
struct Reflected {
  long offset = 0;
  // Hexadecimal text as printed, never converted to a number; the tests compare it as a string.
  std::string type;
  long size = 0;
  long binding = 0;
  // A bit mask of the shader stages that read the entry; 0 means that the entry is declared but
  // not read.
  long stages = 0;
};

// GoogleTest builds a new fixture for each test, so each one reads and parses the reflection again
// and shares nothing with the others.
class ShaderReflection : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ifstream in(MORIX_SHADER_REFLECTION);
    // A fatal failure in SetUp keeps the test body from running, so a missing file is reported
    // once and not as a mismatch of every field.
    ASSERT_TRUE(in) << "missing " << MORIX_SHADER_REFLECTION;
    std::stringstream text;
    text << in.rdbuf();
    all_ = text.str();
    std::istringstream lines(all_);
    for (std::string line; std::getline(lines, line);) {
      char name[64] = {};
      char type[16] = {};
      Reflected r;
      long index = 0;
      // The widths 63 and 15 leave room for the terminating zero. "width: offset 0, type 1405,
      // size 1, index 0, binding -1, stages 32" converts all seven values and is kept; a heading
      // or a "Local size" line converts fewer and is skipped. Text after the stages, such as
      // numMembers or arrayStride, is not parsed, so the tests look for it in all_.
      if (std::sscanf(line.c_str(),
                      "%63[^:]: offset %ld, type %15[^,], size %ld, index %ld, binding %ld, stages %ld", name,
                      &r.offset, type, &r.size, &index, &r.binding, &r.stages) == 7) {
        r.type = type;
        // A name that occurs twice keeps its last line.
        entries_[name] = r;
      }
    }
  }

  // An unknown name gives a record that fails the checks instead of ending the test: no expected
  // offset or binding is -99, and stages of -1 count as read.
  const Reflected& At(const std::string& name) {
    // Static, because the caller gets a reference that must outlive this call.
    static const Reflected missing{-99, "missing", 0, -99, -1};
    const auto it = entries_.find(name);
    return it == entries_.end() ? missing : it->second;
  }

  std::string all_;
  std::map<std::string, Reflected> entries_;
};

// OpenGL's type codes in the form in which the reflection prints them: hexadecimal without a 0x
// prefix.
constexpr const char* kUint = "1405";
constexpr const char* kFloat = "1406";
constexpr const char* kFloat4 = "8b52";

// What the reflection must say of one field. The name is the shader's, which can differ from the
// C++ member's.
struct FieldCase {
  const char* name;
  size_t offset;
  const char* type;
  bool readByShader;
};

// One row for each member of the shader's buffer. Fields marked false must still be declared
// there, since they hold the later fields at their offsets.
const FieldCase kFields[] = {
    {"width", offsetof(MorixConstants, width), kUint, true},
    {"height", offsetof(MorixConstants, height), kUint, true},
    {"count", offsetof(MorixConstants, count), kUint, true},
    {"stage", offsetof(MorixConstants, stage), kUint, true},
    {"radiusX", offsetof(MorixConstants, radiusX), kFloat, true},
    {"radiusY", offsetof(MorixConstants, radiusY), kFloat, true},
    {"sigmaX", offsetof(MorixConstants, sigmaX), kFloat, false},
    {"sigmaY", offsetof(MorixConstants, sigmaY), kFloat, false},
    {"gain", offsetof(MorixConstants, gain), kFloat, true},
    {"threshold", offsetof(MorixConstants, threshold), kFloat, true},
    {"softness", offsetof(MorixConstants, softness), kFloat, true},
    {"spread", offsetof(MorixConstants, spread), kFloat, true},
    {"tapsX", offsetof(MorixConstants, tapsX), kUint, false},
    {"tapsY", offsetof(MorixConstants, tapsY), kUint, false},
    {"tapsPreX", offsetof(MorixConstants, tapsPreX), kUint, false},
    {"tapsPreY", offsetof(MorixConstants, tapsPreY), kUint, false},
    {"sigmaPreX", offsetof(MorixConstants, sigmaPreX), kFloat, false},
    {"sigmaPreY", offsetof(MorixConstants, sigmaPreY), kFloat, false},
    {"blurSigma", offsetof(MorixConstants, blurSigma), kFloat, true},
    {"blurTaps", offsetof(MorixConstants, blurTaps), kUint, true},
    {"taps", offsetof(MorixConstants, taps), kFloat4, true},
};

TEST_F(ShaderReflection, ConstantBufferHasTheBytesOfTheKernelRecord) {
  EXPECT_NE(
      all_.find("MorixConstants: offset -1, type ffffffff, size " + std::to_string(sizeof(MorixConstants))),
      std::string::npos)
      << all_;
  // Catches a field added to the shader alone, which the loop over kFields would not notice. A new
  // field needs a row there and a higher count here.
  EXPECT_NE(all_.find("numMembers 21"), std::string::npos);
  for (const FieldCase& f : kFields) {
    SCOPED_TRACE(f.name);
    const Reflected& r = At(f.name);
    // The cast keeps the comparison signed, as the -99 of a missing field requires.
    EXPECT_EQ(r.offset, static_cast<long>(f.offset));
    EXPECT_EQ(r.type, f.type);
    // Stage bit 32 is the compute stage: the field is read by the program.
    EXPECT_EQ(r.stages != 0, f.readByShader);
  }
  // For a member, size counts array elements; on the buffer's own line above it counts bytes.
  EXPECT_EQ(At("taps").size, kMaxTaps);
  // Each element of taps is four 4-byte floats, so element i starts 16 * i bytes into the array.
  EXPECT_NE(all_.find("arrayStride 16"), std::string::npos);
}

// The depth-of-field stages' record at b1: the very bytes of LevelConstants, every field read but the pad.
TEST_F(ShaderReflection, SecondConstantBufferHasTheBytesOfTheLevelRecord) {
  // A single search string, so size, index, register and member count must all stand on the same
  // line.
  EXPECT_NE(
      all_.find("LevelConstants: offset -1, type ffffffff, size " + std::to_string(sizeof(LevelConstants)) +
                ", index 1, binding 1, stages 32, numMembers 20"),
      std::string::npos)
      << all_;
  // levelUnused is the twelfth 4-byte field, so levelLeft after it starts at 12 * 4 = 48, a
  // multiple of 16. Its C++ member is called unused.
  const FieldCase fields[] = {
      {"originX", offsetof(LevelConstants, originX), kUint, true},
      {"originY", offsetof(LevelConstants, originY), kUint, true},
      {"endX", offsetof(LevelConstants, endX), kUint, true},
      {"endY", offsetof(LevelConstants, endY), kUint, true},
      {"levelIndex", offsetof(LevelConstants, levelIndex), kUint, true},
      {"levelCount", offsetof(LevelConstants, levelCount), kUint, true},
      {"nearestLevel", offsetof(LevelConstants, nearestLevel), kFloat, true},
      {"farthestLevel", offsetof(LevelConstants, farthestLevel), kFloat, true},
      {"levelBelow", offsetof(LevelConstants, levelBelow), kFloat, true},
      {"levelRadius", offsetof(LevelConstants, levelRadius), kFloat, true},
      {"levelAbove", offsetof(LevelConstants, levelAbove), kFloat, true},
      {"levelUnused", offsetof(LevelConstants, unused), kUint, false},
      {"levelLeft", offsetof(LevelConstants, levelLeft), kUint, true},
      {"levelTop", offsetof(LevelConstants, levelTop), kUint, true},
      {"levelRight", offsetof(LevelConstants, levelRight), kUint, true},
      {"levelBottom", offsetof(LevelConstants, levelBottom), kUint, true},
      {"firstTile", offsetof(LevelConstants, firstTile), kUint, true},
      {"tileCount", offsetof(LevelConstants, tileCount), kUint, true},
      {"addingTiles", offsetof(LevelConstants, addingTiles), kUint, true},
      {"tileGroupsX", offsetof(LevelConstants, tileGroupsX), kUint, true},
  };
  for (const FieldCase& f : fields) {
    SCOPED_TRACE(f.name);
    const Reflected& r = At(f.name);
    EXPECT_EQ(r.offset, static_cast<long>(f.offset));
    EXPECT_EQ(r.type, f.type);
    EXPECT_EQ(r.stages != 0, f.readByShader);
  }
}

// The tile list at t6: a buffer of 32-bit unsigned records, 4 bytes apart, as TileRecord, read by the
// program; its groups are the tiles of gpu/tile_list.h.
TEST_F(ShaderReflection, TileListHasTheBytesOfTheTileRecords) {
  EXPECT_NE(all_.find("tiles: offset -1, type ffffffff, size " + std::to_string(sizeof(TileRecord)) +
                      ", index 2, binding 6, stages 32, numMembers 1"),
            std::string::npos)
      << all_;
  // The shader gives the array no fixed length, hence size 0; the binding belongs to the enclosing
  // buffer, hence -1 here.
  EXPECT_NE(
      all_.find("tiles.@data: offset 0, type " + std::string(kUint) + ", size 0, index 2, binding -1, " +
                "stages 32, arrayStride " + std::to_string(sizeof(TileRecord))),
      std::string::npos)
      << all_;
  // The line break ends the number, so that 16 cannot match the start of 160.
  EXPECT_NE(all_.find("Local size X: " + std::to_string(kTileWidth) + "\n"), std::string::npos);
  EXPECT_NE(all_.find("Local size Y: " + std::to_string(kTileHeight) + "\n"), std::string::npos);
}

// Textures and buffers, outputs, and samplers are numbered separately, which is why planeA, outA
// and edgeClamp all sit at 0.
TEST_F(ShaderReflection, ResourcesSitAtTheirRegistersAndGroupsAre16By8) {
  // The gather fetches its 2 x 2 texels through the clamp-to-edge sampler that the host binds at s0: that
  // sampler's addressing is what repeats the last column and row.
  const std::pair<const char*, long> bindings[] = {
      {"planeA", 0}, {"planeB", 1}, {"planeC", 2}, {"layerColour", 3}, {"layerCovered", 4}, {"layerBare", 5},
      {"tiles", 6},  {"outA", 0},   {"outB", 1},   {"outC", 2},        {"edgeClamp", 0}};
  for (const auto& [name, binding] : bindings) {
    SCOPED_TRACE(name);
    EXPECT_EQ(At(name).binding, binding);
  }
  // The type codes are only compared with each other. Two missing names would compare equal, so
  // these lines rely on the binding checks above to show that the names exist.
  EXPECT_EQ(At("planeA").type, At("planeC").type);  // six sampled textures
  EXPECT_EQ(At("planeA").type, At("layerBare").type);
  EXPECT_EQ(At("outA").type, At("outC").type);  // three storage images
  EXPECT_NE(At("planeA").type, At("outA").type);
  // Literal on purpose of the comparison: with the tile test, this holds kTileWidth to 16 and
  // kTileHeight to 8, so a new group size must change the shader, those constants and these lines
  // together.
  EXPECT_NE(all_.find("Local size X: 16\n"), std::string::npos);
  EXPECT_NE(all_.find("Local size Y: 8\n"), std::string::npos);
}

}  // namespace
}  // namespace morix
