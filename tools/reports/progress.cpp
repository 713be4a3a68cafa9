/*
 * Turns a render's abort queries into a percentage on one terminal line. BeginFrame sets the
 * estimate, each RenderAbortCheck counts one Step against it, and Show redraws the line and marks
 * it open, here and through SetProgressLineOpen.
 */
#include "tools/reports/progress.h"

#include "engine/api/render_bokeh.h"

namespace morix {

int32_t ExpectedAbortChecks(const BokehSettings& settings, const SourceFrame& frame, const DefocusMap* map) {
  return AbortQueriesOfRender(settings, frame, map != nullptr ? *map : DefocusMap{});
}

ProgressDisplay::ProgressDisplay(std::FILE* stream, bool enabled, int32_t frameCount)
    : stream_(stream), enabled_(enabled), frameCount_(frameCount) {}

ProgressDisplay::~ProgressDisplay() {
  if (!lineOpen_) return;
  std::fputc('\n', stream_);
  SetProgressLineOpen(false);
}

void ProgressDisplay::BeginFrame(int32_t frameIndex, const std::string& label, int32_t expectedChecks) {
  frameIndex_ = frameIndex;
  label_ = label;
  // At least 1, since Step divides by it.
  expected_ = expectedChecks > 0 ? expectedChecks : 1;
  checks_ = 0;
  // Matches no percentage, so the new frame's 0 is drawn.
  shownPercent_ = -1;
  Show(0);
}

void ProgressDisplay::Step() {
  ++checks_;
  // The product is 64-bit because a large count times 100 could overflow int32_t. 37 checks of 80
  // give 46.
  const int32_t percent = static_cast<int32_t>(int64_t{checks_} * 100 / expected_);
  Show(percent < 99 ? percent : 99);
}

void ProgressDisplay::EndFrame() {
  Show(100);
}

void ProgressDisplay::Note(const std::string& line) {
  // `shownPercent_` stays, so the progress line returns only when the percentage next changes.
  if (lineOpen_) {
    std::fputc('\n', stream_);
    lineOpen_ = false;
    SetProgressLineOpen(false);
  }
  std::fprintf(stream_, "%s\n", line.c_str());
  std::fflush(stream_);
}

void ProgressDisplay::Show(int32_t percent) {
  // Many steps leave the percentage as it was; these cost no write or flush.
  if (!enabled_ || percent == shownPercent_) return;
  shownPercent_ = percent;
  // "\x1b[K" clears what a longer previous line left on the right.
  if (frameCount_ > 1) {
    std::fprintf(stream_, "\rmorix: [%d/%d] %s %3d%%\x1b[K", frameIndex_ + 1, frameCount_, label_.c_str(),
                 percent);
  } else {
    std::fprintf(stream_, "\rmorix: %s %3d%%\x1b[K", label_.c_str(), percent);
  }
  std::fflush(stream_);
  lineOpen_ = true;
  SetProgressLineOpen(true);
}

bool RenderAbortCheck(void* display) {
  static_cast<ProgressDisplay*>(display)->Step();
  return InterruptRequested();
}

}  // namespace morix
