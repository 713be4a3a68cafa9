// The operation in Debian's real GEGL, loaded from the build folder through GEGL_PATH: what GEGL lists of it,
// its renders against the `morix` program's, and its pixels on one GEGL thread and on two.
#include <gegl-plugin.h>
#include <gegl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "engine/api/image_types.h"
#include "gegl/bokeh_regions.h"
#include "gegl/pixel_bridge.h"
#include "gegl/property_table.h"
#include "tests/cli/cli_test_support.h"
#include "tests/params/same_settings.h"

namespace morix {
namespace {

// The property lookups and every node of the operation go through this one name, so a renamed
// operation fails the first test's ASSERT_TRUE before anything else there is read.
constexpr const char* kOperation = "tessaron:bokeh";
// In babl this format is linear float RGBA with colour already multiplied by alpha, four floats
// per pixel. Each buffer and blit here uses it, which is why the pixel indexes step by 4.
constexpr const char* kFormat = "RaGaBaA float";

// GEGL must be up before any node, buffer or property lookup. GoogleTest runs SetUp once before
// the first test and TearDown once after the last, so tests need no set-up of their own.
class GeglEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    gegl_init(nullptr, nullptr);
    // OpenCL is off and one thread is the starting point for every test. These settings belong to
    // the whole process, so a test that changes the thread count has to put it back to 1.
    g_object_set(gegl_config(), "use-opencl", FALSE, "threads", 1, nullptr);
  }
  // Nodes and buffers must be released before this runs. Tests hold them in locals, and the one
  // static, the sample, keeps plain vectors only.
  void TearDown() override { gegl_exit(); }
};
// The initialiser does the work: it registers the environment before main runs the tests.
// GoogleTest takes ownership of the object and deletes it, so nothing here may.
[[maybe_unused]] ::testing::Environment* const kGegl =
    ::testing::AddGlobalTestEnvironment(new GeglEnvironment);

// Drops one reference rather than destroying outright, so an object that a graph still refers to
// lives on until its last reference goes.
struct Unref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
using NodePtr = std::unique_ptr<GeglNode, Unref>;
using BufferPtr = std::unique_ptr<GeglBuffer, Unref>;

// The bundled sample as the tests use it: float RGB (the file's half values, exactly), alpha 1.
struct Sample {
  int width = 0;
  int height = 0;
  // Rows top to bottom, three floats per pixel with no padding: the layout in which the sample is
  // written out again for the command line.
  std::vector<float> rgb;
  // The same pixels with a fourth float for alpha, ready for kFormat.
  std::vector<float> rgba;
};

// The file is read on the first call only, and later calls return the same object. The picture
// must have at least three channels, since channels 0 to 2 are read without a check.
const Sample& TheSample() {
  static const Sample sample = [] {
    const test::Picture p = test::ReadPicture(MORIX_SAMPLE);
    Sample s;
    s.width = p.spec.width;
    s.height = p.spec.height;
    for (int y = 0; y < s.height; ++y) {
      for (int x = 0; x < s.width; ++x) {
        for (int c = 0; c < 3; ++c) {
          s.rgb.push_back(p.At(x, y, c));
          s.rgba.push_back(p.At(x, y, c));
        }
        // With alpha 1, premultiplied and straight colour are the same numbers, so the file's
        // values can go into kFormat unscaled.
        s.rgba.push_back(1.0f);
      }
    }
    return s;
  }();
  return sample;
}

// The buffer's extent starts at (0, 0) and the caller owns it. The pixels are copied in at level
// 0, full size, so each test gets its own buffer and the shared sample stays untouched.
BufferPtr SampleBuffer() {
  const Sample& s = TheSample();
  const GeglRectangle rect{0, 0, s.width, s.height};
  BufferPtr buffer(gegl_buffer_new(&rect, babl_format(kFormat)));
  gegl_buffer_set(buffer.get(), &rect, 0, babl_format(kFormat), s.rgba.data(), GEGL_AUTO_ROWSTRIDE);
  return buffer;
}

// One property setting, as text: a number, a quality name, or "on"/"off" for repeat-edges.
using Setting = std::pair<std::string, std::string>;

