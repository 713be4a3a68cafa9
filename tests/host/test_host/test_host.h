#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "host/api/host_api.h"
#include "tests/host/test_host/pixel_buffer.h"
#include "tests/host/test_host/plugin_library.h"

namespace morix::testhost {

// What the plug-in told the host through PluginDataEntryFunction2.
struct Registration {
  PF_Err result = 0;
  int callbacks = 0;  // how often the plug-in called the host's registration callback
  std::string name, matchName, category, entryPoint, supportUrl;
  A_long kind = 0, apiMajor = 0, apiMinor = 0, reservedInfo = 0;
};

// The frame values of PF_InData for the next commands.
struct FrameInfo {
  A_long width = 16;  // the input layer, full resolution
  A_long height = 12;
  PF_RationalScale downsampleX{1, 1};
  PF_RationalScale downsampleY{1, 1};
  PF_RationalScale pixelAspect{1, 1};
  A_long currentTime = 48;
  A_long timeStep = 2;
  A_u_long timeScale = 24;
  A_long outputOriginX = 0;  // RENDER: where the layer's top-left lies in the output
  A_long outputOriginY = 0;
};

// What the host reports for the input layer when the plug-in checks it out at pre-render.
struct InputLayerInfo {
  A_long refWidth = -1;  // -1: the frame's width and height
  A_long refHeight = -1;
  bool hasMaxResultRect = false;  // false: the layer's own frame
  PF_LRect maxResultRect{};
};

// A layer parameter's choice: a layer with pixels of its own, or "None" (no pixels).
struct LayerChoice {
  PixelBuffer* pixels = nullptr;  // at the render's resolution; null: "None"
  A_long refWidth = 0;            // the layer's full-resolution size
  A_long refHeight = 0;
};

// Switches that make the host leave things out.
struct HostShape {
  bool basicSuite = true;     // pica_basicP in PF_InData
  bool registerUi = true;     // the register_ui interact callback
  bool checkoutParam = true;  // checkout_param and checkin_param
  int paramArrayLength = -1;  // entries in the parameter array of a command (and num_params); -1: all
};

// The outcome of one command: its result, the output record as the plug-in left it, and every call the
// plug-in made to the host on the command's thread while it ran.
struct CommandResult {
  PF_Err err = 0;
  PF_OutData out{};
  std::vector<std::string> calls;
};

// The outcome of SMART_PRE_RENDER. The pre-render data is the host's once handed over: it is deleted
// through the plug-in's function when the last copy of `data` goes (the host must outlive it).
struct PreRenderResult : CommandResult {
  PF_PreRenderOutput output{};
  std::set<A_long> checkoutIds;                    // layer checkouts made, by checkout id
  std::vector<PF_RenderRequest> requests;          // their requests, in order
  std::map<A_long, PF_ParamIndex> checkoutLayers;  // the layer parameter of each checkout id
  std::shared_ptr<void> data;
};

class TestHost;

// A point parameter's value as the host hands it over: scaled by the frame's downsample factors.
void ScaleForDownsample(PF_ParamDef& def, const FrameInfo& frame);

// One command in flight: what the host's callbacks need to know about it. Its address is the command's
// effect_ref, so callbacks on any thread find their command.
struct CallContext {
  TestHost* host = nullptr;
  int id = 0;
  std::vector<PF_ParamDef> paramValues;  // the command's parameter array (index 0: the input layer)
  PixelBuffer* smartInput = nullptr;
  PixelBuffer* smartOutput = nullptr;
  std::set<A_long> checkoutIds;  // SMART_PRE_RENDER: made here; SMART_RENDER: made at pre-render
  std::map<A_long, PF_ParamIndex> checkoutLayers;
  std::vector<PF_RenderRequest> requests;
  std::atomic<int> abortPolls{0};
  // What the plug-in holds during this command (guarded by the host's mutex); all must be 0 at its end.
  std::map<std::string, int> suitesHeld;
  std::map<PF_ParamIndex, int> paramsOut;
  int pixelsOut = 0;
};

// A host that loads the plug-in by its exported names and drives it command by command, providing the
// basic suite and every suite the plug-in asks for, the interact callbacks, parameter storage, pixel
// buffers and layer checkouts. It records every call the plug-in makes and every misuse it notices.
//
// One TestHost may exist at a time in a process (suites are acquired by name, without a handle, so the
// basic suite needs to find the host). Commands may run on several threads at once.
class TestHost {
 public:
  explicit TestHost(const std::filesystem::path& pluginPath);
  ~TestHost();
  TestHost(const TestHost&) = delete;
  TestHost& operator=(const TestHost&) = delete;

