#pragma once

// Drives modal windows from inside their own message loop: a thread timer runs the test's steps one after
// the other while DialogBoxParamW or MessageBoxW blocks the test's thread. Steps act by posting messages,
// as a user's keys and clicks arrive, so that a nested modal loop (an information box) can be driven too.

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace morix::testui {

// One step: returns true when it is done, false to be asked again at the next tick.
using DriverStep = std::function<bool()>;

// What a driven dialog ended with when the driver had to force it closed.
inline constexpr INT_PTR kDriverTimedOut = 0x7A11;

// Runs `steps` on the calling thread's message loops, one tick every 15 ms, from construction to
// destruction. When they have not all finished after `timeoutMs`, every dialog of the thread is ended with
// kDriverTimedOut, message boxes included, so that the test fails instead of hanging.
// One driver per thread at a time.
class DialogDriver {
 public:
  explicit DialogDriver(std::vector<DriverStep> steps, DWORD timeoutMs = 15000);
  ~DialogDriver();
  DialogDriver(const DialogDriver&) = delete;
  DialogDriver& operator=(const DialogDriver&) = delete;

  bool Finished() const { return next_ >= steps_.size(); }
  bool TimedOut() const { return timedOut_; }
  // How many steps completed.
  size_t StepsDone() const { return next_; }

 private:
  static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD);
  void RunSteps();

  std::vector<DriverStep> steps_;
  size_t next_ = 0;
  DWORD started_;
  DWORD timeoutMs_;
  bool timedOut_ = false;
  bool running_ = false;
  UINT_PTR timer_;
};

// A visible top-level dialog of the calling thread (class "#32770") with this caption, or null.
HWND FindThreadDialog(const std::wstring& caption);
// The text of a window (a control or a caption).
std::wstring WindowText(HWND window);
// The texts of a window's static children joined by '\n' (a message box's text lives in one of them).
std::wstring StaticTexts(HWND window);

// Posts a key press (down and up) to `window` as the keyboard would send it to the focused control.
void PostKey(HWND window, UINT virtualKey);

}  // namespace morix::testui
