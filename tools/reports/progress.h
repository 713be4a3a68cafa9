#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/api/defocus_map.h"
#include "engine/api/image_types.h"
#include "engine/api/render_settings.h"
#include "tools/image_files/interrupt.h"

namespace morix {

// How many times RenderBokeh asks its abort query for one frame on the CPU: once before and once after the
// work for a copy or a highlight-only render; for the full effect also before the prefilter, before each
// pre-blurred plane, before every block of 128 gather rows, before each post-blur and at the end of the
// passes; with a depth-of-field map (`map` not null), the map render's own steps. Progress within a frame
// counts the queries against this estimate.
int32_t ExpectedAbortChecks(const BokehSettings& settings, const SourceFrame& frame,
                            const DefocusMap* map = nullptr);

// The progress line on a terminal: "morix: [2/10] out.0002.exr  45%", rewritten in place. Disabled, it
// prints nothing. Used from the rendering thread only.
class ProgressDisplay {
 public:
  ProgressDisplay(std::FILE* stream, bool enabled, int32_t frameCount);
  ~ProgressDisplay();  // ends the line if one is showing
  ProgressDisplay(const ProgressDisplay&) = delete;
  ProgressDisplay& operator=(const ProgressDisplay&) = delete;

  void BeginFrame(int32_t frameIndex, const std::string& label, int32_t expectedChecks);
  void Step();      // one abort query has passed; never shows 100 % before EndFrame
  void EndFrame();  // the frame is rendered (its write goes on behind the next frame's render)
  // Prints `line` and a newline on a line of its own, ending the progress line first if one is showing;
  // printed whether or not the display is enabled.
  void Note(const std::string& line);

 private:
  void Show(int32_t percent);

  std::FILE* stream_;
  bool enabled_;
  int32_t frameCount_;
  int32_t frameIndex_ = 0;
  std::string label_;
  int32_t expected_ = 1;
  int32_t checks_ = 0;
  int32_t shownPercent_ = -1;
  bool lineOpen_ = false;
};

// The abort query that the CLI hands to RenderBokeh; `display` is a ProgressDisplay. Advances the display
// and answers true once an interrupt has arrived (see interrupt.h).
bool RenderAbortCheck(void* display);

}  // namespace morix