  // ---- what the next commands see -------------------------------------------------------------------
  FrameInfo frame;
  InputLayerInfo inputLayer;
  HostShape shape;
  AEGP_PluginID pluginIdToAssign = 77;
  PF_App_Color panelBackground{0x2020, 0x2020, 0x2020};
  PF_App_Color textColor{0xC3C3, 0xC3C3, 0xC3C3};
  bool renderEngine = false;   // PF_IsRenderEngine's answer
  void* mainWindow = nullptr;  // what get_platform_data(PF_PlatData_MAIN_WND) hands out (a window handle)
  // The pixels of the last image the plug-in made with NewImageFromBuffer (they stay the plug-in's).
  std::atomic<const void*> lastImagePixels{nullptr};

  // Makes the call recorded as `call` (the full text, such as "checkout_param(6)", or the function name
  // alone) fail with `code` after `afterSuccesses` successful calls, and every time after.
  void FailCall(const std::string& call, PF_Err code, int afterSuccesses = 0);
  void ClearFaults();

  // Makes the call recorded as `call` raise a C++ exception into the plug-in instead of answering, as a
  // way to reach the plug-in's handling of failures that no host code would cause: std::bad_alloc, or a
  // std::runtime_error carrying `message`.
  enum class Raise { OutOfMemory, RuntimeError };
  void RaiseFromCall(const std::string& call, Raise kind, const std::string& message = {});

  // The host's stop request: abort answers non-zero once it has been asked `polls` times (0: at once);
  // -1 never.
  void AbortAfterPolls(int polls) { abortAfter_.store(polls); }

  // ---- commands -------------------------------------------------------------------------------------
  Registration Register();
  CommandResult GlobalSetup();
  CommandResult GlobalSetdown();
  // Declares the parameters afresh: the stored parameters become those the plug-in adds.
  CommandResult ParamsSetup();
  CommandResult UserChangedParam(PF_ParamIndex changed);
  CommandResult UpdateParamsUi();
  CommandResult FrameSetup(PixelBuffer& input);
  CommandResult Render(PixelBuffer& input, PixelBuffer* output);
  // The output request's rectangle and the depth of the render that follows.
  PreRenderResult SmartPreRender(const PF_LRect& request, Depth depth);
  // A null `input` or `output` hands the plug-in a null world.
  CommandResult SmartRender(const PreRenderResult& pre, PixelBuffer* input, PixelBuffer* output, Depth depth);
  CommandResult SmartRenderWithoutData(Depth depth);
  // Any command, with the stored parameters and the given output and extra record.
  CommandResult Send(PF_Cmd cmd, PF_LayerDef* output = nullptr, void* extra = nullptr,
                     bool withParams = true);

  // ---- parameter storage ----------------------------------------------------------------------------
  int DeclaredCount() const;
  // A copy of stored parameter `index` (1..declared); index 0 is the input layer.
  PF_ParamDef Param(PF_ParamIndex index) const;
  std::string PopupItems(PF_ParamIndex index) const;
  std::string CheckboxLabel(PF_ParamIndex index) const;
  void SetFloat(PF_ParamIndex index, double value);
  void SetPopup(PF_ParamIndex index, A_long value);
  void SetCheckbox(PF_ParamIndex index, A_long value);
  void SetAngle(PF_ParamIndex index, PF_Fixed value);
  // A point's value in full-resolution layer pixels (16.16 fixed point); the host hands it to the plug-in
  // at the render's resolution, scaled by the downsample factors.
  void SetPoint(PF_ParamIndex index, PF_Fixed x, PF_Fixed y);
  // What the layer parameter `index` holds; every layer parameter but the input holds "None" at first. A
  // `refWidth` or `refHeight` of -1 takes the buffer's size.
  void SetLayer(PF_ParamIndex index, PixelBuffer* pixels, A_long refWidth = -1, A_long refHeight = -1);
  LayerChoice Layer(PF_ParamIndex index) const;

  // ---- what the host saw ----------------------------------------------------------------------------
  int Registrations() const { return registrations_.load(); }
  std::string OptionsButtonName() const;
  std::vector<PF_CustomUIInfo> RegisteredUi() const;
  // The hidden flag of each parameter stream that the plug-in set or cleared.
  std::map<PF_ParamIndex, bool> HiddenStreams() const;
  // Times of each parameter checkout: what_time, time_step, time_scale.
  std::vector<std::array<int64_t, 3>> CheckoutTimes() const;
  // What the plug-in still holds across commands: AEGP and DRAWBOT handles and pre-render data that the
  // host has not freed yet. Empty when all is balanced. (What a command leaves held at its end, such as a
  // suite or a checkout, is a violation.)
  std::vector<std::string> Outstanding() const;
  // Misuses the host noticed (releases without acquisition, check-ins without checkout, ...).
  std::vector<std::string> Violations() const;

