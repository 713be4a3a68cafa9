#include "tools/image_files/interrupt.h"

#include <limits.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "tools/reports/frame_report.h"

namespace morix {
namespace {

// Everything the signal path reads is either a lock-free atomic or a buffer that is only rewritten while
// the atomic that guards it says "none", so the handler never sees a name half-copied on its own thread.
std::atomic<int> firstSignal{0};
std::atomic<bool> tempRegistered[kTempFileSlots]{};
std::atomic<bool> outputNamed{false};
std::atomic<bool> progressLineOpen{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "the signal handler may only touch lock-free atomics");
static_assert(kExitInterrupted == 128 + SIGINT && kExitTerminated == 128 + SIGTERM,
              "the exit codes of a stop follow the shell's 128 + signal");
static_assert(static_cast<int>(TempFileSlot::RadiusImage) + 1 == kTempFileSlots, "a buffer per slot");
char tempPaths[kTempFileSlots][PATH_MAX + 1];
char outputName[PATH_MAX + 1];

// The report's summary line on the signal path: its head, the start of the run, and the error as a JSON
// string, which escapes each byte of the output's name into at most six.
std::atomic<bool> stopReportSet{false};
std::atomic<bool> stopErrorSet{false};
constexpr size_t kStopHeadBytes = 512;
constexpr size_t kStopErrorBytes = 6 * (PATH_MAX + 64);
char stopHead[kStopHeadBytes];
int64_t stopStartNs = 0;
char stopError[kStopErrorBytes];
// The summary line is put together here, whole, so that it reaches the report in one write.
char stopLine[kStopHeadBytes + kStopErrorBytes + 64];

timer_t graceTimer{};
bool graceTimerMade = false;
struct sigaction previousInt {};
struct sigaction previousTerm {};
struct sigaction previousAlarm {};

void CopyName(char* buffer, const char* text) {
  std::strncpy(buffer, text, PATH_MAX);
  buffer[PATH_MAX] = '\0';
}

std::string StopMessage(const std::string& output) {
  return "interrupted; " + output + " was not written";
}

// Only async-signal-safe calls from here to _exit.
void WriteAll(int fd, const char* text, size_t length) {
  while (length > 0) {
    const ssize_t n = ::write(fd, text, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text += n;
    length -= size_t(n);
  }
}

void WriteError(const char* text) {
  WriteAll(STDERR_FILENO, text, std::strlen(text));
}

char* Append(char* at, const char* text) {
  const size_t length = std::strlen(text);
  std::memcpy(at, text, length);
  return at + length;
}

char* AppendNumber(char* at, uint64_t value, int minDigits = 1) {
  char digits[24];
  int count = 0;
  do {
    digits[count++] = char('0' + value % 10);
    value /= 10;
  } while (value != 0 || count < minDigits);
  while (count > 0) *at++ = digits[--count];
  return at;
}

// The summary line of the report, as the normal way out would write it for this stop: the wall time in
// milliseconds to the microsecond, the exit code, the error of the message on standard error.
void WriteStopReport() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  const int64_t ns = int64_t(now.tv_sec) * 1000000000 + now.tv_nsec - stopStartNs;
  const uint64_t us = ns > 0 ? uint64_t(ns) / 1000 : 0;
  char* at = Append(stopLine, stopHead);
  at = AppendNumber(at, us / 1000);
  *at++ = '.';
  at = AppendNumber(at, us % 1000, 3);
  at = Append(at, ",\"exit_code\":");
  at = AppendNumber(at, uint64_t(InterruptExitCode()));
  at = Append(at, ",\"error\":");
  at = Append(at, stopErrorSet.load() ? stopError : "\"interrupted\"");
  at = Append(at, "}\n");
  WriteAll(STDOUT_FILENO, stopLine, size_t(at - stopLine));
}

[[noreturn]] void EndNow() {
  // One way out: a signal that another thread takes meanwhile waits here for the _exit.
  static std::atomic<bool> ending{false};
  if (ending.exchange(true)) {
    for (;;) ::pause();
  }
  for (int slot = 0; slot < kTempFileSlots; ++slot) {
    if (tempRegistered[slot].load()) ::unlink(tempPaths[slot]);
  }
  if (progressLineOpen.load()) WriteError("\n");
  WriteError("morix: interrupted");
  if (outputNamed.load()) {
    WriteError("; ");
    WriteError(outputName);
    WriteError(" was not written");
  }
  WriteError("\n");
  if (stopReportSet.load()) WriteStopReport();
  ::_exit(InterruptExitCode());
}

extern "C" void OnStopSignal(int signal) {
  int none = 0;
  if (!firstSignal.compare_exchange_strong(none, signal)) EndNow();
  if (graceTimerMade) {
    itimerspec grace{};
    grace.it_value.tv_sec = kInterruptGraceMs / 1000;
    grace.it_value.tv_nsec = long(kInterruptGraceMs % 1000) * 1000000L;
    if (::timer_settime(graceTimer, 0, &grace, nullptr) != 0) EndNow();
  }
}

extern "C" void OnGraceOver(int) {
  EndNow();
}

void Install(int signal, void (*handler)(int), struct sigaction* previous) {
  struct sigaction action {};
  action.sa_handler = handler;
  // Reads and writes resume after the first signal rather than failing with EINTR: a stop must not be
  // reported as a broken file, and the grace timer ends whatever still blocks.
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaddset(&action.sa_mask, SIGINT);
  sigaddset(&action.sa_mask, SIGTERM);
  sigaddset(&action.sa_mask, SIGALRM);
  sigaction(signal, &action, previous);
}

}  // namespace

InterruptHandler::InterruptHandler() {
  firstSignal.store(0);
  sigevent event{};
  event.sigev_notify = SIGEV_SIGNAL;
  event.sigev_signo = SIGALRM;
  graceTimerMade = ::timer_create(CLOCK_MONOTONIC, &event, &graceTimer) == 0;
  Install(SIGALRM, OnGraceOver, &previousAlarm);
  Install(SIGINT, OnStopSignal, &previousInt);
  Install(SIGTERM, OnStopSignal, &previousTerm);
}

InterruptHandler::~InterruptHandler() {
  sigaction(SIGINT, &previousInt, nullptr);
  sigaction(SIGTERM, &previousTerm, nullptr);
  if (graceTimerMade) ::timer_delete(graceTimer);
  graceTimerMade = false;
  sigaction(SIGALRM, &previousAlarm, nullptr);
}

bool InterruptRequested() {
  return firstSignal.load() != 0;
}

int InterruptExitCode() {
  const int signal = firstSignal.load();
  return 128 + (signal != 0 ? signal : SIGINT);
}

CliError InterruptedError(const std::string& output) {
  return CliError(InterruptExitCode(), StopMessage(output));
}

void SetOutputInProgress(const char* output) {
  outputNamed.store(false);
  stopErrorSet.store(false);
  if (output == nullptr) return;
  CopyName(outputName, output);
  outputNamed.store(true);
  // As the message on standard error names it, cut short like it where the name is that long.
  const std::string error = JsonString(StopMessage(outputName));
  if (error.size() < kStopErrorBytes) {
    std::memcpy(stopError, error.c_str(), error.size() + 1);
    stopErrorSet.store(true);
  }
}

void SetStopReport(const char* head, std::chrono::steady_clock::time_point start) {
  stopReportSet.store(false);
  if (head == nullptr) return;
  std::strncpy(stopHead, head, kStopHeadBytes - 1);
  stopHead[kStopHeadBytes - 1] = '\0';
  // The signal path reads the same clock: steady_clock is CLOCK_MONOTONIC here.
  stopStartNs = std::chrono::duration_cast<std::chrono::nanoseconds>(start.time_since_epoch()).count();
  stopReportSet.store(true);
}

void SetPendingTempFile(TempFileSlot slot, const char* path) {
  const int index = static_cast<int>(slot);
  tempRegistered[index].store(false);
  if (path == nullptr) return;
  CopyName(tempPaths[index], path);
  tempRegistered[index].store(true);
}

void SetProgressLineOpen(bool open) {
  progressLineOpen.store(open);
}

}  // namespace morix