// The property's declared type decides how the text is parsed, so a test row needs no type of its
// own. A failed ASSERT leaves only this function: the test is marked failed, but its caller
// carries on.
void ApplySetting(GeglNode* node, const Setting& s) {
  GParamSpec* spec = gegl_operation_find_property(kOperation, s.first.c_str());
  ASSERT_NE(spec, nullptr) << s.first;
  GValue value = G_VALUE_INIT;
  g_value_init(&value, spec->value_type);
  if (G_IS_PARAM_SPEC_DOUBLE(spec)) {
    g_value_set_double(&value, std::stod(s.second));
  } else if (G_IS_PARAM_SPEC_INT(spec)) {
    g_value_set_int(&value, std::stoi(s.second));
  } else if (G_IS_PARAM_SPEC_BOOLEAN(spec)) {
    // Only the exact word "on" gives true; any other text turns the property off.
    g_value_set_boolean(&value, s.second == "on");
  } else {
    ASSERT_TRUE(G_IS_PARAM_SPEC_ENUM(spec)) << s.first;
    // Enum settings are given by nick, the same word the command line takes, and are turned into
    // the enum's number here.
    GEnumValue* choice = g_enum_get_value_by_nick(G_PARAM_SPEC_ENUM(spec)->enum_class, s.second.c_str());
    ASSERT_NE(choice, nullptr) << s.second;
    g_value_set_enum(&value, choice->value);
  }
  gegl_node_set_property(node, s.first.c_str(), &value);
  g_value_unset(&value);
}

std::vector<std::string> CliArguments(const std::vector<Setting>& settings) {
  std::vector<std::string> args;
  for (const Setting& s : settings) {
    if (G_IS_PARAM_SPEC_BOOLEAN(gegl_operation_find_property(kOperation, s.first.c_str()))) {
      args.push_back((s.second == "on" ? "--" : "--no-") + s.first);
    } else {
      args.push_back("--" + s.first);
      args.push_back(s.second);
    }
  }
  return args;
}

// A graph: the sample's buffer into the operation.
struct Graph {
  NodePtr root{gegl_node_new()};
  BufferPtr input = SampleBuffer();
  // Borrowed: the root node owns its children, so this pointer is good only while the Graph lives.
  GeglNode* operation = nullptr;

  explicit Graph(const std::vector<Setting>& settings) {
    GeglNode* source =
        gegl_node_new_child(root.get(), "operation", "gegl:buffer-source", "buffer", input.get(), nullptr);
    operation = gegl_node_new_child(root.get(), "operation", kOperation, nullptr);
    // The root and the input buffer are built by the member initialisers, so both exist before
    // this body creates children and sets properties.
    for (const Setting& s : settings) ApplySetting(operation, s);
    gegl_node_link(source, operation);
  }
};

// The float RGBA pixels of `rect` of a node's output.
std::vector<float> Blit(GeglNode* node, const GeglRectangle& rect) {
  // Widening to size_t before multiplying keeps a large rectangle from overflowing int.
  std::vector<float> pixels(size_t(rect.width) * size_t(rect.height) * 4);
  // Scale 1.0 asks for full-size pixels, and the automatic row stride packs rows without gaps, so
  // pixel (x, y) of the rectangle starts at (y * width + x) * 4.
  gegl_node_blit(node, 1.0, &rect, babl_format(kFormat), pixels.data(), GEGL_AUTO_ROWSTRIDE,
                 GEGL_BLIT_DEFAULT);
  return pixels;
}

