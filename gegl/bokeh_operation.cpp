// The GEGL module: registers the operation `tessaron:bokeh`, a composer whose properties are the effect's
// parameters (property_table.h), whose regions are the engine's (bokeh_regions.h) and whose pixels go
// through the engine (pixel_bridge.h). Its aux pad takes an optional blur map (depth of field); without one
// the render is uniform. Written against GObject directly rather than through GEGL's property
// macros, so that the properties are built from the parameter table at run time instead of restated.
#include <gegl-plugin.h>
#include <gegl.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <string>
#include <vector>

#include "engine/api/image_types.h"
#include "gegl/bokeh_regions.h"
#include "gegl/pixel_bridge.h"
#include "gegl/property_table.h"

namespace morix {
namespace {

constexpr const char* kOperationName = "tessaron:bokeh";
constexpr const char* kPixelFormat = "RaGaBaA float";
// The blur map's values as linear light: what GEGL's own lens blur reads with its linear mask.
constexpr const char* kMapFormat = "Y float";

struct BokehOperation {
  GeglOperationComposer parent;
  ParamValues* values;  // owned; made before the construct properties are set
};

struct BokehOperationClass {
  GeglOperationComposerClass parent;
};

GType operationType = 0;
gpointer parentClass = nullptr;
// The GLib enumeration of each choice property, by table row.
std::array<GType, kParamRowCount> choiceTypes{};

ParamValues& ValuesOf(gpointer instance) {
  return *reinterpret_cast<BokehOperation*>(instance)->values;
}

// The property of GObject property id `id`, or null.
const GeglProperty* PropertyOfId(guint id) {
  const auto& all = PropertiesOfGegl();
  return id >= 1 && id <= all.size() ? &all[id - 1] : nullptr;
}

void InstanceInit(GTypeInstance* instance, gpointer) {
  reinterpret_cast<BokehOperation*>(instance)->values = new ParamValues();
}

void Finalize(GObject* object) {
  auto* self = reinterpret_cast<BokehOperation*>(object);
  delete self->values;
  self->values = nullptr;
  G_OBJECT_CLASS(parentClass)->finalize(object);
}

void SetProperty(GObject* object, guint id, const GValue* value, GParamSpec* pspec) {
  const GeglProperty* p = PropertyOfId(id);
  if (p == nullptr) {
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
    return;
  }
  double& v = ValuesOf(object)[p->param];
  switch (p->kind) {
    case ParamKind::Choice:
      v = g_value_get_enum(value);
      break;
    case ParamKind::Integer:
      v = g_value_get_int(value);
      break;
    case ParamKind::Toggle:
      v = g_value_get_boolean(value) != FALSE ? 1.0 : 0.0;
      break;
    default:
      v = g_value_get_double(value);
      break;
  }
}

void GetProperty(GObject* object, guint id, GValue* value, GParamSpec* pspec) {
  const GeglProperty* p = PropertyOfId(id);
  if (p == nullptr) {
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
    return;
  }
  const double v = ValuesOf(object)[p->param];
  switch (p->kind) {
    case ParamKind::Choice:
      g_value_set_enum(value, static_cast<gint>(v));
      break;
    case ParamKind::Integer:
      g_value_set_int(value, static_cast<gint>(v));
      break;
    case ParamKind::Toggle:
      g_value_set_boolean(value, v != 0.0 ? TRUE : FALSE);
      break;
    default:
      g_value_set_double(value, v);
      break;
  }
}

IntRect ToIntRect(const GeglRectangle& r) {
  return {r.x, r.y, r.x + r.width, r.y + r.height};
}

GeglRectangle ToGegl(const IntRect& r) {
  return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

// The input's extent, or null without an input.
const GeglRectangle* InputExtent(GeglOperation* operation) {
  return gegl_operation_source_get_bounding_box(operation, "input");
}

void Prepare(GeglOperation* operation) {
  // The input's colour space is kept: the effect works on linear light in whatever primaries it comes.
  const Babl* format =
      babl_format_with_space(kPixelFormat, gegl_operation_get_source_space(operation, "input"));
  gegl_operation_set_format(operation, "input", format);
  gegl_operation_set_format(
      operation, "aux",
      babl_format_with_space(kMapFormat, gegl_operation_get_source_space(operation, "aux")));
  gegl_operation_set_format(operation, "output", format);
}

GeglRectangle GetBoundingBox(GeglOperation* operation) {
  const GeglRectangle* input = InputExtent(operation);
  if (input == nullptr) return {0, 0, 0, 0};
  // An endless plane stays endless; growing it would overflow.
  if (gegl_rectangle_is_infinite_plane(input)) return *input;
  return ToGegl(OutputBounds(ToIntRect(*input), SettingsOfProperties(ValuesOf(operation))));
}

// The map is read where the input is.
GeglRectangle GetRequiredForOutput(GeglOperation* operation, const gchar*, const GeglRectangle* roi) {
  const GeglRectangle* input = InputExtent(operation);
  if (input == nullptr) return *roi;
  return ToGegl(
      InputForOutput(ToIntRect(*roi), ToIntRect(*input), SettingsOfProperties(ValuesOf(operation))));
}

GeglRectangle GetInvalidatedByChange(GeglOperation* operation, const gchar*, const GeglRectangle* roi) {
  const GeglRectangle* input = InputExtent(operation);
  if (input == nullptr || gegl_rectangle_is_infinite_plane(input)) return *roi;
  return ToGegl(
      OutputOfChange(ToIntRect(*roi), ToIntRect(*input), SettingsOfProperties(ValuesOf(operation))));
}

// The whole output is rendered at once, whatever part is asked for: a result is then the same frame the
// command line renders, whichever tiles, threads or previews ask for it, and the margins are read once.
GeglRectangle GetCachedRegion(GeglOperation* operation, const GeglRectangle* roi) {
  const GeglRectangle* input = InputExtent(operation);
  if (input == nullptr || gegl_rectangle_is_infinite_plane(input)) return *roi;
  return GetBoundingBox(operation);
}

gboolean Process(GeglOperation* operation, GeglBuffer* input, GeglBuffer* aux, GeglBuffer* output,
                 const GeglRectangle* roi, gint) {
  try {
    const BokehSettings settings = SettingsOfProperties(ValuesOf(operation));
    const GeglRectangle* extent = InputExtent(operation);
    if (extent == nullptr) return TRUE;
    const IntRect result = ToIntRect(*roi);
    const IntRect source = InputForOutput(result, ToIntRect(*extent), settings);
    if (source.Empty()) return TRUE;  // nothing of the input reaches the result: GEGL's empty output stands
    const ParamValues& values = ValuesOf(operation);
    BufferMap map;
    map.buffer = aux;
    map.format = gegl_operation_get_format(operation, "aux");
    map.rule = {MapKind::Blur, settings.radius, static_cast<float>(values[Param::FocusValue]),
                values[Param::InvertMap] != 0.0};
    RenderBetweenBuffers(input, source, output, result, gegl_operation_get_format(operation, "output"),
                         settings, aux != nullptr ? &map : nullptr);
    return TRUE;
  } catch (const std::exception& e) {
    g_warning("%s: %s", kOperationName, e.what());
    return FALSE;
  }
}

GParamFlags PropertyFlags() {
  return static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_CONSTRUCT | GEGL_PARAM_PAD_INPUT);
}

GParamSpec* NumberSpec(const GeglProperty& p) {
  GParamSpec* spec = gegl_param_spec_double(p.name.c_str(), p.label.c_str(), p.blurb.c_str(), p.lo, p.hi,
                                            p.dephault, p.uiLo, p.uiHi, 1.0, PropertyFlags());
  GeglParamSpecDouble* ui = GEGL_PARAM_SPEC_DOUBLE(spec);
  gegl_param_spec_double_set_digits(ui, p.digits);
  if (p.unit != nullptr) {
    gegl_param_spec_set_property_key(spec, "unit", p.unit);
  }
  // A small step at the displayed precision (at least a hundredth), a big one a tenth of the slider.
  const double small = std::max(std::pow(10.0, -p.digits), 0.01);
  gegl_param_spec_double_set_steps(ui, small, std::max((p.uiHi - p.uiLo) / 10.0, small));
  return spec;
}

GParamSpec* PropertySpec(const GeglProperty& p) {
  const char* name = p.name.c_str();
  switch (p.kind) {
    case ParamKind::Choice:
      return gegl_param_spec_enum(name, p.label.c_str(), p.blurb.c_str(),
                                  choiceTypes[static_cast<size_t>(p.param)], static_cast<gint>(p.dephault),
                                  PropertyFlags());
    case ParamKind::Integer:
      return gegl_param_spec_int(name, p.label.c_str(), p.blurb.c_str(), static_cast<gint>(p.lo),
                                 static_cast<gint>(p.hi), static_cast<gint>(p.dephault),
                                 static_cast<gint>(p.uiLo), static_cast<gint>(p.uiHi), 1.0, PropertyFlags());
    case ParamKind::Toggle:
      return g_param_spec_boolean(name, p.label.c_str(), p.blurb.c_str(), p.dephault != 0.0 ? TRUE : FALSE,
                                  PropertyFlags());
    default:
      return NumberSpec(p);
  }
}

void InstallProperties(GObjectClass* object) {
  const auto& all = PropertiesOfGegl();
  for (size_t i = 0; i < all.size(); ++i) {
    g_object_class_install_property(object, static_cast<guint>(i + 1), PropertySpec(all[i]));
  }
}

void ClassInit(gpointer klass, gpointer) {
  parentClass = g_type_class_peek_parent(klass);
  GObjectClass* object = G_OBJECT_CLASS(klass);
  object->set_property = SetProperty;
  object->get_property = GetProperty;
  object->finalize = Finalize;

  GeglOperationClass* operation = GEGL_OPERATION_CLASS(klass);
  operation->prepare = Prepare;
  operation->get_bounding_box = GetBoundingBox;
  operation->get_required_for_output = GetRequiredForOutput;
  operation->get_invalidated_by_change = GetInvalidatedByChange;
  operation->get_cached_region = GetCachedRegion;
  // One process call renders the whole result; the engine spreads it over its own threads. Split by GEGL,
  // each part would render the frame again.
  operation->threaded = FALSE;
  GEGL_OPERATION_COMPOSER_CLASS(klass)->process = Process;

  gegl_operation_class_set_keys(
      operation, "name", kOperationName, "title", "Bokeh", "categories", "blur", "description",
      "Lens blur with bright, shaped highlights: light gathered over a disc of samples, with chromatic "
      "fringes, a highlight boost above a luma threshold, and the light spilling past the edges or the "
      "edge pixels repeated. Premultiplied linear float in and out. A blur map on the aux pad gives depth of "
      "field: each pixel's radius is radius x min(1, |map - focus-value|), larger map values lying farther.",
      "gimp:menu-path", "<Image>/Filters/Blur", nullptr);
  InstallProperties(object);
}

// A choice property's values as a GLib enumeration; GLib keeps the table for the life of the process.
const GEnumValue* EnumValues(const GeglProperty& p) {
  auto* values = new std::vector<GEnumValue>();
  gint index = 0;
  for (const PropertyChoice& c : p.choices) values->push_back({index++, c.label.c_str(), c.name.c_str()});
  values->push_back({0, nullptr, nullptr});
  return values->data();
}

// "TessaronBokeh" and the parameter's name without its spaces: "TessaronBokehQuality".
std::string EnumTypeName(const GeglProperty& p) {
  std::string name = "TessaronBokeh";
  for (const char* c = RowOf(p.param).name; *c != '\0'; ++c) {
    if (*c != ' ') name += *c;
  }
  return name;
}

}  // namespace
}  // namespace morix

extern "C" {

G_MODULE_EXPORT const GeglModuleInfo* gegl_module_query(GTypeModule*) {
  static const GeglModuleInfo info = {GEGL_MODULE_ABI_VERSION};
  return &info;
}

G_MODULE_EXPORT gboolean gegl_module_register(GTypeModule* module) {
  using namespace morix;
  for (const GeglProperty& p : PropertiesOfGegl()) {
    if (p.kind == ParamKind::Choice) {
      choiceTypes[static_cast<size_t>(p.param)] =
          g_type_module_register_enum(module, EnumTypeName(p).c_str(), EnumValues(p));
    }
  }
  const GTypeInfo info = {
      sizeof(BokehOperationClass), nullptr, nullptr,      ClassInit, nullptr, nullptr,
      sizeof(BokehOperation),      0,       InstanceInit, nullptr,
  };
  operationType =
      g_type_module_register_type(module, GEGL_TYPE_OPERATION_COMPOSER, "TessaronBokeh", &info, GTypeFlags{});
  return operationType != 0 ? TRUE : FALSE;
}

}  // extern "C"
