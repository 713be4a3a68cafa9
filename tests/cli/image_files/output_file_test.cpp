// How `morix render` replaces its output and its radius image: only with a whole file (a full disk, a
// file-size limit), with a temporary name that fits the file system, through links, keeping mode and owner,
// and never over a read-only file or a node that is not a regular file unless asked.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>

#include "tests/cli/cli_test_support.h"
#include "tools/image_files/output_file.h"

namespace morix::test {
namespace {

// Pixels that no format compresses much, so the encoded image is about as large as its samples.
std::vector<float> Noise(int width, int height, int channels) {
  std::mt19937 random(17);
  std::uniform_real_distribution<float> value(0.0f, 1.0f);
  std::vector<float> pixels(size_t(width) * size_t(height) * size_t(channels));
  for (float& v : pixels) v = value(random);
  return pixels;
}

// Every writer, and in particular those seen to report a short write as success (PNG, BMP, Targa) or to
// have no way of reporting one at all (SGI writes by name).
constexpr const char* kFormats[] = {"png", "bmp", "tga", "sgi", "exr", "tif", "jpg"};

// The noise input encodes to well over kRoomBytes in every format; the old target is far smaller.
constexpr int kNoiseSize = 320;
constexpr size_t kRoomBytes = 64 * 1024;

struct stat StatOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st;
}

// The folder holds the old target and nothing else; the render must fail and leave it byte for byte.
void ExpectOldTargetKept(const RunResult& run, const std::string& folder, const std::string& name,
                         const std::string& before) {
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_NE(run.err.find(name + ": cannot write"), std::string::npos) << run.err;
  EXPECT_TRUE(ReadFile(folder + "/" + name) == before) << "the old target is untouched";
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    left.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(left, std::vector<std::string>{name}) << "no temporary file is left";
}

// A tmpfs of `bytes` mounted on `folder` for the life of the object; needs the right to mount (root).
class SmallFileSystem {
 public:
  SmallFileSystem(const std::string& folder, size_t bytes) : folder_(folder) {
    const std::string options = "size=" + std::to_string(bytes);
    mounted_ = ::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
    error_ = mounted_ ? 0 : errno;
  }
  ~SmallFileSystem() {
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
  }
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;
  bool Mounted() const { return mounted_; }
  int Error() const { return error_; }

