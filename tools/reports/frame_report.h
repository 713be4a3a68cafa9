#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tools/reports/frame_outcome.h"

namespace morix {

// `morix render --report json`: one JSON object per line on standard output, a frame line per frame in plan
// order and one summary line at the end, for farm managers to parse. docs/report.schema.json describes
// both lines; the human progress stays on standard error.

// `text` as a JSON string, quotes included. Quotes, backslashes and control characters are escaped; valid
// UTF-8 passes through; each byte that is not part of valid UTF-8 (file names on Linux are bytes) becomes
// U+FFFD, so the line always parses, at the cost of such a name not being the file's exact name. Pure.
std::string JsonString(std::string_view text);

// "rendered", "skipped_existing" or "skipped_missing". Pure.
const char* StatusName(FrameOutcome::Status status);

// The frame line of `outcome`, without the newline. Pure.
std::string FrameReportLine(const FrameOutcome& outcome);

// The totals of a run, for its summary line.
struct ReportSummary {
  size_t frames = 0;  // planned
  size_t rendered = 0;
  size_t skippedExisting = 0;
  size_t skippedMissing = 0;
  double milliseconds = 0.0;  // wall time of the whole run
  int exitCode = 0;
  std::string error;  // the failure's message when exitCode is not 0
};

// Counts `outcome` into the totals.
void CountOutcome(ReportSummary& summary, const FrameOutcome& outcome);

// The summary line, without the newline. Pure.
std::string SummaryReportLine(const ReportSummary& summary);

// The summary line up to its wall time, ending in "\"milliseconds\":": the counts, which a stop on the
// signal path completes with the wall time, the exit code and the error (SetStopReport). Pure.
std::string SummaryReportHead(const ReportSummary& summary);

}  // namespace morix