  // ---- used by the host's callbacks -----------------------------------------------------------------
  static TestHost* Active();
  void Record(const std::string& call);
  // Records `call` and answers the fault set up for it, or 0.
  PF_Err RecordAndFault(const std::string& call);
  void Violation(const std::string& what);
  CallContext* CurrentContext() const;
  // A new opaque handle of `kind` (for a parameter stream, `index`); Release answers false, and records a
  // violation, for a handle that is not live or not of `kind`.
  void* NewHandle(const std::string& kind, PF_ParamIndex index = -1);
  bool ReleaseHandle(void* handle, const std::string& kind);
  // The handle's parameter index, or -2 when it is not a live handle of `kind`.
  PF_ParamIndex HandleIndex(void* handle, const std::string& kind) const;

  // State changes behind the callbacks. Each takes the host's lock; `ctx` is the calling command.
  void StoreDeclaredParam(const PF_ParamDef& def);
  // Copies the stored value of parameter `index` into `def`; false for an index that does not exist.
  bool CheckOutParam(CallContext& ctx, PF_ParamIndex index, PF_ParamDef* def,
                     const std::array<int64_t, 3>& times);
  // Answers the index of the parameter checked in (by its id; the input layer has none).
  PF_ParamIndex CheckInParam(CallContext& ctx, const PF_ParamDef& def);
  void CountSuite(CallContext* ctx, const std::string& suite, int delta);
  void CountPixels(CallContext& ctx, int delta);
  void NoteLayerCheckout(CallContext& ctx, PF_ParamIndex index, A_long checkoutId,
                         const PF_RenderRequest& request);
  bool HasLayerCheckout(CallContext& ctx, A_long checkoutId) const;
  void NoteRegistration() { registrations_.fetch_add(1); }
  void SetOptionsButtonName(const std::string& name);
  void AddRegisteredUi(const PF_CustomUIInfo& info);
  void SetHidden(PF_ParamIndex index, bool hidden);
  // PF_UpdateParamUI: the stored parameter takes the UI flags of `def`, which must be a copy of it.
  bool UpdateParamUi(PF_ParamIndex index, const PF_ParamDef& def);
  // The host's answer to the abort callback for `ctx`.
  bool ShouldAbort(CallContext& ctx);

  // Implementations of the callbacks and suites (host_callbacks.cpp).
  struct Callbacks;

 private:
  struct Fault {
    PF_Err code;
    int skip;
  };
  struct Entry {
    int context;
    std::string call;
  };

  PF_InData MakeInData(CallContext& ctx) const;
  std::unique_ptr<CallContext> NewContext(PixelBuffer* input, bool withParams);
  CommandResult Run(CallContext& ctx, PF_Cmd cmd, PF_LayerDef* output, void* extra, bool withParams);
  std::vector<std::string> CallsOf(int context) const;

  PluginLibrary library_;
  using EffectMainFn = PF_Err (*)(PF_Cmd, PF_InData*, PF_OutData*, PF_ParamDef*[], PF_LayerDef*, void*);
  using DataEntryFn = PF_Err (*)(PF_PluginDataPtr, PF_PluginDataCB2, SPBasicSuite*, const char*, const char*);
  EffectMainFn effectMain_;
  DataEntryFn dataEntry_;

  mutable std::mutex mutex_;  // guards everything below
  std::vector<Entry> log_;
  std::vector<std::string> violations_;
  std::map<std::string, Fault> faults_;
  std::map<std::string, std::pair<Raise, std::string>> raises_;
  std::vector<PF_ParamDef> params_;                    // declared parameters, index 1 at position 0
  std::vector<std::unique_ptr<std::string>> strings_;  // copies of the declared item lists and labels
  struct Handle {
    std::string kind;
    PF_ParamIndex index;
  };
  std::map<void*, Handle> liveHandles_;  // AEGP and DRAWBOT handles given out and not yet disposed of
  uintptr_t nextHandle_ = 0x1000;
  std::map<PF_ParamIndex, bool> hidden_;
  std::map<PF_ParamIndex, LayerChoice> layers_;
  std::string optionsButtonName_;
  std::vector<PF_CustomUIInfo> registeredUi_;
  std::vector<std::array<int64_t, 3>> checkoutTimes_;
  int livePreRenderData_ = 0;
  int nextContext_ = 1;

  std::atomic<int> registrations_{0};
  std::atomic<int> abortAfter_{-1};
};

}  // namespace morix::testhost
