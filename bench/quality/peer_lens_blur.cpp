/*
 * Runs GEGL's lens blur over a picture held in memory. The session object brackets the library's
 * lifetime and fixes its configuration. A render copies picture and blur map into GEGL buffers,
 * links them into a small graph, pulls the result out at the input's size and drops the alpha
 * again.
 */
#include "bench/quality/peer_lens_blur.h"

#include <gegl.h>

#include <stdexcept>
#include <vector>

namespace morix::quality {

GeglSession::GeglSession(int threads) {
  gegl_init(nullptr, nullptr);
  // The configuration is global to the process, so it holds for every render during the session.
  g_object_set(gegl_config(), "threads", threads, "use-opencl", FALSE, nullptr);
}

GeglSession::~GeglSession() {
  gegl_exit();
}

RgbImage RenderPeerLensBlur(const RgbImage& image, const Plane& share, float radius) {
  if (!gegl_has_operation("gegl:lens-blur")) throw std::runtime_error("this GEGL has no gegl:lens-blur");
  const GeglRectangle rect = {0, 0, image.width, image.height};
  std::vector<float> rgba(image.Pixels() * 4);
  for (size_t i = 0; i < image.Pixels(); ++i) {
    for (size_t c = 0; c < 3; ++c) rgba[i * 4 + c] = image.rgb[i * 3 + c];
    // Full alpha everywhere makes the picture opaque to the blur.
    rgba[i * 4 + 3] = 1.0f;
  }
  GeglBuffer* input = gegl_buffer_new(&rect, babl_format("RGBA float"));
  gegl_buffer_set(input, &rect, 0, babl_format("RGBA float"), rgba.data(), GEGL_AUTO_ROWSTRIDE);
  GeglBuffer* map = gegl_buffer_new(&rect, babl_format("Y float"));
  // Reads image.width x image.height floats from `share`, which must therefore have the picture's
  // size.
  gegl_buffer_set(map, &rect, 0, babl_format("Y float"), share.values.data(), GEGL_AUTO_ROWSTRIDE);

  GeglNode* graph = gegl_node_new();
  GeglNode* source = gegl_node_new_child(graph, "operation", "gegl:buffer-source", "buffer", input, nullptr);
  GeglNode* mapSource = gegl_node_new_child(graph, "operation", "gegl:buffer-source", "buffer", map, nullptr);
  GeglNode* blur =
      gegl_node_new_child(graph, "operation", "gegl:lens-blur", "radius", static_cast<double>(radius), "clip",
                          TRUE, "linear-mask", TRUE, nullptr);
  gegl_node_link(source, blur);
  gegl_node_connect_to(mapSource, "output", blur, "aux");
  // The blit runs the graph and overwrites `rgba`, whose input pixels already sit in a GEGL
  // buffer.
  gegl_node_blit(blur, 1.0, &rect, babl_format("RGBA float"), rgba.data(), GEGL_AUTO_ROWSTRIDE,
                 GEGL_BLIT_DEFAULT);
  // The graph goes first because its source nodes refer to the buffers.
  g_object_unref(graph);
  g_object_unref(map);
  g_object_unref(input);

  RgbImage out{image.width, image.height, std::vector<float>(image.Pixels() * 3)};
  for (size_t i = 0; i < image.Pixels(); ++i) {
    for (size_t c = 0; c < 3; ++c) out.rgb[i * 3 + c] = rgba[i * 4 + c];
  }
  return out;
}

}  // namespace morix::quality
