#pragma once

#include <chrono>
#include <string>

#include "tools/cli_errors.h"

namespace morix {

// How `morix render` answers Ctrl-C (SIGINT) and SIGTERM. While an instance lives, the first signal raises
// a flag, which the render's abort query and the frame loop answer by unwinding normally (exit code 128 +
// the signal, removing the temporary file on the way), and starts a grace period of kInterruptGraceMs. A
// second signal, or the end of the grace period while the program is still busy (a read or write that
// blocks, an encoder that cannot be asked to stop, a wait for the next frame's read), ends the process at
// once from the signal path: it removes the registered temporary files, says which output was not
// written, ends the report with its summary line (SetStopReport) and calls _exit. The previous handlers
// come back on destruction. One instance at a time, created on the main thread.
class InterruptHandler {
 public:
  InterruptHandler();
  ~InterruptHandler();
  InterruptHandler(const InterruptHandler&) = delete;
  InterruptHandler& operator=(const InterruptHandler&) = delete;
};

// How long the normal way out has after the first signal before the signal path ends the process.
inline constexpr int kInterruptGraceMs = 300;

// True once an interrupt has arrived. Lock-free; safe from any thread.
bool InterruptRequested();

// The exit code of a stop: 128 + the first signal that arrived (130 for Ctrl-C, 143 for SIGTERM); 130 when
// none has. Safe from any thread.
int InterruptExitCode();

// The error of a stop noticed on the normal way out: "interrupted; <output> was not written", with
// InterruptExitCode.
CliError InterruptedError(const std::string& output);

// Names the output in progress, for the message of a stop on the signal path ("interrupted; <output> was
// not written"); nullptr for none. One thread at a time (the frame pipeline calls it under its lock).
void SetOutputInProgress(const char* output);

// The writers whose temporary files the signal path knows, a slot each: the frame's output (written on the
// frame pipeline's writer thread) and the radius image (written on the thread that renders), which may be
// half-written at the same moment.
enum class TempFileSlot { Output, RadiusImage };
inline constexpr int kTempFileSlots = 2;

// Registers the path of the temporary file of `slot` that a stop on the signal path removes; nullptr when
// there is none. The path is copied (up to PATH_MAX bytes). Register a name before creating the file and
// clear it after the file is renamed or removed, so that no moment leaves a file the signal path does not
// know. One thread at a time per slot: the one that writes that slot's files.
void SetPendingTempFile(TempFileSlot slot, const char* path);

// With --report json, the summary line that a stop on the signal path writes on standard output, so that
// the report ends with one on every way out (a farm's scheduler waits only a few seconds after its SIGTERM,
// and an encoder on a loaded machine easily outlasts the grace period): `head` is the line up to its wall
// time (SummaryReportHead of the frames reported so far), renewed after each frame line; the signal path
// adds the milliseconds since `start`, the exit code and, as the error, what it says on standard error.
// nullptr: no report, and nothing on standard output (the default). The head is copied (up to 511 bytes).
// One thread at a time: the one that writes the report.
void SetStopReport(const char* head, std::chrono::steady_clock::time_point start);

// Whether a progress line is open on standard error, so that the signal path starts its message on a new
// line. Safe from any thread.
void SetProgressLineOpen(bool open);

}  // namespace morix
