/*
 * Runs a list of test steps from a thread timer while a modal loop blocks the test itself.
 * Creating a driver publishes it in a thread-local pointer and starts the timer; a tick finds it
 * there and advances through the steps until one is not done or the time limit passes. The window
 * helpers pass their search state through the LPARAM of Win32 enumeration callbacks.
 */
#include "tests/ui/windows/dialog_driver.h"

namespace morix::testui {
namespace {

// A timer procedure gets no user pointer, so Tick finds its driver here. The timer fires on the
// thread that set it, hence one pointer per thread.
thread_local DialogDriver* activeDriver = nullptr;

struct DialogSearch {
  std::wstring caption;
  HWND found = nullptr;
};

bool IsDialogClass(HWND window) {
  wchar_t name[16] = L"";
  GetClassNameW(window, name, 16);
  return std::wstring(name) == L"#32770";
}

BOOL CALLBACK MatchDialog(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<DialogSearch*>(param);
  if (IsWindowVisible(window) && IsDialogClass(window) && WindowText(window) == search->caption) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

BOOL CALLBACK EndEveryDialog(HWND window, LPARAM) {
  if (IsDialogClass(window)) EndDialog(window, kDriverTimedOut);
  return TRUE;
}

BOOL CALLBACK CollectStatic(HWND window, LPARAM param) {
  wchar_t name[16] = L"";
  GetClassNameW(window, name, 16);
  if (_wcsicmp(name, L"Static") == 0) {
    auto* texts = reinterpret_cast<std::wstring*>(param);
    const std::wstring text = WindowText(window);
    if (!text.empty()) *texts += (texts->empty() ? L"" : L"\n") + text;
  }
  return TRUE;
}

}  // namespace

DialogDriver::DialogDriver(std::vector<DriverStep> steps, DWORD timeoutMs)
    : steps_(std::move(steps)), started_(GetTickCount()), timeoutMs_(timeoutMs) {
  activeDriver = this;
  timer_ = SetTimer(nullptr, 0, 15, &DialogDriver::Tick);
}

DialogDriver::~DialogDriver() {
  KillTimer(nullptr, timer_);
  activeDriver = nullptr;
}

void CALLBACK DialogDriver::Tick(HWND, UINT, UINT_PTR, DWORD) {
  if (activeDriver != nullptr) activeDriver->RunSteps();
}

void DialogDriver::RunSteps() {
  // A step that pumps messages itself must not see the next tick run the steps again.
  if (running_) return;
  running_ = true;
  // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is 32 ms.
  if (!Finished() && GetTickCount() - started_ > timeoutMs_) {
    timedOut_ = true;
    EnumThreadWindows(GetCurrentThreadId(), EndEveryDialog, 0);
  } else {
    while (!Finished() && steps_[next_]()) ++next_;
  }
  running_ = false;
}

HWND FindThreadDialog(const std::wstring& caption) {
  DialogSearch search{caption};
  EnumThreadWindows(GetCurrentThreadId(), MatchDialog, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

std::wstring WindowText(HWND window) {
  wchar_t text[512] = L"";
  GetWindowTextW(window, text, 512);
  return text;
}

std::wstring StaticTexts(HWND window) {
  std::wstring texts;
  EnumChildWindows(window, CollectStatic, reinterpret_cast<LPARAM>(&texts));
  return texts;
}

void PostKey(HWND window, UINT virtualKey) {
  const UINT scan = MapVirtualKeyW(virtualKey, MAPVK_VK_TO_VSC);
  PostMessageW(window, WM_KEYDOWN, virtualKey, 1 | (static_cast<LPARAM>(scan) << 16));
  // Bits 30 and 31 say that the key was down and is now being released, as in a real WM_KEYUP.
  PostMessageW(window, WM_KEYUP, virtualKey, 1 | (static_cast<LPARAM>(scan) << 16) | (3u << 30));
}

}  // namespace morix::testui
