#include "gegl/pixel_bridge.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <vector>

#include "engine/api/defocus_map.h"
#include "engine/api/render_bokeh.h"
#include "gegl/bokeh_regions.h"

namespace morix {
namespace {

// What the engine's row exchange reaches: the buffers, in a "RaGaBaA float" format, which is the engine's
// working layout, so GEGL copies (and converts, for another input format) straight between its tiles and the
// engine's working image. Only read while the render runs.
struct Buffers {
  GeglBuffer* input;
  IntRect source;  // what the engine treats as the layer
  GeglBuffer* output;
  const Babl* format;
};

int64_t Clamped(int64_t v, int64_t lo, int64_t hi) {
  return std::min(std::max(v, lo), hi);
}

// The layer is `source`: pixels of the input outside it read as transparent black, as they do past the edges
// of a host buffer of that rectangle, so the rows are filled with zeros around the part inside it.
void ReadRows(void* context, int64_t x, int64_t y, int32_t width, int32_t rows, RgbaF* pixels,
              int64_t stride) {
  const Buffers& b = *static_cast<const Buffers*>(context);
  const int64_t left = Clamped(b.source.left, x, x + width);
  const int64_t right = Clamped(b.source.right, left, x + width);
  const int64_t top = Clamped(b.source.top, y, y + rows);
  const int64_t bottom = Clamped(b.source.bottom, top, y + rows);
  for (int64_t r = y; r < y + rows; ++r) {
    RgbaF* row = pixels + (r - y) * stride;
    if (r < top || r >= bottom) {
      std::fill_n(row, width, RgbaF{});
      continue;
    }
    std::fill(row, row + (left - x), RgbaF{});
    std::fill(row + (right - x), row + width, RgbaF{});
  }
  if (left == right || top == bottom) return;
  // Inside `source`, so within GEGL's coordinate range.
  const GeglRectangle inside{static_cast<gint>(left), static_cast<gint>(top), static_cast<gint>(right - left),
                             static_cast<gint>(bottom - top)};
  gegl_buffer_get(b.input, &inside, 1.0, b.format, pixels + (top - y) * stride + (left - x),
                  static_cast<gint>(stride * static_cast<int64_t>(sizeof(RgbaF))), GEGL_ABYSS_NONE);
}

void WriteRows(void* context, int32_t x, int32_t y, int32_t width, int32_t rows, const RgbaF* pixels,
               int64_t stride) {
  const Buffers& b = *static_cast<const Buffers*>(context);
  const GeglRectangle rect{x, y, width, rows};
  gegl_buffer_set(b.output, &rect, 0, b.format, pixels,
                  static_cast<gint>(stride * static_cast<int64_t>(sizeof(RgbaF))));
}

}  // namespace

void RenderBetweenBuffers(GeglBuffer* input, const IntRect& source, GeglBuffer* output, const IntRect& result,
                          const Babl* format, const BokehSettings& settings, const BufferMap* map) {
  if (result.Empty()) return;
  if (source.Empty()) throw std::runtime_error("Empty source frame");
  // A row of the engine's working image (the source grown by the kernel's margin at most) and of the result
  // must fit GEGL's row stride in bytes.
  const IntRect grown = OutputBounds(source, settings);
  const int64_t widest = std::max(int64_t{result.right} - result.left, int64_t{grown.right} - grown.left);
  if (widest > std::numeric_limits<gint>::max() / static_cast<int64_t>(sizeof(RgbaF))) {
    throw std::runtime_error("the frame is too wide");
  }
  Buffers buffers{input, source, output, format};
  WorkingRowExchange rows{&buffers, ReadRows, WriteRows};
  // The engine's bands follow the output's tile rows (tile row n starts at n * tile height - shift): every
  // tile is then written by one thread. Two threads filling rows of one tile would each be right, but
  // GEGL orders their writes with its own atomics, out of the thread sanitizer's sight.
  gint tileHeight = 0;
  gint shiftY = 0;
  g_object_get(output, "tile-height", &tileHeight, "shift-y", &shiftY, nullptr);
  if (tileHeight > 0) {
    rows.bandRows = tileHeight;
    rows.bandOrigin = -shiftY;
  }
  std::optional<MapPlanes> planes;
  if (map != nullptr) {
    const GeglRectangle area{source.left, source.top, source.right - source.left, source.bottom - source.top};
    const size_t count = size_t(area.width) * size_t(area.height);
    std::vector<float> values(count);
    gegl_buffer_get(map->buffer, &area, 1.0, map->format, values.data(), GEGL_AUTO_ROWSTRIDE,
                    GEGL_ABYSS_CLAMP);
    planes = MakeMapPlanes(values, area.width, area.height, map->rule, source.left, source.top);
  }
  const DefocusMap view = planes ? planes->View() : DefocusMap{};
  if (!RenderBokehRows(rows, result, settings, FrameOfLayer(source), view).complete) {
    throw std::runtime_error("the render stopped");  // no abort query is set: cannot happen
  }
}

}  // namespace morix
