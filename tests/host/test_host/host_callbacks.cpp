/*
 * Plays the host in front of a loaded plug-in: plain functions with the signatures the plug-in
 * expects, gathered into records of function pointers that TestHost passes along with its
 * commands. A call usually turns its arguments into a line of text, hands that to
 * TestHost::RecordAndFault, and does its work or fills its out-parameters only if no fault comes
 * back. Calls that give something back differ: they update the host's bookkeeping even when a
 * fault is set up. Callbacks with an effect_ref find their command through Ctx; suite functions
 * without one use the single active TestHost. The log text is also the key for faults, so changing
 * its format changes what tests must match.
 */
#include "tests/host/test_host/host_callbacks.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/api/param_name.h"

namespace morix::testhost {
namespace {

// The suite was not found (any non-zero code will do; the plug-in passes none of them on).
constexpr SPErr kSuiteNotFound = 0x53214664;
// A handle the host does not know.
constexpr PF_Err kBadHandle = PF_Err_INTERNAL_STRUCT_DAMAGED;

// The effect_ref is the address of the CallContext that TestHost::MakeInData put into the in-data,
// so a cast brings it back. It must still point at a live context, because the host is read
// through it before the comparison. A ref that belongs to a command other than the one running on
// this thread is noted as a violation, but the call goes on with it.
CallContext& Ctx(PF_ProgPtr effect_ref) {
  auto* ctx = reinterpret_cast<CallContext*>(effect_ref);
  if (ctx->host->CurrentContext() != ctx) ctx->host->Violation("effect_ref used outside its own command");
  return *ctx;
}

// For suite functions, whose signatures carry no effect_ref. A TestHost must exist while the
// plug-in calls them, since the pointer is dereferenced without a check.
TestHost& Host() {
  return *TestHost::Active();
}

// Order is left, top, right, bottom, so a 100 by 50 rectangle at the origin reads "0,0,100,50".
std::string Rect(const PF_LRect& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom);
}

// %g drops trailing zeros and keeps six significant digits, so 1.0f reads "1" and 0.1f reads "0.1"
// rather than its longer exact value. That keeps the logged text easy to match.
std::string Number(float v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", static_cast<double>(v));
  return text;
}

// A record as the host hands it out: the functions given, every other member null. (The vendor's records
// hold many more members than the plug-in uses.)
template <typename Record, typename Fill>
Record Filled(Fill fill) {
  Record record{};
  fill(record);
  return record;
}

// ---- interact and utility callbacks --------------------------------------------------------------------

PF_Err AddParam(PF_ProgPtr effect_ref, PF_ParamIndex index, PF_ParamDefPtr def) {
  CallContext& ctx = Ctx(effect_ref);
  const PF_Err err =
      ctx.host->RecordAndFault("add_param(" + std::to_string(index) + "," + ParamName(*def) + ")");
  // The host appends the definition and uses the index only in the log, so parameters are numbered
  // from 1 in the order of the calls. A faulted call stores nothing.
  if (err == PF_Err_NONE) ctx.host->StoreDeclaredParam(*def);
  return err;
}

PF_Err CheckoutParam(PF_ProgPtr effect_ref, PF_ParamIndex index, A_long what_time, A_long time_step,
                     A_u_long time_scale, PF_ParamDef* param) {
  CallContext& ctx = Ctx(effect_ref);
  const PF_Err err = ctx.host->RecordAndFault("checkout_param(" + std::to_string(index) + ")");
  // Leaving here keeps the out-record and the checkout count untouched, so the plug-in owes no
  // check-in after a faulted checkout.
  if (err != PF_Err_NONE) return err;
  return ctx.host->CheckOutParam(ctx, index, param, {what_time, time_step, time_scale})
             ? PF_Err_NONE
             : PF_Err_INTERNAL_STRUCT_DAMAGED;
}

PF_Err CheckinParam(PF_ProgPtr effect_ref, PF_ParamDef* param) {
  CallContext& ctx = Ctx(effect_ref);
  // This runs before the recording because the index in the log text is found from the record
  // itself. It also means that a fault set up for the check-in still leaves the parameter checked
  // in.
  const PF_ParamIndex index = ctx.host->CheckInParam(ctx, *param);
  return ctx.host->RecordAndFault("checkin_param(" + std::to_string(index) + ")");
}

PF_Err Abort(PF_ProgPtr effect_ref) {
  // Not recorded: the render polls it many times, and where it is asked is the engine's business.
  CallContext& ctx = Ctx(effect_ref);
  // The host counts the polls per command and compares them with the limit set by the test.
  return ctx.host->ShouldAbort(ctx) ? PF_Interrupt_CANCEL : PF_Err_NONE;
}

PF_Err RegisterUi(PF_ProgPtr effect_ref, PF_CustomUIInfo* info) {
  CallContext& ctx = Ctx(effect_ref);
  const PF_Err err = ctx.host->RecordAndFault("register_ui(events=" + std::to_string(info->events) + ")");
  if (err == PF_Err_NONE) ctx.host->AddRegisteredUi(*info);
  return err;
}

PF_Err GetPlatformData(PF_ProgPtr effect_ref, PF_PlatDataID which, void* data) {
  CallContext& ctx = Ctx(effect_ref);
  const PF_Err err = ctx.host->RecordAndFault("get_platform_data(" + std::to_string(which) + ")");
  // Only the main window is answered. Other ids are logged and return success with the caller's
  // data left as it was.
  if (err == PF_Err_NONE && which == PF_PlatData_MAIN_WND) *static_cast<void**>(data) = ctx.host->mainWindow;
  return err;
}

// Not const, because the in-data record takes a pointer to a mutable table.
auto utilCallbacks =
    Filled<PF_UtilCallbacks>([](PF_UtilCallbacks& s) { s.get_platform_data = &GetPlatformData; });

// ---- the AEGP suites -----------------------------------------------------------------------------------

A_Err RegisterWithAegp(AEGP_GlobalRefcon, const A_char* plugin_nameZ, AEGP_PluginID* plugin_id) {
  TestHost& host = Host();
  const PF_Err err = host.RecordAndFault(std::string("AEGP_RegisterWithAEGP(") + plugin_nameZ + ")");
  // A faulted registration stops here: it is not noted and the caller's plug-in id stays
  // unchanged.
  if (err != PF_Err_NONE) return err;
  host.NoteRegistration();
  *plugin_id = host.pluginIdToAssign;
  return PF_Err_NONE;
}

// The handle handed out stays live until DisposeEffect releases it; until then
// TestHost::Outstanding lists it.
A_Err GetNewEffectForEffect(AEGP_PluginID aegp_plugin_id, PF_ProgPtr effect_ref, AEGP_EffectRefH* effectPH) {
  CallContext& ctx = Ctx(effect_ref);
  const PF_Err err =
      ctx.host->RecordAndFault("AEGP_GetNewEffectForEffect(plugin=" + std::to_string(aegp_plugin_id) + ")");
  if (err != PF_Err_NONE) return err;
  *effectPH = static_cast<AEGP_EffectRefH>(ctx.host->NewHandle("effect"));
  return PF_Err_NONE;
}

A_Err GetNewEffectStreamByIndex(AEGP_PluginID aegp_plugin_id, AEGP_EffectRefH effectH, PF_ParamIndex index,
                                AEGP_StreamRefH* streamPH) {
  TestHost& host = Host();
  const PF_Err err =
      host.RecordAndFault("AEGP_GetNewEffectStreamByIndex(plugin=" + std::to_string(aegp_plugin_id) + "," +
                          std::to_string(index) + ")");
  if (err != PF_Err_NONE) return err;
  // HandleIndex answers -2 for a handle that was never made, was already released or is of another
  // kind.
  if (host.HandleIndex(effectH, "effect") == -2) {
    host.Violation("stream asked of an effect handle that is not live");
    return kBadHandle;
  }
  *streamPH = static_cast<AEGP_StreamRefH>(host.NewHandle("stream", index));
  return PF_Err_NONE;
}

// Gives back a stream handle. The release takes place even when a fault is set up, so a test of a
// failing disposal does not also leave a handle outstanding. A handle that is not live answers
// kBadHandle, whatever the fault says.
A_Err DisposeStream(AEGP_StreamRefH streamH) {
  TestHost& host = Host();
  // The parameter index has to be read for the log before ReleaseHandle erases the entry. A dead
  // handle is logged as -2.
  const PF_Err err =
      host.RecordAndFault("AEGP_DisposeStream(" + std::to_string(host.HandleIndex(streamH, "stream")) + ")");
  return host.ReleaseHandle(streamH, "stream") ? err : kBadHandle;
}

A_Err SetDynamicStreamFlag(AEGP_StreamRefH streamH, AEGP_DynStreamFlags one_flag, A_Boolean undoableB,
                           A_Boolean setB) {
  TestHost& host = Host();
  // The stream handle carries the parameter index given when it was made, which is how the flag
  // reaches the right parameter.
  const PF_ParamIndex index = host.HandleIndex(streamH, "stream");
  const PF_Err err = host.RecordAndFault(
      "AEGP_SetDynamicStreamFlag(" + std::to_string(index) + ",flag=" + std::to_string(one_flag) +
      ",undo=" + std::to_string(undoableB) + ",set=" + std::to_string(setB) + ")");
  if (err != PF_Err_NONE) return err;
  if (index == -2) {
    host.Violation("flag set on a stream handle that is not live");
    return kBadHandle;
  }
  // Other flags appear in the log but change no host state.
  if (one_flag == AEGP_DynStreamFlag_HIDDEN) host.SetHidden(index, setB != 0);
  return PF_Err_NONE;
}

A_Err DisposeEffect(AEGP_EffectRefH effectH) {
  TestHost& host = Host();
  const PF_Err err = host.RecordAndFault("AEGP_DisposeEffect");
  // As with streams, the handle is released first and the fault, if there is one, is reported
  // afterwards.
  return host.ReleaseHandle(effectH, "effect") ? err : kBadHandle;
}

// The suite records can be const because AcquireSuite hands them out as const void pointers. They
// live at namespace scope, so a pointer the plug-in keeps stays valid between commands.
const auto utilitySuite =
    Filled<AEGP_UtilitySuite6>([](AEGP_UtilitySuite6& s) { s.AEGP_RegisterWithAEGP = &RegisterWithAegp; });
const auto pfInterfaceSuite = Filled<AEGP_PFInterfaceSuite1>(
    [](AEGP_PFInterfaceSuite1& s) { s.AEGP_GetNewEffectForEffect = &GetNewEffectForEffect; });
const auto streamSuite = Filled<AEGP_StreamSuite6>([](AEGP_StreamSuite6& s) {
  s.AEGP_GetNewEffectStreamByIndex = &GetNewEffectStreamByIndex;
  s.AEGP_DisposeStream = &DisposeStream;
});
const auto dynamicStreamSuite = Filled<AEGP_DynamicStreamSuite4>(
    [](AEGP_DynamicStreamSuite4& s) { s.AEGP_SetDynamicStreamFlag = &SetDynamicStreamFlag; });
const auto effectSuite =
    Filled<AEGP_EffectSuite4>([](AEGP_EffectSuite4& s) { s.AEGP_DisposeEffect = &DisposeEffect; });

// ---- effect UI, custom UI, app and DRAWBOT suites ------------------------------------------------------

PF_Err SetOptionsButtonName(PF_ProgPtr effect_ref, const A_char* nameZ) {
  CallContext& ctx = Ctx(effect_ref);
  const PF_Err err = ctx.host->RecordAndFault(std::string("PF_SetOptionsButtonName(") + nameZ + ")");
  if (err == PF_Err_NONE) ctx.host->SetOptionsButtonName(nameZ);
  return err;
}

PF_Err GetDrawingReference(const PF_ContextH, DRAWBOT_DrawRef* referenceP0) {
  TestHost& host = Host();
  const PF_Err err = host.RecordAndFault("PF_GetDrawingReference");
  // The "drawing" kind is what GetSupplier and GetSurface look for when they are given this
  // reference.
  if (err == PF_Err_NONE) *referenceP0 = static_cast<DRAWBOT_DrawRef>(host.NewHandle("drawing"));
  return err;
}

PF_Err AppGetColor(PF_App_ColorType color_type, PF_App_Color* app_colorP) {
  TestHost& host = Host();
  const PF_Err err = host.RecordAndFault("PF_AppGetColor(" + std::to_string(color_type) + ")");
  if (err != PF_Err_NONE) return err;
  if (color_type == PF_App_Color_PANEL_BACKGROUND) {
    *app_colorP = host.panelBackground;
  } else if (color_type == PF_App_Color_TEXT) {
    *app_colorP = host.textColor;
  } else {
    // Just the panel background and the text colour have values to give. Another colour type is an
    // error, and the caller's record is not written.
    return PF_Err_INTERNAL_STRUCT_DAMAGED;
  }
  return PF_Err_NONE;
}

PF_Err IsRenderEngine(PF_Boolean* render_enginePB) {
  TestHost& host = Host();
  const PF_Err err = host.RecordAndFault("PF_IsRenderEngine");
  if (err == PF_Err_NONE) *render_enginePB = host.renderEngine ? 1 : 0;
  return err;
}

// The supplier reference is the drawing handle itself under another type. No second handle is
// made, so there is nothing extra for the plug-in to release.
SPErr GetSupplier(DRAWBOT_DrawRef drawing, DRAWBOT_SupplierRef* out_supplierP) {
  TestHost& host = Host();
  const PF_Err err = host.RecordAndFault("GetSupplier");
  if (err != PF_Err_NONE) return err;
  // A drawing reference that did not come from GetDrawingReference is refused before the
  // out-parameter is written.
  if (host.HandleIndex(drawing, "drawing") == -2) return kBadHandle;
  *out_supplierP = reinterpret_cast<DRAWBOT_SupplierRef>(drawing);
  return PF_Err_NONE;
}

// Works like GetSupplier: the surface is the drawing handle under another type and is valid as
// long as that handle is live.
SPErr GetSurface(DRAWBOT_DrawRef drawing, DRAWBOT_SurfaceRef* out_surfaceP) {
  TestHost& host = Host();
  const PF_Err err = host.RecordAndFault("GetSurface");
  if (err != PF_Err_NONE) return err;
  if (host.HandleIndex(drawing, "drawing") == -2) return kBadHandle;
  *out_surfaceP = reinterpret_cast<DRAWBOT_SurfaceRef>(drawing);
  return PF_Err_NONE;
}

SPErr NewImageFromBuffer(DRAWBOT_SupplierRef, int in_width, int in_height, int in_row_bytes,
                         DRAWBOT_PixelLayout in_pl, const void* in_dataP, DRAWBOT_ImageRef* out_imageP) {
  TestHost& host = Host();
  // Stored before the fault is looked up, so a test sees which buffer was offered even when the
  // call is made to fail. Only the address is kept, not the pixels.
  host.lastImagePixels.store(in_dataP);
  const PF_Err err = host.RecordAndFault(
      "NewImageFromBuffer(" + std::to_string(in_width) + "x" + std::to_string(in_height) +
      ",rowbytes=" + std::to_string(in_row_bytes) + ",layout=" + std::to_string(in_pl) + ")");
  // The image has to go back through ReleaseObject, or it stays in TestHost::Outstanding.
  if (err == PF_Err_NONE) *out_imageP = static_cast<DRAWBOT_ImageRef>(host.NewHandle("image"));
  return err;
}

SPErr ReleaseObject(DRAWBOT_ObjectRef object) {
  TestHost& host = Host();
  const PF_Err err = host.RecordAndFault("ReleaseObject");
  // Only "image" handles can be released here; another kind is a violation and answers kBadHandle.
  // The handle goes away even if a fault is returned.
  return host.ReleaseHandle(object, "image") ? err : kBadHandle;
}

// Push and pop are only logged. No depth is kept, so whether they balance has to be read from the
// order of the log.
SPErr PushStateStack(DRAWBOT_SurfaceRef) {
  return Host().RecordAndFault("PushStateStack");
}

SPErr PopStateStack(DRAWBOT_SurfaceRef) {
  return Host().RecordAndFault("PopStateStack");
}

SPErr Transform(DRAWBOT_SurfaceRef, const DRAWBOT_MatrixF32* m) {
  std::string text = "Transform(";
  for (int row = 0; row < 3; ++row) {
    // Commas separate columns, semicolons separate rows and a bracket closes the last one. The
    // identity matrix reads "Transform(1,0,0;0,1,0;0,0,1)".
    for (int col = 0; col < 3; ++col)
      text += Number(m->mat[row][col]) + (col < 2 ? "," : row < 2 ? ";" : ")");
  }
  return Host().RecordAndFault(text);
}

SPErr DrawImage(DRAWBOT_SurfaceRef, DRAWBOT_ImageRef, const DRAWBOT_PointF32* in_originP, float in_alpha) {
  // An origin of 10 and 20.5 at full opacity reads "DrawImage(10,20.5,alpha=1)". The image and
  // surface handles are not checked.
  return Host().RecordAndFault("DrawImage(" + Number(in_originP->x) + "," + Number(in_originP->y) +
                               ",alpha=" + Number(in_alpha) + ")");
}

PF_Err UpdateParamUi(PF_ProgPtr effect_ref, PF_ParamIndex param_index, const PF_ParamDef* defP) {
  CallContext& ctx = Ctx(effect_ref);
  // Of the definition, the log shows only whether the disabled flag is set, as 0 or 1.
  const PF_Err err =
      ctx.host->RecordAndFault("PF_UpdateParamUI(" + std::to_string(param_index) + ",disabled=" +
                               std::to_string((defP->ui_flags & PF_PUI_DISABLED) != 0 ? 1 : 0) + ")");
  if (err != PF_Err_NONE) return err;
  // The host refuses an index it does not have, or a definition whose id or type differs from the
  // stored one.
  return ctx.host->UpdateParamUi(param_index, *defP) ? PF_Err_NONE : kBadHandle;
}

const auto paramUtilsSuite =
    Filled<PF_ParamUtilsSuite3>([](PF_ParamUtilsSuite3& s) { s.PF_UpdateParamUI = &UpdateParamUi; });
const auto effectUiSuite = Filled<PF_EffectUISuite1>(
    [](PF_EffectUISuite1& s) { s.PF_SetOptionsButtonName = &SetOptionsButtonName; });
const auto customUiSuite = Filled<PF_EffectCustomUISuite2>(
    [](PF_EffectCustomUISuite2& s) { s.PF_GetDrawingReference = &GetDrawingReference; });
const auto appSuite = Filled<PFAppSuite6>([](PFAppSuite6& s) {
  s.PF_AppGetColor = &AppGetColor;
  s.PF_IsRenderEngine = &IsRenderEngine;
});
const auto drawSuite = Filled<DRAWBOT_DrawbotSuite1>([](DRAWBOT_DrawbotSuite1& s) {
  s.GetSupplier = &GetSupplier;
  s.GetSurface = &GetSurface;
});
const auto supplierSuite = Filled<DRAWBOT_SupplierSuite1>([](DRAWBOT_SupplierSuite1& s) {
  s.NewImageFromBuffer = &NewImageFromBuffer;
  s.ReleaseObject = &ReleaseObject;
});
const auto surfaceSuite = Filled<DRAWBOT_SurfaceSuite2>([](DRAWBOT_SurfaceSuite2& s) {
  s.PushStateStack = &PushStateStack;
  s.PopStateStack = &PopStateStack;
  s.Transform = &Transform;
  s.DrawImage = &DrawImage;
});

// ---- the basic suite -----------------------------------------------------------------------------------

struct SuiteEntry {
  // Compared character by character, so it must equal the name the plug-in asks for.
  const char* name;
  // The version asked for at run time, which need not be the number in the record's type name:
  // AEGP_UtilitySuite6 is listed under 13 and PFAppSuite6 under 1.
  int32_t version;
  const void* record;
};

// A suite can be acquired only if it is listed here, so a new record needs an entry as well as its
// functions.
const SuiteEntry kSuites[] = {
    {"AEGP Utility Suite", 13, &utilitySuite},
    {"AEGP PF Interface Suite", 1, &pfInterfaceSuite},
    {"AEGP Stream Suite", 11, &streamSuite},
    {"AEGP Dynamic Stream Suite", 5, &dynamicStreamSuite},
    {"AEGP Effect Suite", 4, &effectSuite},
    {"PF Effect UI Suite", 1, &effectUiSuite},
    {"PF Param Utils Suite", 3, &paramUtilsSuite},
    {"PF Effect Custom UI Suite", 2, &customUiSuite},
    {"PF AE App Suite", 1, &appSuite},
    {"DRAWBOT Draw Suite", 1, &drawSuite},
    {"DRAWBOT Supplier Suite", 1, &supplierSuite},
    {"DRAWBOT Surface Suite", 2, &surfaceSuite},
};

// Gives text such as "AEGP Stream Suite,11". Acquire and release must build the same key, because
// the held count is kept under it.
std::string SuiteKey(const char* name, int32_t version) {
  return std::string(name) + "," + std::to_string(version);
}

SPErr AcquireSuite(const char* name, int32_t version, const void** suite) {
  TestHost& host = Host();
  const std::string key = SuiteKey(name, version);
  // A fault set for "AcquireSuite(PF AE App Suite,1)" fails that one suite, while a fault set for
  // plain "AcquireSuite" fails them all.
  if (const PF_Err err = host.RecordAndFault("AcquireSuite(" + key + ")"); err != PF_Err_NONE) return err;
  for (const SuiteEntry& entry : kSuites) {
    if (std::strcmp(entry.name, name) == 0 && entry.version == version) {
      *suite = entry.record;
      // The count belongs to the command running on this thread. TestHost::Run reports a suite
      // whose count is not back at zero when the command returns.
      host.CountSuite(host.CurrentContext(), key, +1);
      return PF_Err_NONE;
    }
  }
  // The name or the version did not match. The caller's pointer is not written and nothing is
  // counted, so no release is due.
  return kSuiteNotFound;
}

SPErr ReleaseSuite(const char* name, int32_t version) {
  TestHost& host = Host();
  const std::string key = SuiteKey(name, version);
  // Counted before the fault is looked up, so a release that is made to fail or throw does not
  // also show as a suite still held.
  host.CountSuite(host.CurrentContext(), key, -1);
  return host.RecordAndFault("ReleaseSuite(" + key + ")");
}

// Mutable, because the in-data record and the registration entry take a non-const pointer to it.
auto basicSuite = Filled<SPBasicSuite>([](SPBasicSuite& s) {
  s.AcquireSuite = &AcquireSuite;
  s.ReleaseSuite = &ReleaseSuite;
});

// ---- rendering callbacks -------------------------------------------------------------------------------

PF_Err CheckoutLayer(PF_ProgPtr effect_ref, PF_ParamIndex index, A_long checkout_idL,
                     const PF_RenderRequest* req, A_long what_time, A_long time_step, A_u_long time_scale,
                     PF_CheckoutResult* checkout_result) {
  CallContext& ctx = Ctx(effect_ref);
  TestHost& host = *ctx.host;
  const PF_Err err =
      host.RecordAndFault("checkout_layer(" + std::to_string(index) + ",id=" + std::to_string(checkout_idL) +
                          ",rect=" + Rect(req->rect) + ",mask=" + std::to_string(req->channel_mask) +
                          ",preserve=" + std::to_string(req->preserve_rgb_of_zero_alpha) + ")");
  // A faulted checkout is not noted, so its id stays unknown to the smart render that follows.
  if (err != PF_Err_NONE) return err;
  // A checkout at another time is reported as a violation but still answered as if it were for the
  // current frame.
  if (what_time != host.frame.currentTime || time_step != host.frame.timeStep ||
      time_scale != host.frame.timeScale) {
    host.Violation("layer checked out at another time than the current one");
  }
  // Noted before the answer is worked out, so a layer set to "None" also counts as checked out and
  // its pixels can be asked for later.
  host.NoteLayerCheckout(ctx, index, checkout_idL, *req);
  const auto scaled = [](A_long size, const PF_RationalScale& s) {
    // Rounds up, so a partly covered last pixel is kept: 101 pixels at 1/2 give (101 + 2 - 1) / 2
    // = 51. The product is 64-bit to avoid overflow, and a zero denominator means no scaling.
    return s.den == 0 ? size : static_cast<A_long>((static_cast<int64_t>(size) * s.num + s.den - 1) / s.den);
  };
  // The zeroed record is itself the answer for "None": empty rectangles and a reference size of 0,
  // with success.
  std::memset(checkout_result, 0, sizeof *checkout_result);
  if (index != 0) {
    // Another layer parameter: its layer's own frame, or nothing at all for "None".
    const LayerChoice layer = host.Layer(index);
    if (layer.pixels == nullptr) return PF_Err_NONE;
    const PF_LRect reach{0, 0, scaled(layer.refWidth, host.frame.downsampleX),
                         scaled(layer.refHeight, host.frame.downsampleY)};
    checkout_result->max_result_rect = reach;
    // The result is the overlap of what the layer has and what was asked. With a reach of
    // 0,0,50,50 and a request of 40,-10,80,20 it is 40,0,50,20.
    checkout_result->result_rect = {std::max(reach.left, req->rect.left), std::max(reach.top, req->rect.top),
                                    std::min(reach.right, req->rect.right),
                                    std::min(reach.bottom, req->rect.bottom)};
    // Without an overlap the edges cross. A request from 60 to 80 against a reach that ends at 50
    // gives left 60 and right 50, so such a result is turned into the empty rectangle.
    if (checkout_result->result_rect.right <= checkout_result->result_rect.left ||
        checkout_result->result_rect.bottom <= checkout_result->result_rect.top) {
      checkout_result->result_rect = {0, 0, 0, 0};
    }
    // The reference size is that of the layer at full resolution; only the rectangles are
    // downsampled.
    checkout_result->ref_width = layer.refWidth;
    checkout_result->ref_height = layer.refHeight;
    return PF_Err_NONE;
  }
  // The input can produce its own frame at this resolution, or what the layer info says.
  PF_LRect reach{0, 0, scaled(host.frame.width, host.frame.downsampleX),
                 scaled(host.frame.height, host.frame.downsampleY)};
  // A rectangle set by the test replaces the computed one as it stands. It is not scaled, so it
  // has to be in downsampled pixels already.
  if (host.inputLayer.hasMaxResultRect) reach = host.inputLayer.maxResultRect;
  checkout_result->max_result_rect = reach;
  checkout_result->result_rect = {std::max(reach.left, req->rect.left), std::max(reach.top, req->rect.top),
                                  std::min(reach.right, req->rect.right),
                                  std::min(reach.bottom, req->rect.bottom)};
  if (checkout_result->result_rect.right <= checkout_result->result_rect.left ||
      checkout_result->result_rect.bottom <= checkout_result->result_rect.top) {
    checkout_result->result_rect = {0, 0, 0, 0};
  }
  // A negative reference size means that the test set none, and the frame's size is used. Zero is
  // passed on as a real value.
  checkout_result->ref_width = host.inputLayer.refWidth < 0 ? host.frame.width : host.inputLayer.refWidth;
  checkout_result->ref_height = host.inputLayer.refHeight < 0 ? host.frame.height : host.inputLayer.refHeight;
  return PF_Err_NONE;
}

auto preRenderCallbacks =
    Filled<PF_PreRenderCallbacks>([](PF_PreRenderCallbacks& s) { s.checkout_layer = &CheckoutLayer; });

PF_Err CheckoutLayerPixels(PF_ProgPtr effect_ref, A_long checkout_idL, PF_EffectWorld** pixels) {
  CallContext& ctx = Ctx(effect_ref);
  const PF_Err err = ctx.host->RecordAndFault("checkout_layer_pixels(" + std::to_string(checkout_idL) + ")");
  if (err != PF_Err_NONE) return err;
  // The ids come from the pre-render result that TestHost::SmartRender copies into this command's
  // context.
  if (!ctx.host->HasLayerCheckout(ctx, checkout_idL)) {
    ctx.host->Violation("pixels of checkout id " + std::to_string(checkout_idL) +
                        ", which pre-render never made");
    return PF_Err_INTERNAL_STRUCT_DAMAGED;
  }
  // The ids and this map are filled together at checkout and copied together, so an id that passed
  // the check above has an entry here.
  const PF_ParamIndex index = ctx.checkoutLayers.at(checkout_idL);
  // Index 0 is the effect's own input, given to the smart render by the test. Other indexes are
  // layer parameters, whose pixels come from the choice made with SetLayer.
  if (index == 0) {
    *pixels = ctx.smartInput != nullptr ? ctx.smartInput->World() : nullptr;
  } else {
    PixelBuffer* layer = ctx.host->Layer(index).pixels;
    *pixels = layer != nullptr ? layer->World() : nullptr;
  }
  // Counted even when the pointer handed out is null, so the plug-in owes a check-in in that case
  // too.
  ctx.host->CountPixels(ctx, +1);
  return PF_Err_NONE;
}

PF_Err CheckinLayerPixels(PF_ProgPtr effect_ref, A_long checkout_idL) {
  CallContext& ctx = Ctx(effect_ref);
  // One running total is kept, and the id is only logged. It drops before the fault is looked up,
  // so a failing check-in still settles the count.
  ctx.host->CountPixels(ctx, -1);
  return ctx.host->RecordAndFault("checkin_layer_pixels(" + std::to_string(checkout_idL) + ")");
}

PF_Err CheckoutOutput(PF_ProgPtr effect_ref, PF_EffectWorld** output) {
  CallContext& ctx = Ctx(effect_ref);
  const PF_Err err = ctx.host->RecordAndFault("checkout_output");
  // Null with success is what the plug-in gets when the test supplied no output buffer. The output
  // is not counted, so it needs no check-in.
  if (err == PF_Err_NONE) *output = ctx.smartOutput != nullptr ? ctx.smartOutput->World() : nullptr;
  return err;
}

auto smartRenderCallbacks = Filled<PF_SmartRenderCallbacks>([](PF_SmartRenderCallbacks& s) {
  s.checkout_layer_pixels = &CheckoutLayerPixels;
  s.checkin_layer_pixels = &CheckinLayerPixels;
  s.checkout_output = &CheckoutOutput;
});

// ---- registration --------------------------------------------------------------------------------------

PF_Err RegistrationCallback(PF_PluginDataPtr inPtr, const A_u_char* inNameZ, const A_u_char* inMatchNameZ,
                            const A_u_char* inCategoryZ, const A_u_char* inEntryPointNameZ, A_long inkind,
                            A_long inApiVersionMajor, A_long inApiVersionMinor, A_long inReservedInfo,
                            const A_u_char* inSupportURLZ) {
  // The handle is the test host's own record, passed through the plug-in unchanged.
  auto& r = *reinterpret_cast<Registration*>(inPtr);
  // Copies the plug-in's strings, so the record stays readable after the library is unloaded. The
  // strings must not be null.
  const auto text = [](const A_u_char* s) { return std::string(reinterpret_cast<const char*>(s)); };
  // Counted so that a test can tell no call from one or several; a later call overwrites the
  // fields below.
  ++r.callbacks;
  r.name = text(inNameZ);
  r.matchName = text(inMatchNameZ);
  r.category = text(inCategoryZ);
  r.entryPoint = text(inEntryPointNameZ);
  r.supportUrl = text(inSupportURLZ);
  r.kind = inkind;
  r.apiMajor = inApiVersionMajor;
  r.apiMinor = inApiVersionMinor;
  r.reservedInfo = inReservedInfo;
  return PF_Err_NONE;
}

}  // namespace

