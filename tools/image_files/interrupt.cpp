#include "tools/image_files/interrupt.h"

#include <limits.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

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

timer_t graceTimer{};
bool graceTimerMade = false;
struct sigaction previousInt {};
struct sigaction previousTerm {};
struct sigaction previousAlarm {};

void CopyName(char* buffer, const char* text) {
  std::strncpy(buffer, text, PATH_MAX);
  buffer[PATH_MAX] = '\0';
}

// Only async-signal-safe calls from here to _exit.
void WriteError(const char* text) {
  size_t length = std::strlen(text);
  while (length > 0) {
    const ssize_t n = ::write(STDERR_FILENO, text, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text += n;
    length -= size_t(n);
  }
}

[[noreturn]] void EndNow() {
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
  return CliError(InterruptExitCode(), "interrupted; " + output + " was not written");
}

void SetOutputInProgress(const char* output) {
  outputNamed.store(false);
  if (output == nullptr) return;
  CopyName(outputName, output);
  outputNamed.store(true);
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
