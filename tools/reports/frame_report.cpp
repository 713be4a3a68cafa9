/*
 * Builds the report's JSON lines by joining strings. Free text goes through JsonString and
 * durations through Milliseconds, so escaping and number format are each settled in one place.
 * SummaryReportLine extends SummaryReportHead, which keeps the counts and key order the same for a
 * line completed from the head alone.
 */
#include "tools/reports/frame_report.h"

#include <cmath>
#include <cstdio>

namespace morix {
namespace {

// The length of the valid UTF-8 sequence at the start of `text`, or 0: no overlong forms, no surrogates,
// nothing above U+10FFFF.
size_t Utf8Length(std::string_view text) {
  const auto byte = [&text](size_t i) { return static_cast<unsigned char>(text[i]); };
  // `text` must not be empty: its first byte is read before any length check.
  const unsigned char lead = byte(0);
  size_t length = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // the range of the second byte
  if (lead < 0x80) return 1;
  // 0x80 to 0xBF only continue a sequence, and 0xC0 and 0xC1 could only start overlong forms of
  // ASCII, so all of these end in the 0 below.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // After 0xE0 a second byte below 0xA0 would be overlong; after 0xED one above 0x9F would write
    // a surrogate.
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  // The size test comes first, so a sequence cut off by the end of the text is never read past it.
  if (text.size() < length || byte(1) < lo || byte(1) > hi) return 0;
  for (size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return length;
}

// Milliseconds with a microsecond's precision; a duration is never negative or infinite.
std::string Milliseconds(double ms) {
  char text[32];
  // JSON has no NaN or infinity, so these, like negative values, are written as 0.000.
  std::snprintf(text, sizeof text, "%.3f", std::isfinite(ms) && ms > 0.0 ? ms : 0.0);
  return text;
}

}  // namespace

std::string JsonString(std::string_view text) {
  std::string json = "\"";
  // No step in the loop header: each branch advances `i` by the bytes it consumed.
  for (size_t i = 0; i < text.size();) {
    const char c = text[i];
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      json += '\\';
      json += c;
      ++i;
    } else if (u < 0x20 || u == 0x7F) {
      static const char* const kShort[] = {"\\b", "\\t", "\\n", nullptr, "\\f", "\\r"};
      if (u >= 8 && u <= 13 && kShort[u - 8] != nullptr) {
        json += kShort[u - 8];
      } else {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
        json += escaped;
      }
      ++i;
    } else if (const size_t length = Utf8Length(text.substr(i))) {
      json.append(text.substr(i, length));
      i += length;
    } else {
      // Only one byte is passed over, so text after a broken sequence survives: E2 82 41 gives two
      // U+FFFD and then "A".
      json += "\\ufffd";
      ++i;
    }
  }
  return json + "\"";
}

const char* StatusName(FrameOutcome::Status status) {
  switch (status) {
    case FrameOutcome::Status::Rendered:
      return "rendered";
    case FrameOutcome::Status::SkippedExisting:
      return "skipped_existing";
    case FrameOutcome::Status::SkippedMissing:
      return "skipped_missing";
  }
  // Reached only by a value outside the enumeration.
  return "rendered";
}

std::string FrameReportLine(const FrameOutcome& outcome) {
  // "reason" is left out when empty, whereas "backend" is always present and null when empty.
  return std::string("{\"type\":\"frame\",\"index\":") + std::to_string(outcome.index) +
         ",\"frame\":" + std::to_string(outcome.frame) + ",\"input\":" + JsonString(outcome.input) +
         ",\"output\":" + JsonString(outcome.output) + ",\"status\":\"" + StatusName(outcome.status) + "\"" +
         (outcome.reason.empty() ? std::string() : ",\"reason\":" + JsonString(outcome.reason)) +
         ",\"read_ms\":" + Milliseconds(outcome.readMs) + ",\"render_ms\":" + Milliseconds(outcome.renderMs) +
         ",\"write_ms\":" + Milliseconds(outcome.writeMs) +
         ",\"backend\":" + (outcome.backend.empty() ? std::string("null") : JsonString(outcome.backend)) +
         ",\"settings\":" + JsonString(outcome.settings) + "}";
}

void CountOutcome(ReportSummary& summary, const FrameOutcome& outcome) {
  // `frames` is not touched here: it holds the planned count, not a sum of these three.
  switch (outcome.status) {
    case FrameOutcome::Status::Rendered:
      ++summary.rendered;
      break;
    case FrameOutcome::Status::SkippedExisting:
      ++summary.skippedExisting;
      break;
    case FrameOutcome::Status::SkippedMissing:
      ++summary.skippedMissing;
      break;
  }
}

std::string SummaryReportHead(const ReportSummary& summary) {
  return "{\"type\":\"summary\",\"frames\":" + std::to_string(summary.frames) +
         ",\"rendered\":" + std::to_string(summary.rendered) +
         ",\"skipped_existing\":" + std::to_string(summary.skippedExisting) +
         ",\"skipped_missing\":" + std::to_string(summary.skippedMissing) + ",\"milliseconds\":";
}

std::string SummaryReportLine(const ReportSummary& summary) {
  // The exit code decides, not the text: with 0 a message is ignored, otherwise an empty one is
  // written as "".
  return SummaryReportHead(summary) + Milliseconds(summary.milliseconds) +
         ",\"exit_code\":" + std::to_string(summary.exitCode) +
         ",\"error\":" + (summary.exitCode == 0 ? std::string("null") : JsonString(summary.error)) + "}";
}

}  // namespace morix