std::string Number(double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

// One property as GEGL lists it: its kind, label, description, range and display hints. Its default is held
// to the parameter table's by the test below, not written out here.
std::string DescribeProperty(GParamSpec* spec) {
  std::string line = std::string(spec->name) + ": " + G_PARAM_SPEC_TYPE_NAME(spec) + " \"" +
                     g_param_spec_get_nick(spec) + "\" \"" + g_param_spec_get_blurb(spec) + "\"";
  if (G_IS_PARAM_SPEC_DOUBLE(spec)) {
    const GParamSpecDouble* range = G_PARAM_SPEC_DOUBLE(spec);
    const GeglParamSpecDouble* ui = GEGL_PARAM_SPEC_DOUBLE(spec);
    line += " range " + Number(range->minimum) + " " + Number(range->maximum) + " ui " +
            Number(ui->ui_minimum) + " " + Number(ui->ui_maximum) + " digits " +
            std::to_string(ui->ui_digits) + " steps " + Number(ui->ui_step_small) + " " +
            Number(ui->ui_step_big);
  } else if (G_IS_PARAM_SPEC_INT(spec)) {
    const GParamSpecInt* range = G_PARAM_SPEC_INT(spec);
    const GeglParamSpecInt* ui = GEGL_PARAM_SPEC_INT(spec);
    line += " range " + std::to_string(range->minimum) + " " + std::to_string(range->maximum) + " ui " +
            std::to_string(ui->ui_minimum) + " " + std::to_string(ui->ui_maximum);
  } else if (G_IS_PARAM_SPEC_ENUM(spec)) {
    const GParamSpecEnum* e = G_PARAM_SPEC_ENUM(spec);
    for (guint i = 0; i < e->enum_class->n_values; ++i) {
      line += std::string(" ") + e->enum_class->values[i].value_nick + "=\"" +
              e->enum_class->values[i].value_name + "\"";
    }
  }
  if (const gchar* unit = gegl_param_spec_get_property_key(spec, "unit"))
    line += std::string(" unit ") + unit;
  return line + "\n";
}

// GEGL describes the operation and lists the effect's parameters as the checked-in golden text: the
// properties come from the parameter table, so a wrong range or label shows as a changed line.
TEST(GeglOperation, ListsTheEffectsParametersAsTheGoldenText) {
  ASSERT_TRUE(gegl_has_operation(kOperation))
      << "GEGL_PATH=" << (g_getenv("GEGL_PATH") ? g_getenv("GEGL_PATH") : "");
  EXPECT_STREQ(gegl_operation_get_key(kOperation, "categories"), "blur");
  EXPECT_NE(gegl_operation_get_key(kOperation, "title"), nullptr);
  EXPECT_GT(std::strlen(gegl_operation_get_key(kOperation, "description")), 20u);

  guint count = 0;
  GParamSpec** specs = gegl_operation_list_properties(kOperation, &count);
  std::string text;
  for (guint i = 0; i < count; ++i) text += DescribeProperty(specs[i]);
  g_free(specs);
  EXPECT_TRUE(test::MatchesGolden(text, MORIX_GOLDEN));
}

// Each property's default is its row's in the parameter table (a number, a choice's index, a toggle's on or
// off), and a node whose properties are all left alone holds them.
TEST(GeglOperation, EveryDefaultIsTheParameterTables) {
  const ParamValues table;
  NodePtr node(gegl_node_new_child(nullptr, "operation", kOperation, nullptr));
  ParamValues read;
  for (const GeglProperty& p : PropertiesOfGegl()) {
    SCOPED_TRACE(p.name);
    GParamSpec* spec = gegl_operation_find_property(kOperation, p.name.c_str());
    ASSERT_NE(spec, nullptr);
    const double want = table[p.param];
    GValue value = G_VALUE_INIT;
    g_value_init(&value, spec->value_type);
    gegl_node_get_property(node.get(), p.name.c_str(), &value);
    if (G_IS_PARAM_SPEC_DOUBLE(spec)) {
      EXPECT_EQ(G_PARAM_SPEC_DOUBLE(spec)->default_value, want);
      read[p.param] = g_value_get_double(&value);
    } else if (G_IS_PARAM_SPEC_INT(spec)) {
      EXPECT_EQ(G_PARAM_SPEC_INT(spec)->default_value, want);
      read[p.param] = g_value_get_int(&value);
    } else if (G_IS_PARAM_SPEC_BOOLEAN(spec)) {
      EXPECT_EQ(G_PARAM_SPEC_BOOLEAN(spec)->default_value != FALSE, want != 0.0);
      read[p.param] = g_value_get_boolean(&value) != FALSE ? 1.0 : 0.0;
    } else {
      ASSERT_TRUE(G_IS_PARAM_SPEC_ENUM(spec));
      EXPECT_EQ(G_PARAM_SPEC_ENUM(spec)->default_value, want);
      read[p.param] = g_value_get_enum(&value);
    }
    g_value_unset(&value);
  }
  test::ExpectSameSettings(SettingsOfProperties(read), SettingsOfProperties(table));
}

// Each property lands in its own setting: a value set on the node reads back from it, and changes nothing
// else.
TEST(GeglOperation, EveryPropertyReadsBackWhatWasSet) {
  guint count = 0;
  GParamSpec** specs = gegl_operation_list_properties(kOperation, &count);
  std::vector<GParamSpec*> all(specs, specs + count);
  g_free(specs);
  for (GParamSpec* changed : all) {
    SCOPED_TRACE(changed->name);
    NodePtr node(gegl_node_new_child(nullptr, "operation", kOperation, nullptr));
    GValue value = G_VALUE_INIT;
    g_value_init(&value, changed->value_type);
    g_param_value_set_default(changed, &value);
    if (G_IS_PARAM_SPEC_DOUBLE(changed)) {
      g_value_set_double(&value, g_value_get_double(&value) == 0.5 ? 0.25 : 0.5);
    } else if (G_IS_PARAM_SPEC_INT(changed)) {
      const GParamSpecInt* range = G_PARAM_SPEC_INT(changed);
      g_value_set_int(&value, range->default_value != range->maximum ? range->maximum : range->minimum);
    } else if (G_IS_PARAM_SPEC_BOOLEAN(changed)) {
      g_value_set_boolean(&value, !g_value_get_boolean(&value));
    } else {
      // Another of the choice's values than its default.
      const GParamSpecEnum* choice = G_PARAM_SPEC_ENUM(changed);
      g_value_set_enum(&value, choice->default_value != choice->enum_class->maximum
                                   ? choice->enum_class->maximum
                                   : choice->enum_class->minimum);
    }
    gegl_node_set_property(node.get(), changed->name, &value);
    for (GParamSpec* read : all) {
      GValue got = G_VALUE_INIT;
      g_value_init(&got, read->value_type);
      gegl_node_get_property(node.get(), read->name, &got);
      if (read == changed) {
        EXPECT_EQ(g_param_values_cmp(read, &got, &value), 0) << read->name;
      } else {
        EXPECT_TRUE(g_param_value_defaults(read, &got)) << read->name << " moved";
      }
      g_value_unset(&got);
    }
    g_value_unset(&value);
  }
}

struct RenderCase {
  // Becomes the end of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* name;
  // Written in the property spelling; ApplySetting and CliArguments turn the same list into the
  // two sides' inputs.
  std::vector<Setting> settings;
};

// Without this GoogleTest would print the parameter as raw bytes in failure messages.
void PrintTo(const RenderCase& c, std::ostream* out) {
  *out << c.name;
}

class MatchesTheCommandLine : public ::testing::TestWithParam<RenderCase> {};

// The operation renders the bundled sample as `morix render` does with the same settings; with the edges
// not repeated the output's extent is the command line's data window, grown past the picture.
TEST_P(MatchesTheCommandLine, OnTheBundledSample) {
  const RenderCase& c = GetParam();
  const Sample& sample = TheSample();
  test::TempDir dir;
  // A float copy of the sample makes the command line write float, so both sides keep every bit.
  test::WritePicture(dir / "sample.exr", sample.width, sample.height, 3, OIIO::TypeDesc::FLOAT, sample.rgb);
  // Fixed words first, then the case's own options, so the cases differ in nothing but their
  // settings.
  std::vector<std::string> args = {"render", dir / "sample.exr", dir / "out.exr", "--cpu", "--quiet"};
  for (const std::string& a : CliArguments(c.settings)) args.push_back(a);
  const test::RunResult run = test::RunMorix(args);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const test::Picture cli = test::ReadPicture(dir / "out.exr");

  Graph graph(c.settings);
  const GeglRectangle box = gegl_node_get_bounding_box(graph.operation);
  // The extents are asserted before any pixel is compared, because the loops below index both
  // images with this box's size.
  ASSERT_EQ(box.x, cli.spec.x);
  ASSERT_EQ(box.y, cli.spec.y);
  ASSERT_EQ(box.width, cli.spec.width);
  ASSERT_EQ(box.height, cli.spec.height);
  const std::vector<float> ours = Blit(graph.operation, box);

  const int channels = cli.spec.nchannels;
  // The largest relative error over all channels is kept along with its place, so a mismatch gives
  // one message about the worst pixel rather than thousands.
  double worst = 0.0;
  std::string where;
  for (int y = 0; y < box.height; ++y) {
    for (int x = 0; x < box.width; ++x) {
      for (int ch = 0; ch < 4; ++ch) {
        const double want = ch < channels ? cli.At(x, y, ch) : 1.0;  // a file without alpha is opaque
        const double got = ours[(size_t(y) * box.width + x) * 4 + ch];
        // Dividing by the larger magnitude makes the error relative: 0.5 against 0.500004 gives
        // about 8e-6, inside the limit of 1e-5. Zero against any nonzero finite value gives 1, so
        // zeros must match exactly; two zeros skip the division.
        const double scale = std::max(std::abs(want), std::abs(got));
        const double error = scale > 0.0 ? std::abs(got - want) / scale : 0.0;
        if (error > worst) {
          worst = error;
          where = std::to_string(x + box.x) + "," + std::to_string(y + box.y) + " channel " +
                  std::to_string(ch) + ": " + std::to_string(got) + " vs " + std::to_string(want);
        }
      }
    }
  }
  EXPECT_LE(worst, 1e-5) << where;
}

INSTANTIATE_TEST_SUITE_P(
    Settings, MatchesTheCommandLine,
    ::testing::Values(
        RenderCase{"defaults", {}},
        RenderCase{"spill_past_edges",
                   {{"repeat-edges", "off"},
                    {"radius", "25"},
                    {"highlight-gain", "3"},
                    {"threshold", "40"},
                    {"chroma-offset", "4"}}},
        RenderCase{"custom_quality_mixed",
                   {{"quality", "custom"},
                    {"samples", "64"},
                    {"rotation", "30"},
                    {"jitter", "50"},
                    {"aspect", "0.7"},
                    {"softness", "25"},
                    {"mix", "60"},
                    {"radius", "18"}}},
        RenderCase{"draft_spill_thin_aspect",
                   {{"quality", "draft"}, {"repeat-edges", "off"}, {"aspect", "1.8"}, {"radius", "9"}}},
        RenderCase{"rounded_iris_spill",
                   {{"blades", "6"},
                    {"blade-curvature", "0.3"},
                    {"iris-rotation", "20"},
                    {"rotation", "-15"},
                    {"radius", "20"},
                    {"highlight-gain", "3"},
                    {"repeat-edges", "off"}}},
        RenderCase{"straight_iris_stretched", {{"blades", "5"}, {"aspect", "0.6"}, {"radius", "14"}}},
        RenderCase{"even_disc_ultra",
                   {{"disc", "even"}, {"quality", "ultra"}, {"radius", "22"}, {"highlight-gain", "3"}}},
        RenderCase{"even_disc_iris_spill",
                   {{"disc", "even"},
                    {"blades", "7"},
                    {"jitter", "40"},
                    {"radius", "16"},
                    {"repeat-edges", "off"}}}),
    [](const ::testing::TestParamInfo<RenderCase>& info) { return std::string(info.param.name); });

// GEGL's blade range has no gap: 1 and 2 blades reach the operation and render the disc, which the engine
// takes only as 0 blades.
TEST(GeglOperation, OneOrTwoBladesRenderTheDisc) {
  const std::vector<Setting> base = {{"radius", "20"}, {"highlight-gain", "3"}};
  const auto render = [&base](const char* blades) {
    std::vector<Setting> settings = base;
    if (blades != nullptr) settings.push_back({"blades", blades});
    Graph graph(settings);
    return Blit(graph.operation, gegl_node_get_bounding_box(graph.operation));
  };
  const std::vector<float> disc = render(nullptr);
  ASSERT_FALSE(disc.empty());
  EXPECT_TRUE(render("1") == disc);
  EXPECT_TRUE(render("2") == disc);
  EXPECT_FALSE(render("3") == disc) << "three blades are a polygon";
}

// A part of the sample and a blur map over it: a ramp from left to right with a block in front, so that
// radii from 0 to the full radius and a depth step occur in a frame small enough to render quickly.
struct MapScene {
  static constexpr int kLeft = 560, kTop = 300, kWidth = 120, kHeight = 72;
  std::vector<float> rgb;
  std::vector<float> rgba;
  std::vector<float> map;
};

const MapScene& TheMapScene() {
  static const MapScene scene = [] {
    const Sample& sample = TheSample();
    MapScene m;
    for (int y = 0; y < MapScene::kHeight; ++y) {
      for (int x = 0; x < MapScene::kWidth; ++x) {
        const size_t at = size_t(y + MapScene::kTop) * sample.width + size_t(x + MapScene::kLeft);
        for (int c = 0; c < 3; ++c) {
          m.rgb.push_back(sample.rgb[at * 3 + c]);
          m.rgba.push_back(sample.rgb[at * 3 + c]);
        }
        m.rgba.push_back(1.0f);
        const bool block = x >= 40 && x < 70 && y >= 20 && y < 50;
        m.map.push_back(block ? 0.1f : 1.2f * float(x) / (MapScene::kWidth - 1));
      }
    }
    return m;
  }();
  return scene;
}

class AuxMatchesTheCommandLine : public ::testing::TestWithParam<RenderCase> {};

// With a blur map on its aux pad the operation renders as `morix render --blur-map` with the same map and
// settings, within the precision the command line's float output keeps.
TEST_P(AuxMatchesTheCommandLine, OnAPartOfTheSample) {
  const RenderCase& c = GetParam();
  const MapScene& scene = TheMapScene();
  constexpr int w = MapScene::kWidth, h = MapScene::kHeight;
  test::TempDir dir;
  test::WritePicture(dir / "in.exr", w, h, 3, OIIO::TypeDesc::FLOAT, scene.rgb);
  test::WritePicture(dir / "map.exr", w, h, 1, OIIO::TypeDesc::FLOAT, scene.map);
  // The operation renders on the CPU; so does its counterpart, which would otherwise try the GPU for a map.
  std::vector<std::string> args = {"render",  dir / "in.exr", dir / "out.exr", "--cpu",
                                   "--quiet", "--blur-map",   dir / "map.exr"};
  for (const std::string& a : CliArguments(c.settings)) args.push_back(a);
  const test::RunResult run = test::RunMorix(args);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const test::Picture cli = test::ReadPicture(dir / "out.exr");

  const GeglRectangle rect{0, 0, w, h};
  BufferPtr input(gegl_buffer_new(&rect, babl_format(kFormat)));
  gegl_buffer_set(input.get(), &rect, 0, babl_format(kFormat), scene.rgba.data(), GEGL_AUTO_ROWSTRIDE);
  BufferPtr aux(gegl_buffer_new(&rect, babl_format("Y float")));
  gegl_buffer_set(aux.get(), &rect, 0, babl_format("Y float"), scene.map.data(), GEGL_AUTO_ROWSTRIDE);
  NodePtr root(gegl_node_new());
  GeglNode* source =
      gegl_node_new_child(root.get(), "operation", "gegl:buffer-source", "buffer", input.get(), nullptr);
  GeglNode* mapSource =
      gegl_node_new_child(root.get(), "operation", "gegl:buffer-source", "buffer", aux.get(), nullptr);
  GeglNode* operation = gegl_node_new_child(root.get(), "operation", kOperation, nullptr);
  for (const Setting& s : c.settings) ApplySetting(operation, s);
  gegl_node_link(source, operation);
  gegl_node_connect_to(mapSource, "output", operation, "aux");

  const GeglRectangle box = gegl_node_get_bounding_box(operation);
  ASSERT_EQ(box.x, cli.spec.x);
  ASSERT_EQ(box.y, cli.spec.y);
  ASSERT_EQ(box.width, cli.spec.width);
  ASSERT_EQ(box.height, cli.spec.height);
  const std::vector<float> ours = Blit(operation, box);

  double worst = 0.0;
  double moved = 0.0;  // how far the map took the render from the input: the map was used
  for (int y = 0; y < box.height; ++y) {
    for (int x = 0; x < box.width; ++x) {
      for (int ch = 0; ch < 4; ++ch) {
        const double want = ch < cli.spec.nchannels ? cli.At(x, y, ch) : 1.0;
        const double got = ours[(size_t(y) * box.width + x) * 4 + ch];
        const double scale = std::max(std::abs(want), std::abs(got));
        worst = std::max(worst, scale > 0.0 ? std::abs(got - want) / scale : 0.0);
      }
    }
  }
  EXPECT_LE(worst, 1e-5);

  // The uniform render at the same settings differs: the aux pad's map was used.
  BufferPtr plainInput(gegl_buffer_new(&rect, babl_format(kFormat)));
  gegl_buffer_set(plainInput.get(), &rect, 0, babl_format(kFormat), scene.rgba.data(), GEGL_AUTO_ROWSTRIDE);
  NodePtr plainRoot(gegl_node_new());
  GeglNode* plainSource = gegl_node_new_child(plainRoot.get(), "operation", "gegl:buffer-source", "buffer",
                                              plainInput.get(), nullptr);
  GeglNode* plain = gegl_node_new_child(plainRoot.get(), "operation", kOperation, nullptr);
  for (const Setting& s : c.settings) ApplySetting(plain, s);
  gegl_node_link(plainSource, plain);
  const std::vector<float> without = Blit(plain, box);
  for (size_t i = 0; i < ours.size(); ++i) moved = std::max(moved, double(std::abs(ours[i] - without[i])));
  EXPECT_GT(moved, 1e-2);
}

INSTANTIATE_TEST_SUITE_P(
    Maps, AuxMatchesTheCommandLine,
    ::testing::Values(RenderCase{"focus_on_the_block", {{"radius", "12"}, {"focus-value", "0.1"}}},
                      RenderCase{"inverted_spill_with_highlights",
                                 {{"radius", "9"},
                                  {"invert-map", "on"},
                                  {"focus-value", "0.5"},
                                  {"repeat-edges", "off"},
                                  {"highlight-gain", "3"},
                                  {"threshold", "30"},
                                  {"chroma-offset", "3"}}}),
    [](const ::testing::TestParamInfo<RenderCase>& info) { return std::string(info.param.name); });

// Acts on GEGL's global configuration, hence on every graph rendered afterwards, not on one node.
void SetThreads(int threads) {
  g_object_set(gegl_config(), "threads", threads, nullptr);
}

// A graph with the operation in it gives on two GEGL threads the pixels it gives on one: as a whole, through
// a sink that GEGL processes in parts, and for a small region asked on its own.
TEST(GeglOperation, TwoThreadsGiveOneThreadsPixels) {
  // With repeat-edges off the output grows past the picture, so the box can start at negative
  // coordinates; the offsets below therefore subtract its origin.
  const std::vector<Setting> settings = {{"repeat-edges", "off"}, {"radius", "20"}, {"highlight-gain", "2"}};
  SetThreads(1);
  Graph single(settings);
  const GeglRectangle box = gegl_node_get_bounding_box(single.operation);
  const std::vector<float> one = Blit(single.operation, box);

  SetThreads(2);
  // A new graph for each way of rendering, so no result can come from pixels an earlier graph
  // already worked out.
  Graph twice(settings);
  ASSERT_EQ(gegl_node_get_bounding_box(twice.operation).width, box.width);
  // Exact equality with no tolerance: the way the work is split may not change a single value.
  EXPECT_TRUE(Blit(twice.operation, box) == one) << "whole output";

  Graph sunk(settings);
  BufferPtr target(gegl_buffer_new(&box, babl_format(kFormat)));
  GeglNode* sink =
      gegl_node_new_child(sunk.root.get(), "operation", "gegl:write-buffer", "buffer", target.get(), nullptr);
  gegl_node_link(sunk.operation, sink);
  // Processing the sink pulls the pixels through the operation into the target buffer, which is
  // then read back in the layout of the single-threaded result.
  gegl_node_process(sink);
  std::vector<float> written(one.size());
  gegl_buffer_get(target.get(), &box, 1.0, babl_format(kFormat), written.data(), GEGL_AUTO_ROWSTRIDE,
                  GEGL_ABYSS_NONE);
  EXPECT_TRUE(written == one) << "through a sink";

  Graph part(settings);
  const GeglRectangle corner{box.x + 3, box.y + 5, 90, 70};
  const std::vector<float> small = Blit(part.operation, corner);
  bool same = true;
  for (int y = 0; y < corner.height; ++y) {
    // Finds where row y of the corner begins in the whole output. For y = 0 the offsets are 5 rows
    // and 3 pixels, giving (5 * box.width + 3) * 4. Rows are compared one by one because the two
    // images differ in width.
    const size_t from = (size_t(y + corner.y - box.y) * box.width + size_t(corner.x - box.x)) * 4;
    same = same && std::equal(small.begin() + long(y) * corner.width * 4,
                              small.begin() + long(y + 1) * corner.width * 4, one.begin() + long(from));
  }
  EXPECT_TRUE(same) << "a region asked on its own";
  SetThreads(1);
}

// Right and bottom are exclusive: {300, 150, 420, 230} becomes a 120 x 80 rectangle at (300, 150).
GeglRectangle GeglRect(const IntRect& r) {
  return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

// A result rendered from only the input its region needs (InputForOutput) equals that region of the whole
// frame's render: the reach covers every pixel the passes read, at the layer's edges and inside it.
TEST(GeglOperation, ARegionRenderedFromItsNeededInputMatchesTheWholeFrame) {
  const Sample& s = TheSample();
  const IntRect layer{0, 0, s.width, s.height};
  BufferPtr input = SampleBuffer();
  for (const bool repeat : {true, false}) {
    ParamValues values;
    values[Param::Radius] = 22.0;
    values[Param::HighlightGain] = 2.0;
    values[Param::ChromaOffset] = 3.0;
    values[Param::RepeatEdgePixels] = repeat ? 1.0 : 0.0;
    const BokehSettings settings = SettingsOfProperties(values);
    const IntRect whole = OutputBounds(layer, settings);
    const GeglRectangle wholeRect = GeglRect(whole);
    BufferPtr full(gegl_buffer_new(&wholeRect, babl_format(kFormat)));
    RenderBetweenBuffers(input.get(), layer, full.get(), whole, babl_format(kFormat), settings);

    const IntRect regions[] = {{400, 200, 480, 260},
                               {whole.left, whole.top, whole.left + 70, whole.top + 50},
                               {s.width - 40, s.height - 30, whole.right, whole.bottom}};
    for (const IntRect& r : regions) {
      SCOPED_TRACE(std::to_string(r.left) + "," + std::to_string(r.top) + (repeat ? " repeat" : " spill"));
      const IntRect needed = InputForOutput(r, layer, settings);
      EXPECT_FALSE(needed.left == 0 && needed.top == 0 && needed.right == s.width &&
                   needed.bottom == s.height)
          << "the region needs the whole layer: nothing is tested";
      const GeglRectangle rect = GeglRect(r);
      BufferPtr part(gegl_buffer_new(&rect, babl_format(kFormat)));
      RenderBetweenBuffers(input.get(), needed, part.get(), r, babl_format(kFormat), settings);
      std::vector<float> got(size_t(rect.width) * rect.height * 4);
      std::vector<float> want(got.size());
      gegl_buffer_get(part.get(), &rect, 1.0, babl_format(kFormat), got.data(), GEGL_AUTO_ROWSTRIDE,
                      GEGL_ABYSS_NONE);
      gegl_buffer_get(full.get(), &rect, 1.0, babl_format(kFormat), want.data(), GEGL_AUTO_ROWSTRIDE,
                      GEGL_ABYSS_NONE);
      double worst = 0.0;
      for (size_t i = 0; i < got.size(); ++i) {
        const double scale = std::max(std::abs(got[i]), std::abs(want[i]));
        if (scale > 0.0) worst = std::max(worst, std::abs(double(got[i]) - want[i]) / scale);
      }
      EXPECT_LE(worst, 1e-5);
    }
  }
}

// The source rectangle is the layer the engine sees, even where the input buffer holds more: the same render
// from a buffer that holds only that rectangle gives the same bytes, light spilling past its edges included.
TEST(GeglOperation, PixelsOutsideTheSourceRectangleAreNotRead) {
  BufferPtr input = SampleBuffer();
  const IntRect source{300, 150, 420, 230};
  const GeglRectangle sourceRect = GeglRect(source);
  BufferPtr alone(gegl_buffer_new(&sourceRect, babl_format(kFormat)));
  gegl_buffer_copy(input.get(), &sourceRect, GEGL_ABYSS_NONE, alone.get(), &sourceRect);
  ParamValues values;
  values[Param::Radius] = 15.0;
  values[Param::HighlightGain] = 2.0;
  values[Param::RepeatEdgePixels] = 0.0;
  const BokehSettings settings = SettingsOfProperties(values);
  const IntRect result = OutputBounds(source, settings);
  const GeglRectangle rect = GeglRect(result);
  std::vector<float> pixels[2];
  GeglBuffer* inputs[2] = {input.get(), alone.get()};
  for (int i = 0; i < 2; ++i) {
    BufferPtr output(gegl_buffer_new(&rect, babl_format(kFormat)));
    RenderBetweenBuffers(inputs[i], source, output.get(), result, babl_format(kFormat), settings);
    pixels[i].resize(size_t(rect.width) * rect.height * 4);
    gegl_buffer_get(output.get(), &rect, 1.0, babl_format(kFormat), pixels[i].data(), GEGL_AUTO_ROWSTRIDE,
                    GEGL_ABYSS_NONE);
  }
  EXPECT_TRUE(pixels[0] == pixels[1]);
}

}  // namespace
}  // namespace morix