// Builds the callbacks anew for a command, so a change to the shape takes effect from the next
// one.
PF_InteractCallbacks TestHost::Callbacks::Interact(const HostShape& shape) {
  PF_InteractCallbacks inter;
  std::memset(&inter, 0, sizeof inter);
  // Checkout and check-in share one switch, so the plug-in is offered both or neither. A null
  // pointer stands for a host that lacks the callback.
  inter.checkout_param = shape.checkoutParam ? &CheckoutParam : nullptr;
  inter.checkin_param = shape.checkoutParam ? &CheckinParam : nullptr;
  inter.add_param = &AddParam;
  inter.abort = &Abort;
  inter.register_ui = shape.registerUi ? &RegisterUi : nullptr;
  return inter;
}

PF_UtilCallbacks* TestHost::Callbacks::Utils() {
  return &utilCallbacks;
}

SPBasicSuite* TestHost::Callbacks::BasicSuite() {
  return &basicSuite;
}

PF_PreRenderCallbacks* TestHost::Callbacks::PreRender() {
  return &preRenderCallbacks;
}

PF_SmartRenderCallbacks* TestHost::Callbacks::SmartRender() {
  return &smartRenderCallbacks;
}

PF_PluginDataCB2 TestHost::Callbacks::Registration() {
  return &RegistrationCallback;
}

}  // namespace morix::testhost