 private:
  std::string folder_;
  bool mounted_ = false;
  int error_ = 0;
};

TEST(OutputFile, AFullDiskNeverReplacesTheTargetWithAPartFile) {
  TempDir dir;
  WritePicture(dir / "in.exr", kNoiseSize, kNoiseSize, 4, OIIO::TypeDesc::HALF,
               Noise(kNoiseSize, kNoiseSize, 4));
  for (const char* format : kFormats) {
    SCOPED_TRACE(format);
    const std::string folder = dir / (std::string("full_") + format);
    std::filesystem::create_directory(folder);
    SmallFileSystem small(folder, kRoomBytes);
    if (!small.Mounted()) {
      GTEST_SKIP() << "needs a small file system: mounting a tmpfs failed (" << std::strerror(small.Error())
                   << "); run as root to test a genuinely full disk (the file-size limit test still runs)";
    }
    const std::string name = std::string("keep.") + format;
    WritePicture(folder + "/" + name, 8, 8, 3, OIIO::TypeDesc::UINT8, Flat(8, 8, {0.2f, 0.4f, 0.6f}));
    const std::string before = ReadFile(folder + "/" + name);

    const RunResult run = RunMorix({"render", dir / "in.exr", folder + "/" + name, "--mix", "0"});
    ExpectOldTargetKept(run, folder, name, before);
    // The writers that go through a checked descriptor know the reason; the SGI writer's file is only
    // found incomplete.
    EXPECT_TRUE(run.err.find("No space left on device") != std::string::npos ||
                run.err.find("incomplete") != std::string::npos)
        << run.err;
  }
}

// Runs `morix` with writes limited to `bytes` per file (RLIMIT_FSIZE): a write past the limit fails with
// EFBIG, as one on a full disk fails with ENOSPC, on any file system and without privileges.
RunResult RunMorixWithFileSizeLimit(const std::vector<std::string>& args, rlim_t bytes) {
  TempDir streams;
  const std::string outPath = streams / "stdout";
  const std::string errPath = streams / "stderr";
  std::vector<std::string> argv = {MORIX_EXE};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> pointers;
  for (std::string& a : argv) pointers.push_back(a.data());
  pointers.push_back(nullptr);

  const pid_t pid = ::fork();
  if (pid == 0) {  // only async-signal-safe calls until exec
    const rlimit limit{bytes, bytes};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::signal(SIGXFSZ, SIG_IGN);  // the write then fails instead of killing the process
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(err, STDERR_FILENO);
    ::execv(pointers[0], pointers.data());
    ::_exit(127);
  }
  EXPECT_GT(pid, 0) << "fork failed";
  return WaitMorix(pid, outPath, errPath);
}

TEST(OutputFile, AShortWriteNeverReplacesTheTargetWithAPartFile) {
  TempDir dir;
  WritePicture(dir / "in.exr", kNoiseSize, kNoiseSize, 4, OIIO::TypeDesc::HALF,
               Noise(kNoiseSize, kNoiseSize, 4));
  for (const char* format : kFormats) {
    SCOPED_TRACE(format);
    const std::string folder = dir / (std::string("limited_") + format);
    std::filesystem::create_directory(folder);
    const std::string name = std::string("keep.") + format;
    WritePicture(folder + "/" + name, 8, 8, 3, OIIO::TypeDesc::UINT8, Flat(8, 8, {0.2f, 0.4f, 0.6f}));
    const std::string before = ReadFile(folder + "/" + name);

    const RunResult run =
        RunMorixWithFileSizeLimit({"render", dir / "in.exr", folder + "/" + name, "--mix", "0"}, kRoomBytes);
    ExpectOldTargetKept(run, folder, name, before);
  }
}

// The radius image is written before the frame renders, and it is replaced as the output is. The input is
// flat, so its render compresses to little, and the map is noise, so the radius image does not.
TEST(OutputFile, AShortWriteNeverReplacesTheRadiusImageWithAPartFile) {
  constexpr int kSize = 480;
  TempDir dir;
  WritePicture(dir / "in.exr", kSize, kSize, 3, OIIO::TypeDesc::HALF, Flat(kSize, kSize, {0.5f, 0.5f, 0.5f}));
  WritePicture(dir / "map.exr", kSize, kSize, 1, OIIO::TypeDesc::FLOAT, Noise(kSize, kSize, 1));
  for (const char* format : kFormats) {
    SCOPED_TRACE(format);
    const std::string folder = dir / (std::string("radius_") + format);
    std::filesystem::create_directory(folder);
    const std::string name = std::string("keep.") + format;
    WritePicture(folder + "/" + name, 8, 8, 1, OIIO::TypeDesc::UINT8, Flat(8, 8, {0.3f}));
    const std::string before = ReadFile(folder + "/" + name);

    const RunResult run = RunMorixWithFileSizeLimit(
        {"render", dir / "in.exr", dir / "out.exr", "--radius", "2", "--blur-map", dir / "map.exr",
         "--focus-value", "0", "--radius-out", folder + "/" + name},
        kRoomBytes);
    ExpectOldTargetKept(run, folder, name, before);
    EXPECT_FALSE(std::filesystem::exists(dir / "out.exr")) << "the frame fails with its radius image";
  }
}

// The checks made on OUT before anything is read hold for --radius-out too, and again before it is written.
TEST(OutputFile, ARadiusImageTargetIsCheckedAsTheOutputIs) {
  const struct {
    const char* name;
    const char* radiusOut;  // in the test's folder
    void (*prepare)(const std::string& path);
    std::vector<std::string> extra;
    int exitCode;
    const char* error;  // after "morix: <radius image>: "; empty for a run that succeeds
  } cases[] = {
      {"read_only",
       "r.png",
       [](const std::string& p) { ASSERT_EQ(::chmod(p.c_str(), 0444), 0); },
       {},
       1,
       "is read-only; --force replaces it"},
      {"read_only_with_force",
       "r.png",
       [](const std::string& p) { ASSERT_EQ(::chmod(p.c_str(), 0444), 0); },
       {"--force"},
       0,
       ""},
      {"a_fifo",
       "r.png",
       [](const std::string& p) {
         ASSERT_EQ(::unlink(p.c_str()), 0);
         ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0);
       },
       {"--force"},
       1,
       "cannot write: not a regular file"},
      {"a_folder_that_does_not_exist",
       "none/r.png",
       nullptr,
       {},
       1,
       "cannot write: No such file or directory"},
      {"an_unknown_format", "r.xyz", nullptr, {}, 1, "unknown image format"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WritePicture(dir / "in.png", 9, 7, 3, OIIO::TypeDesc::UINT8, Pattern(9, 7, 3));
    WritePicture(dir / "map.png", 9, 7, 1, OIIO::TypeDesc::UINT8, Pattern(9, 7, 1));
    const std::string radius = dir / c.radiusOut;
    WritePicture(dir / "r.png", 4, 4, 1, OIIO::TypeDesc::UINT8, Flat(4, 4, {0.1f}));
    const std::string before = ReadFile(dir / "r.png");
    if (c.prepare) c.prepare(radius);
    std::vector<std::string> args = {"render",        dir / "in.png", dir / "out.png", "--blur-map",
                                     dir / "map.png", "--radius-out", radius};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const RunResult run = RunMorixWithin(args, 30);

    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    if (c.exitCode == 0) {
      EXPECT_EQ(ReadPicture(radius).spec.width, 9) << "replaced by the radius image";
      EXPECT_EQ(StatOf(radius).st_mode & 07777, 0444u) << "still read-only, as the user set it";
      EXPECT_EQ(dir.List(), (std::vector<std::string>{"in.png", "map.png", "out.png", "r.png"}));
      continue;
    }
    EXPECT_EQ(run.err, "morix: " + radius + ": " + c.error + "\n");
    EXPECT_EQ(dir.List(), (std::vector<std::string>{"in.png", "map.png", "r.png"}))
        << "nothing is rendered or written";
    if (S_ISFIFO(StatOf(dir / "r.png").st_mode)) continue;  // the node stays; reading it would block
    EXPECT_TRUE(ReadFile(dir / "r.png") == before) << "the old radius image is untouched";
  }
}

TEST(OutputFile, TemporaryNamesFitTheFileSystemAndKeepTheExtension) {
  const struct {
    const char* name;
    std::string file;
    size_t nameMax;
    std::string expected;
  } cases[] = {
      {"short_name_whole", "out.exr", 255, ".out.exr.AbC123.exr"},
      {"longest_name_shortened", std::string(251, 'o') + ".exr", 255,
       "." + std::string(243, 'o') + ".AbC123.exr"},
      // "é" is two bytes; seven bytes of the name fit, which would split the fourth "é".
      {"cut_before_a_whole_character", "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9.png", 19,
       ".\xc3\xa9\xc3\xa9\xc3\xa9.AbC123.png"},
      {"no_extension", std::string(255, 'n'), 255, "." + std::string(247, 'n') + ".AbC123"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = TemporaryName(c.file, "AbC123", c.nameMax);
    EXPECT_EQ(name, c.expected);
    EXPECT_LE(name.size(), c.nameMax);
  }
}

TEST(OutputFile, NamesUpToTheFileSystemLimitRender) {
  TempDir dir;
  WritePicture(dir / "in.exr", 9, 7, 3, OIIO::TypeDesc::HALF, Pattern(9, 7, 3));
  const long nameMax = ::pathconf(dir.Path().c_str(), _PC_NAME_MAX);
  ASSERT_GE(nameMax, 252);
  for (const size_t length : {size_t(252), size_t(nameMax)}) {
    SCOPED_TRACE(length);
    const std::string name = std::string(length - 4, 'o') + ".exr";
    const RunResult run = RunMorix({"render", dir / "in.exr", dir / name, "--mix", "0"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(ReadPicture(dir / name).spec.width, 9);
    EXPECT_EQ(dir.List(), (std::vector<std::string>{"in.exr", name}));
    std::remove((dir / name).c_str());
  }
}

TEST(OutputFile, ReplacingWritesThroughALinkAndKeepsModeAndOwner) {
  TempDir dir;
  WritePicture(dir / "in.png", 9, 7, 3, OIIO::TypeDesc::UINT8, Pattern(9, 7, 3));
  std::filesystem::create_directory(dir / "shots");
  const std::string real = dir / "shots/real.png";
  WritePicture(real, 4, 4, 3, OIIO::TypeDesc::UINT8, Flat(4, 4, {0.1f, 0.1f, 0.1f}));
  ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
  // Only the superuser may give a file away; elsewhere the owner is the user's own and stays so.
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(real.c_str(), 4242, 4343), 0);
  }
  const struct stat before = StatOf(real);
  ASSERT_EQ(::symlink("shots/real.png", (dir / "out.png").c_str()), 0);

  const RunResult run = RunMorix({"render", dir / "in.png", dir / "out.png", "--mix", "0"});
  ASSERT_EQ(run.exitCode, 0) << run.err;

  EXPECT_TRUE(S_ISLNK(StatOf(dir / "out.png").st_mode)) << "the link stays a link";
  EXPECT_EQ(std::filesystem::read_symlink(dir / "out.png").string(), "shots/real.png");
  EXPECT_EQ(ReadPicture(real).spec.width, 9) << "the file the link names holds the render";
  const struct stat after = StatOf(real);
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(after.st_gid, before.st_gid);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "shots"), {}), 1)
      << "no temporary file beside the real file";
}

