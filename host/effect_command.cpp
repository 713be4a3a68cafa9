// The command entry's body: sends each command to its handler and is the one place where failures become
// host error codes.

#include "host/effect_command.h"

#include <cstdio>
#include <exception>
#include <new>

#include "engine/api/gpu_backend.h"
#include "engine/runtime/large_buffer.h"
#include "host/global_setup.h"
#include "host/host_error.h"
#include "host/legacy_render.h"
#include "host/param_visibility.h"
#include "host/params_setup.h"
#include "host/plugin_identity.h"
#include "host/smart_render.h"

namespace morix {
namespace {

PF_Err Dispatch(const UiCommands& ui, PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data,
                PF_ParamDef* params[], PF_LayerDef* output, void* extra) {
  switch (cmd) {
    case PF_Cmd_ABOUT:
    case PF_Cmd_DO_DIALOG:
      return ui.showAbout(in_data, out_data);
    case PF_Cmd_GLOBAL_SETUP:
      return GlobalSetup(in_data, out_data);
    case PF_Cmd_GLOBAL_SETDOWN:
      releaseGpuContext();
      // The frame buffers kept for the next render have no next render to serve.
      ReleaseKeptLargeBlocks();
      return PF_Err_NONE;
    case PF_Cmd_PARAMS_SETUP:
      return SetupParams(in_data, out_data);
    case PF_Cmd_FRAME_SETUP:
      return FrameSetup(in_data, out_data, params);
    case PF_Cmd_RENDER:
      return LegacyRender(in_data, params, output);
    case PF_Cmd_USER_CHANGED_PARAM:
    case PF_Cmd_UPDATE_PARAMS_UI:
      return UpdateParamVisibility(in_data, params);
    case PF_Cmd_EVENT:
      return ui.headerEvent(in_data, static_cast<PF_EventExtra*>(extra));
    case PF_Cmd_SMART_PRE_RENDER:
      return SmartPreRender(in_data, static_cast<PF_PreRenderExtra*>(extra));
    case PF_Cmd_SMART_RENDER:
      return SmartRender(in_data, static_cast<PF_SmartRenderExtra*>(extra));
    default:
      return PF_Err_NONE;
  }
}

// Shows `message` to the user through the host: prefixed with the effect's name and cut to the message
// field's size, NUL included.
void ReportError(PF_OutData* out_data, const char* message) {
  if (out_data == nullptr) return;
  std::snprintf(out_data->return_msg, sizeof out_data->return_msg, "%s: %s", kEffectName,
                message != nullptr ? message : "");
  out_data->out_flags |= PF_OutFlag_DISPLAY_ERROR_MESSAGE;
}

}  // namespace

PF_Err RunEffectCommand(const UiCommands& ui, PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data,
                        PF_ParamDef* params[], PF_LayerDef* output, void* extra) {
  try {
    return Dispatch(ui, cmd, in_data, out_data, params, output, extra);
  } catch (const HostError& error) {
    return error.code;
  } catch (const std::bad_alloc&) {
    return PF_Err_OUT_OF_MEMORY;
  } catch (const std::exception& e) {
    ReportError(out_data, e.what());
    return PF_Err_INTERNAL_STRUCT_DAMAGED;
  } catch (...) {
    return PF_Err_INTERNAL_STRUCT_DAMAGED;
  }
}

}  // namespace morix
