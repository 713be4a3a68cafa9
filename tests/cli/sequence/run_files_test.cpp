// The files a run of `morix render` reads (IN, a map) and writes (OUT, --radius-out) held apart: a name
// clash is refused before anything is read or written, a link clash as the frame's error, and every file
// stays as it was.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "tests/cli/cli_test_support.h"

namespace morix::test {
namespace {

constexpr int kW = 8;
constexpr int kH = 6;

// Every file of the folder (links followed) with its bytes and its modification time.
struct Snapshot {
  std::vector<std::string> names;
  std::map<std::string, std::string> bytes;
  std::map<std::string, int64_t> modified;  // nanoseconds
};

Snapshot SnapshotOf(const TempDir& dir) {
  Snapshot s;
  s.names = dir.List();
  for (const std::string& name : s.names) {
    struct stat st {};
    if (::stat((dir / name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    s.bytes[name] = ReadFile(dir / name);
    s.modified[name] = int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
  }
  return s;
}

// The files whose bytes or modification time differ between two snapshots, or that either lacks.
std::vector<std::string> Changed(const Snapshot& before, const Snapshot& after) {
  std::vector<std::string> changed;
  for (const auto& [name, bytes] : before.bytes) {
    if (!after.bytes.contains(name) || after.bytes.at(name) != bytes ||
        after.modified.at(name) != before.modified.at(name)) {
      changed.push_back(name);
    }
  }
  for (const auto& [name, bytes] : after.bytes) {
    if (!before.bytes.contains(name)) changed.push_back(name);
  }
  return changed;
}

void WriteImage(const TempDir& dir, const std::string& name, int channels, float value) {
  WritePicture(dir / name, kW, kH, channels, OIIO::TypeDesc::HALF,
               std::vector<float>(size_t(kW) * kH * channels, value));
}

std::string Expand(const std::string& text, const std::string& dir) {
  std::string out = text;
  for (size_t at = out.find('@'); at != std::string::npos; at = out.find('@', at + dir.size())) {
    out.replace(at, 1, dir);
  }
  return out;
}

// The folder of every case: in.exr and map.exr, the frames s.1-11 and maps m.1-11 of a sequence, the maps
// o.0001-0003 that share the output's pattern, and links: lin.exr (symbolic) and hin.exr (hard) to in.exr,
// lmap.exr and hmap.exr to map.exr, lout.exr to out.exr (not yet written) and the folder link "again" to
// the folder itself.
void MakeFiles(const TempDir& dir) {
  WriteImage(dir, "in.exr", 4, 0.5f);
  WriteImage(dir, "map.exr", 1, 0.25f);
  for (int f = 1; f <= 11; ++f) {
    WriteImage(dir, "s." + std::to_string(f) + ".exr", 4, 0.5f);
    WriteImage(dir, "m." + std::to_string(f) + ".exr", 1, 0.75f);
  }
  for (int f = 1; f <= 3; ++f) WriteImage(dir, "o.000" + std::to_string(f) + ".exr", 1, 1.0f);
  std::filesystem::create_symlink("in.exr", dir / "lin.exr");
  std::filesystem::create_hard_link(dir / "in.exr", dir / "hin.exr");
  std::filesystem::create_symlink(dir / "map.exr", dir / "lmap.exr");
  std::filesystem::create_hard_link(dir / "map.exr", dir / "hmap.exr");
  std::filesystem::create_symlink("out.exr", dir / "lout.exr");
  std::filesystem::create_directory_symlink(".", dir / "again");
}

struct ClashCase {
  const char* name;
  std::vector<std::string> args;  // after "render"; "@" is the folder
  int exitCode;
  std::string message;  // the one line on standard error, after "morix: "
};

const ClashCase kClashes[] = {
    // Names: refused before anything is read, naming both options.
    {"radius_out_is_the_input",
     {"@/in.exr", "@/out.exr", "--blur-map", "@/map.exr", "--radius-out", "@/in.exr"},
     2,
     "--radius-out and IN name one file, @/in.exr; a run never writes a file that it reads"},
    {"radius_out_is_the_map",
     {"@/in.exr", "@/out.exr", "--blur-map", "@/map.exr", "--radius-out", "@/map.exr"},
     2,
     "--radius-out and --blur-map name one file, @/map.exr; a run never writes a file that it reads"},
    {"radius_out_is_the_output",
     {"@/in.exr", "@/out.exr", "--blur-map", "@/map.exr", "--radius-out", "@/out.exr"},
     2,
     "OUT and --radius-out name one file, @/out.exr; a run writes each file once"},
    {"output_is_the_depth_map",
     {"@/in.exr", "@/map.exr", "--depth-map", "@/map.exr", "--focus-distance", "1"},
     2,
     "OUT and --depth-map name one file, @/map.exr; a run never writes a file that it reads"},
    {"output_is_the_map_through_a_folder_link",
     {"@/in.exr", "@/again/map.exr", "--blur-map", "@/map.exr"},
     2,
     "OUT and --blur-map name one file, @/again/map.exr; a run never writes a file that it reads"},
    {"map_pattern_is_the_output_pattern",
     {"@/s.#.exr", "@/o.####.exr", "--frames", "1-3", "--blur-map", "@/o.%04d.exr"},
     2,
     "OUT and --blur-map name one file, @/o.0001.exr: the output and the map of frame 1; a run never "
     "writes a file that it reads"},
    {"radius_pattern_is_the_output_pattern",
     {"@/s.#.exr", "@/r.#.exr", "--frames", "1-3", "--blur-map", "@/m.#.exr", "--radius-out", "@/r.%d.exr"},
     2,
     "OUT and --radius-out name one file, @/r.1.exr: the output and the radius image of frame 1; a run "
     "writes each file once"},
    // Patterns that meet on one frame of the range only: frame 1's s.11 is frame 11's input; 12 is not
    // planned.
    {"radius_pattern_meets_the_input_on_one_frame",
     {"@/s.#.exr", "@/r.#.exr", "--frames", "1-11", "--blur-map", "@/m.#.exr", "--radius-out", "@/s.1#.exr"},
     2,
     "--radius-out and IN name one file, @/s.11.exr: the radius image of frame 1 and the input of frame 11; "
     "a run never writes a file that it reads"},
    {"output_pattern_meets_the_map_on_one_frame",
     {"@/s.#.exr", "@/m.1#.exr", "--frames", "1-11", "--blur-map", "@/m.#.exr"},
     2,
     "OUT and --blur-map name one file, @/m.11.exr: the output of frame 1 and the map of frame 11; a run "
     "never writes a file that it reads"},
    {"radius_pattern_meets_the_output_on_one_frame",
     {"@/s.#.exr", "@/r.#.exr", "--frames", "1-11", "--blur-map", "@/m.#.exr", "--radius-out", "@/r.1#.exr"},
     2,
     "OUT and --radius-out name one file, @/r.11.exr: the output of frame 11 and the radius image of frame "
     "1; a run writes each file once"},
    {"radius_pattern_writes_the_still_map",
     {"@/s.#.exr", "@/r.#.exr", "--frames", "1-11", "--blur-map", "@/m.5.exr", "--radius-out", "@/m.#.exr"},
     2,
     "--radius-out and --blur-map name one file, @/m.5.exr: the radius image of frame 5 and the map of every "
     "frame; a run never writes a file that it reads"},
    // Links: found when the frame's files are looked up, the frame's error.
    {"radius_out_a_symbolic_link_to_the_input",
     {"@/in.exr", "@/out.exr", "--blur-map", "@/map.exr", "--radius-out", "@/lin.exr"},
     1,
     "@/lin.exr: is the input @/in.exr (IN) under another name; refusing to overwrite it with --radius-out"},
    {"radius_out_a_hard_link_to_the_input",
     {"@/in.exr", "@/out.exr", "--blur-map", "@/map.exr", "--radius-out", "@/hin.exr"},
     1,
     "@/hin.exr: is the input @/in.exr (IN) under another name; refusing to overwrite it with --radius-out"},
    {"radius_out_a_hard_link_to_the_map",
     {"@/in.exr", "@/out.exr", "--blur-map", "@/map.exr", "--radius-out", "@/hmap.exr"},
     1,
     "@/hmap.exr: is the map @/map.exr (--blur-map) under another name; refusing to overwrite it with "
     "--radius-out"},
    {"output_a_symbolic_link_to_the_map",
     {"@/in.exr", "@/lmap.exr", "--blur-map", "@/map.exr"},
     1,
     "@/lmap.exr: is the map @/map.exr (--blur-map) under another name; refusing to overwrite it with OUT"},
    {"radius_out_a_link_to_the_new_output",
     {"@/in.exr", "@/out.exr", "--blur-map", "@/map.exr", "--radius-out", "@/lout.exr"},
     1,
     "@/out.exr: is the radius image @/lout.exr (--radius-out) under another name; refusing to overwrite it "
     "with OUT"},
    {"a_sequence_output_a_hard_link_to_its_input",
     {"@/s.#.exr", "@/hs.#.exr", "--frames", "1-3"},
     1,
     "@/hs.2.exr: is the input @/s.2.exr (IN) under another name; refusing to overwrite it with OUT"},
};

TEST(RunFiles, AClashIsRefusedBeforeAnyFileChanges) {
  for (const ClashCase& c : kClashes) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    MakeFiles(dir);
    std::filesystem::create_hard_link(dir / "s.2.exr", dir / "hs.2.exr");
    const Snapshot before = SnapshotOf(dir);
    std::vector<std::string> args = {"render", "--radius", "2", "--cpu"};
    for (const std::string& a : c.args) args.push_back(Expand(a, dir.Path()));
    const RunResult run = RunMorix(args);
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(run.err, "morix: " + Expand(c.message, dir.Path()) + "\n");
    const Snapshot after = SnapshotOf(dir);
    EXPECT_EQ(after.names, before.names) << "nothing written";
    EXPECT_EQ(Changed(before, after), std::vector<std::string>{});
  }
}

// The same names apart render: a map that is the input, a radius image beside a map of the same frame
// numbers, patterns that look alike but write other names for the frames planned.
TEST(RunFiles, NamesThatDoNotMeetRender) {
  const std::vector<std::vector<std::string>> runs = {
      {"@/in.exr", "@/out.exr", "--depth-map", "@/in.exr", "--map-channel", "A", "--focus-distance", "1"},
      {"@/s.#.exr", "@/r.#.exr", "--frames", "1-3", "--blur-map", "@/m.#.exr", "--radius-out", "@/rr.#.exr"},
      // s.1# writes s.11-s.13 for frames 1-3, which reads s.1-s.3 only.
      {"@/s.#.exr", "@/x.#.exr", "--frames", "1-3", "--blur-map", "@/m.#.exr", "--radius-out", "@/s.1#.exr"},
      {"@/s.#.exr", "@/y.#.exr", "--frames", "1-3", "--blur-map", "@/map.exr", "--radius-out", "@/map.#.exr"},
  };
  for (const std::vector<std::string>& run : runs) {
    TempDir dir;
    MakeFiles(dir);
    std::vector<std::string> args = {"render", "--radius", "2", "--cpu", "-q"};
    for (const std::string& a : run) args.push_back(Expand(a, dir.Path()));
    SCOPED_TRACE(args[5] + " " + args[6]);
    const Snapshot before = SnapshotOf(dir);
    const RunResult result = RunMorix(args);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    const Snapshot after = SnapshotOf(dir);
    for (const std::string& name : Changed(before, after)) {
      // What the run wrote; s.11 is the third run's radius image of frame 1, not one of its inputs.
      EXPECT_TRUE(!before.bytes.contains(name) || name == "s.11.exr") << name << " was changed";
    }
    EXPECT_GT(after.names.size(), before.names.size());
  }
}

// A link that the checks before the first frame do not see (a sequence too long to look up whole) is
// found just before its frame's files are opened: the frames before it are written, its map is untouched.
TEST(RunFiles, ALinkIsFoundWhenItsFrameComes) {
  TempDir dir;
  for (const int f : {1, 2, 10001}) {
    WriteImage(dir, "s." + std::to_string(f) + ".exr", 4, 0.5f);
    WriteImage(dir, "m." + std::to_string(f) + ".exr", 1, 0.75f);
  }
  std::filesystem::create_symlink("m.2.exr", dir / "o.2.exr");
  const std::string map = ReadFile(dir / "m.2.exr");
  const RunResult run =
      RunMorix({"render", dir / "s.#.exr", dir / "o.#.exr", "--frames", "1-10001", "--missing", "skip",
                "--blur-map", dir / "m.#.exr", "--radius", "2", "--cpu", "-q"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, "morix: " + dir / "o.2.exr: is the map " + dir / "m.2.exr" +
                         " (--blur-map) under another name; refusing to overwrite it with OUT\n");
  EXPECT_EQ(ReadFile(dir / "m.2.exr"), map);
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "o.2.exr"));
  EXPECT_TRUE(std::filesystem::exists(dir / "o.1.exr")) << "the frame before is written";
  EXPECT_FALSE(std::filesystem::exists(dir / "o.10001.exr")) << "no frame after";
}

}  // namespace
}  // namespace morix::test
