// PF_Cmd_ABOUT, PF_Cmd_DO_DIALOG and a click on the banner: the About dialog, modal to the host's main
// window, or the About text where no dialog can be shown.

#include "ui/show_about.h"

#include <windows.h>

#include "host/api/suite_ids.h"
#include "host/scoped_suite.h"
#include "ui/about_colors.h"
#include "ui/about_dialog.h"
#include "ui/about_text.h"
#include "ui/own_module.h"
#include "ui/win_handles.h"

namespace morix {

namespace {

using OptionalAppSuite = ScopedSuite<AppSuite>;

PF_Err WriteAboutTextTo(PF_OutData* out_data) {
  if (out_data != nullptr) WriteAboutText(out_data->return_msg, sizeof out_data->return_msg);
  return PF_Err_NONE;
}

bool IsRenderEngine(const OptionalAppSuite& app) {
  if (!app || app->PF_IsRenderEngine == nullptr) return false;
  PF_Boolean renderEngine = false;
  return app->PF_IsRenderEngine(&renderEngine) == PF_Err_NONE && renderEngine;
}

// The host's main window, or null when the host offers none or hands back something that is no window.
HWND HostMainWindow(const PF_InData* in_data) {
  if (in_data == nullptr || in_data->utils == nullptr || in_data->utils->get_platform_data == nullptr) {
    return nullptr;
  }
  HWND window = nullptr;
  if (in_data->utils->get_platform_data(in_data->effect_ref, PF_PlatData_MAIN_WND, &window) != PF_Err_NONE) {
    return nullptr;
  }
  return window != nullptr && IsWindow(window) ? window : nullptr;
}

COLORREF HostColor(const OptionalAppSuite& app, PF_App_ColorType which, COLORREF fallback) {
  if (!app || app->PF_AppGetColor == nullptr) return fallback;
  PF_App_Color color{};
  if (app->PF_AppGetColor(which, &color) != PF_Err_NONE) return fallback;
  return ColorRefFromHost(color.red, color.green, color.blue);
}

}  // namespace

PF_Err ShowAbout(const PF_InData* in_data, PF_OutData* out_data) {
  // Released last, after the dialog and its brush and font are gone.
  const auto app = OptionalAppSuite::TryAcquire(in_data != nullptr ? in_data->pica_basicP : nullptr);
  if (IsRenderEngine(app)) return WriteAboutTextTo(out_data);
  const HWND mainWindow = HostMainWindow(in_data);
  if (mainWindow == nullptr) return WriteAboutTextTo(out_data);
  const HMODULE module = OwnModule();
  if (module == nullptr) return WriteAboutTextTo(out_data);

  AboutDialogState state;
  state.background = HostColor(app, PF_App_Color_PANEL_BACKGROUND, kFallbackBackground);
  state.text = HostColor(app, PF_App_Color_TEXT, kFallbackText);
  const GdiObject brush(CreateSolidBrush(state.background));
  if (!brush) return PF_Err_OUT_OF_MEMORY;
  state.backgroundBrush = static_cast<HBRUSH>(brush.Get());

  const INT_PTR result = DialogBoxParamW(module, MAKEINTRESOURCEW(kAboutDialogId), mainWindow,
                                         AboutDialogProc, reinterpret_cast<LPARAM>(&state));
  // Deleted before the brush, which was made first.
  const GdiObject titleFont(state.titleFont);
  if (result == -1) WriteAboutTextTo(out_data);
  return PF_Err_NONE;
}

}  // namespace morix