TEST(OutputFile, AReadOnlyTargetIsReplacedOnlyWithForce) {
  TempDir dir;
  WritePicture(dir / "in.png", 9, 7, 3, OIIO::TypeDesc::UINT8, Pattern(9, 7, 3));
  WritePicture(dir / "out.png", 4, 4, 3, OIIO::TypeDesc::UINT8, Flat(4, 4, {0.1f, 0.1f, 0.1f}));
  ASSERT_EQ(::chmod((dir / "out.png").c_str(), 0444), 0);
  const std::string before = ReadFile(dir / "out.png");

  const RunResult refused = RunMorix({"render", dir / "in.png", dir / "out.png", "--mix", "0"});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(refused.err, "morix: " + (dir / "out.png") + ": is read-only; --force replaces it\n");
  EXPECT_TRUE(ReadFile(dir / "out.png") == before) << "the old target is untouched";

  const RunResult forced = RunMorix({"render", dir / "in.png", dir / "out.png", "--mix", "0", "--force"});
  ASSERT_EQ(forced.exitCode, 0) << forced.err;
  EXPECT_EQ(ReadPicture(dir / "out.png").spec.width, 9);
  EXPECT_EQ(StatOf(dir / "out.png").st_mode & 07777, 0444u) << "still read-only, as the user set it";
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"in.png", "out.png"}));
}

TEST(OutputFile, ATargetThatIsNotARegularFileIsRefused) {
  TempDir dir;
  WritePicture(dir / "in.png", 9, 7, 3, OIIO::TypeDesc::UINT8, Pattern(9, 7, 3));
  ASSERT_EQ(::mkfifo((dir / "out.png").c_str(), 0644), 0);
  for (const std::vector<std::string>& extra : {std::vector<std::string>{}, {"--force"}}) {
    std::vector<std::string> args = {"render", dir / "in.png", dir / "out.png", "--mix", "0"};
    args.insert(args.end(), extra.begin(), extra.end());
    const RunResult run = RunMorix(args);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "morix: " + (dir / "out.png") + ": cannot write: not a regular file\n");
    EXPECT_TRUE(S_ISFIFO(StatOf(dir / "out.png").st_mode)) << "the node is not replaced";
    EXPECT_EQ(dir.List(), (std::vector<std::string>{"in.png", "out.png"}));
  }
}

}  // namespace
}  // namespace morix::test
