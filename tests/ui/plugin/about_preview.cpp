// Opens the plug-in's About dialog over a stand-in host window and keeps it open long enough for a
// screenshot: writes "x y width height" of the dialog to MARKER once it is painted, then waits until
// MARKER.done exists (or 20 seconds pass) and closes it.
// Usage: about_preview MARKER

#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/ui/windows/dialog_driver.h"
#include "tests/host/test_host/test_host.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: about_preview MARKER\n");
    return 2;
  }
  const std::string marker = argv[1];
  const std::string done = marker + ".done";
  const HWND mainWindow = CreateWindowExW(0, L"Static", L"", WS_POPUP | WS_VISIBLE | SS_GRAYRECT, 80, 60,
                                          1200, 800, nullptr, nullptr, nullptr, nullptr);
  morix::testhost::TestHost host(MORIX_PLUGIN_PATH);
  host.mainWindow = mainWindow;

  HWND dialog = nullptr;
  DWORD shownAt = 0;
  const morix::testui::DialogDriver driver(
      {[&] {
         dialog = morix::testui::FindThreadDialog(L"About");
         return dialog != nullptr;
       },
       [&] {
         // Half a second for the first paint to reach the screen.
         if (shownAt == 0) shownAt = GetTickCount();
         if (GetTickCount() - shownAt < 500) return false;
         RECT rect{};
         GetWindowRect(dialog, &rect);
         if (FILE* file = std::fopen(marker.c_str(), "w"); file != nullptr) {
           std::fprintf(file, "%ld %ld %ld %ld\n", rect.left, rect.top, rect.right - rect.left,
                        rect.bottom - rect.top);
           std::fclose(file);
         }
         shownAt = GetTickCount();
         return true;
       },
       [&] {
         if (!std::filesystem::exists(done) && GetTickCount() - shownAt < 20000) return false;
         PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
         return true;
       }},
      60000);
  const auto result = host.Send(PF_Cmd_ABOUT);
  DestroyWindow(mainWindow);
  std::remove(done.c_str());
  return result.err == PF_Err_NONE && driver.Finished() ? 0 : 1;
}
