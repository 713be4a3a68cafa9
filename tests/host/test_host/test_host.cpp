/*
 * Drives a plug-in library through its entry points as a host would, and keeps the evidence: a log
 * of calls, the violations seen and what is still held. A command gets its own CallContext from
 * NewContext; Run passes its address as the effect_ref, makes it current for the thread, calls the
 * plug-in and then checks that what was taken was given back. The functions in host_callbacks.cpp
 * call back into the state kept here, which one mutex guards. That mutex is not recursive, so it
 * must be free whenever plug-in code or another locking method runs. Parameters have to be
 * declared through ParamsSetup before commands that pass them, and a smart render builds on the
 * result of a pre-render.
 */
#include "tests/host/test_host/test_host.h"

#include <cstring>
#include <new>
#include <stdexcept>

#include "tests/host/test_host/host_callbacks.h"

namespace morix::testhost {
namespace {

// Claimed by the constructor and cleared by the destructor. Atomic, because suite functions may
// read it from several threads.
std::atomic<TestHost*> activeHost{nullptr};

// The command running on this thread, so that calls without an effect_ref (suites) find it.
thread_local CallContext* currentContext = nullptr;

// Used only to word violations; a command that is not listed reads simply as "command".
const char* CommandName(PF_Cmd cmd) {
  switch (cmd) {
    case PF_Cmd_GLOBAL_SETUP:
      return "GLOBAL_SETUP";
    case PF_Cmd_GLOBAL_SETDOWN:
      return "GLOBAL_SETDOWN";
    case PF_Cmd_PARAMS_SETUP:
      return "PARAMS_SETUP";
    case PF_Cmd_FRAME_SETUP:
      return "FRAME_SETUP";
    case PF_Cmd_RENDER:
      return "RENDER";
    case PF_Cmd_USER_CHANGED_PARAM:
      return "USER_CHANGED_PARAM";
    case PF_Cmd_UPDATE_PARAMS_UI:
      return "UPDATE_PARAMS_UI";
    case PF_Cmd_SMART_PRE_RENDER:
      return "SMART_PRE_RENDER";
    case PF_Cmd_SMART_RENDER:
      return "SMART_RENDER";
    default:
      return "command";
  }
}

}  // namespace

// A point's value at the render's resolution: the host scales points by the downsample factors.
void ScaleForDownsample(PF_ParamDef& def, const FrameInfo& frame) {
  const auto scaled = [](PF_Fixed v, const PF_RationalScale& s) {
    // Multiplies in 64 bits before dividing, since a fixed-point coordinate times the numerator
    // can pass 32 bits. A point at 100 pixels is 6553600, and at 1/2 it becomes 3276800, or 50
    // pixels. A zero denominator leaves the value as it is.
    return s.den == 0 ? v : static_cast<PF_Fixed>(int64_t{v} * s.num / static_cast<int64_t>(s.den));
  };
  def.u.td.x_value = scaled(def.u.td.x_value, frame.downsampleX);
  def.u.td.y_value = scaled(def.u.td.y_value, frame.downsampleY);
}

namespace {

// The record the host passes with USER_CHANGED_PARAM; the plug-in does not read it.
struct UserChangedParamExtra {
  PF_ParamIndex param_index;
};

}  // namespace

TestHost::TestHost(const std::filesystem::path& pluginPath) : library_(pluginPath) {
  effectMain_ = reinterpret_cast<EffectMainFn>(library_.Symbol("EffectMain"));
  dataEntry_ = reinterpret_cast<DataEntryFn>(library_.Symbol("PluginDataEntryFunction2"));
  TestHost* none = nullptr;
  // Claimed last, so a library that fails to load or lacks an entry point leaves no host behind.
  // If another host is active the exchange changes nothing, and since the destructor does not run
  // for an object whose constructor threw, the first host stays in place.
  if (!activeHost.compare_exchange_strong(none, this)) throw std::logic_error("only one TestHost at a time");
}

TestHost::~TestHost() {
  activeHost.store(nullptr);
}

TestHost* TestHost::Active() {
  return activeHost.load();
}

// Null when no command is running on this thread.
CallContext* TestHost::CurrentContext() const {
  return currentContext;
}

// ---- faults, log, violations -------------------------------------------------------------------------

void TestHost::FailCall(const std::string& call, PF_Err code, int afterSuccesses) {
  // The call is either the full logged text, such as "checkout_param(3)", or the bare name before
  // the bracket, which covers all its arguments. Setting the same call again replaces the earlier
  // fault and its countdown.
  std::lock_guard<std::mutex> lock(mutex_);
  faults_[call] = {code, afterSuccesses};
}

void TestHost::ClearFaults() {
  std::lock_guard<std::mutex> lock(mutex_);
  faults_.clear();
  raises_.clear();
}

// Matched against the full logged text only. Unlike a fault, a bare name does not cover calls that
// are logged with arguments.
void TestHost::RaiseFromCall(const std::string& call, Raise kind, const std::string& message) {
  std::lock_guard<std::mutex> lock(mutex_);
  raises_[call] = {kind, message};
}

void TestHost::Record(const std::string& call) {
  // Thread-local, so it needs no lock. A call made on a thread with no command is logged under
  // context 0 and reported as a violation.
  CallContext* ctx = currentContext;
  std::lock_guard<std::mutex> lock(mutex_);
  log_.push_back({ctx != nullptr ? ctx->id : 0, call});
  if (ctx == nullptr) violations_.push_back("called outside any command's thread: " + call);
}

PF_Err TestHost::RecordAndFault(const std::string& call) {
  // Has to finish before the lock below is taken, because Record locks the same mutex itself. The
  // call is thus in the log even when it then fails or throws.
  Record(call);
  std::unique_lock<std::mutex> lock(mutex_);
  if (const auto raise = raises_.find(call); raise != raises_.end()) {
    // Copied out, so the message stays valid after the unlock even if another thread clears the
    // raises.
    const auto [kind, message] = raise->second;
    lock.unlock();
    if (kind == Raise::OutOfMemory) throw std::bad_alloc();
    throw std::runtime_error(message);
  }
  auto fault = faults_.find(call);
  // The full text is tried first, so a fault for "checkout_param(3)" wins over one for
  // "checkout_param". A call without a bracket gives the same text twice.
  if (fault == faults_.end()) fault = faults_.find(call.substr(0, call.find('(')));
  if (fault == faults_.end()) return PF_Err_NONE;
  // With two successes allowed, the first two matching calls pass and the third and later ones
  // fail, until the faults are cleared. A fault set by bare name shares one countdown among all
  // its arguments.
  if (fault->second.skip > 0) {
    --fault->second.skip;
    return PF_Err_NONE;
  }
  return fault->second.code;
}

void TestHost::Violation(const std::string& what) {
  std::lock_guard<std::mutex> lock(mutex_);
  violations_.push_back(what);
}

// Picks one command's calls out of the shared log, in the order they were made, even if other
// commands ran at the same time.
std::vector<std::string> TestHost::CallsOf(int context) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> calls;
  for (const Entry& e : log_) {
    if (e.context == context) calls.push_back(e.call);
  }
  return calls;
}

void* TestHost::NewHandle(const std::string& kind, PF_ParamIndex index) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A handle is a made-up number, not the address of an object, so neither side may dereference
  // it. The counter moves on with each one and does not go back on release, which is why a handle
  // used after its disposal is not found again.
  void* handle = reinterpret_cast<void*>(nextHandle_);
  nextHandle_ += 16;
  liveHandles_[handle] = {kind, index};
  return handle;
}

bool TestHost::ReleaseHandle(void* handle, const std::string& kind) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = liveHandles_.find(handle);
  // A live handle of another kind is refused as well and stays live.
  if (found == liveHandles_.end() || found->second.kind != kind) {
    violations_.push_back("disposal of a " + kind + " handle that is not live");
    return false;
  }
  liveHandles_.erase(found);
  return true;
}

PF_ParamIndex TestHost::HandleIndex(void* handle, const std::string& kind) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = liveHandles_.find(handle);
  // -2 means that there is no live handle of this kind; callers compare against it.
  return found == liveHandles_.end() || found->second.kind != kind ? -2 : found->second.index;
}

// ---- commands ----------------------------------------------------------------------------------------

PF_InData TestHost::MakeInData(CallContext& ctx) const {
  PF_InData in;
  // Fields not set below reach the plug-in as zero or null.
  std::memset(&in, 0, sizeof in);
  in.inter = Callbacks::Interact(shape);
  in.utils = Callbacks::Utils();
  // This is the address that the callbacks cast back to a CallContext, so the context has to
  // outlive the command.
  in.effect_ref = reinterpret_cast<PF_ProgPtr>(&ctx);
  in.current_time = frame.currentTime;
  in.time_step = frame.timeStep;
  in.time_scale = frame.timeScale;
  in.width = frame.width;
  in.height = frame.height;
  in.output_origin_x = frame.outputOriginX;
  in.output_origin_y = frame.outputOriginY;
  in.downsample_x = frame.downsampleX;
  in.downsample_y = frame.downsampleY;
  in.pixel_aspect_ratio = frame.pixelAspect;
  // A null pointer here lets a test see how the plug-in copes with a host that offers no suites.
  in.pica_basicP = shape.basicSuite ? Callbacks::BasicSuite() : nullptr;
  // Counts the array as it was built, after any shortening; it is 0 for commands that get no
  // parameters.
  in.num_params = static_cast<A_long>(ctx.paramValues.size());
  return in;
}

std::unique_ptr<CallContext> TestHost::NewContext(PixelBuffer* input, bool withParams) {
  auto ctx = std::make_unique<CallContext>();
  ctx->host = this;
  // Guards the context counter and the parameter list, which other threads may be using for
  // commands of their own.
  std::lock_guard<std::mutex> lock(mutex_);
  ctx->id = nextContext_++;
  if (withParams) {
    PF_ParamDef layer;
    std::memset(&layer, 0, sizeof layer);
    layer.param_type = PF_Param_LAYER;
    if (input != nullptr) layer.u.ld = *input->World();
    // The input layer is parameter 0, so the declared parameters that follow have the same index
    // here as in the calls.
    ctx->paramValues.push_back(layer);
    // The command works on copies, so what the plug-in writes into them does not reach the stored
    // parameters.
    ctx->paramValues.insert(ctx->paramValues.end(), params_.begin(), params_.end());
    for (PF_ParamDef& def : ctx->paramValues) {
      // Only the copies are scaled; the stored points stay at full resolution.
      if (def.param_type == PF_Param_POINT) ScaleForDownsample(def, frame);
    }
    // Lets a test pass fewer parameters than were declared. With six entries a length of 3 keeps
    // the first three, a length of 9 changes nothing, and a negative length means no limit.
    if (shape.paramArrayLength >= 0 &&
        static_cast<size_t>(shape.paramArrayLength) < ctx->paramValues.size()) {
      ctx->paramValues.resize(static_cast<size_t>(shape.paramArrayLength));
    }
  }
  return ctx;
}

CommandResult TestHost::Run(CallContext& ctx, PF_Cmd cmd, PF_LayerDef* output, void* extra, bool withParams) {
  PF_InData in = MakeInData(ctx);
  CommandResult result;
  std::memset(&result.out, 0, sizeof result.out);
  std::vector<PF_ParamDef*> params;
  // These point into the context's own vector, which must not grow or shrink while the command
  // runs.
  for (PF_ParamDef& def : ctx.paramValues) params.push_back(&def);

  // Saved and put back, so a command sent from within another on the same thread returns to the
  // outer context.
  CallContext* outer = currentContext;
  currentContext = &ctx;
  result.err = effectMain_(cmd, &in, &result.out, withParams ? params.data() : nullptr, output, extra);
  currentContext = outer;

  // Taken before the lock, because CallsOf locks the mutex itself.
  result.calls = CallsOf(ctx.id);
  std::lock_guard<std::mutex> lock(mutex_);
  const std::string name = CommandName(cmd);
  // Whatever a command takes it must give back before it returns, so a count that is not zero here
  // is a violation, whether or not the command failed.
  for (const auto& [suite, held] : ctx.suitesHeld) {
    if (held != 0) violations_.push_back(name + " returned holding " + suite);
  }
  for (const auto& [index, out] : ctx.paramsOut) {
    if (out != 0)
      violations_.push_back(name + " returned with parameter " + std::to_string(index) + " checked out");
  }
  if (ctx.pixelsOut != 0) violations_.push_back(name + " returned with the input layer's pixels checked out");
  return result;
}

CommandResult TestHost::Send(PF_Cmd cmd, PF_LayerDef* output, void* extra, bool withParams) {
  auto ctx = NewContext(nullptr, withParams);
  return Run(*ctx, cmd, output, extra, withParams);
}

Registration TestHost::Register() {
  Registration registration;
  registration.result =
      dataEntry_(reinterpret_cast<PF_PluginDataPtr>(&registration), Callbacks::Registration(),
                 Callbacks::BasicSuite(), "Morix test host", "1.0");
  return registration;
}

CommandResult TestHost::GlobalSetup() {
  return Send(PF_Cmd_GLOBAL_SETUP, nullptr, nullptr, false);
}

CommandResult TestHost::GlobalSetdown() {
  return Send(PF_Cmd_GLOBAL_SETDOWN, nullptr, nullptr, false);
}

CommandResult TestHost::ParamsSetup() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The add-param calls of the command fill the list again, so running the setup twice does not
    // declare everything twice. The lock ends with this block, since Send and the callbacks take
    // it themselves.
    params_.clear();
  }
  return Send(PF_Cmd_PARAMS_SETUP, nullptr, nullptr, false);
}

CommandResult TestHost::UserChangedParam(PF_ParamIndex changed) {
  UserChangedParamExtra extra{changed};
  return Send(PF_Cmd_USER_CHANGED_PARAM, nullptr, &extra, true);
}

CommandResult TestHost::UpdateParamsUi() {
  return Send(PF_Cmd_UPDATE_PARAMS_UI, nullptr, nullptr, true);
}

CommandResult TestHost::FrameSetup(PixelBuffer& input) {
  auto ctx = NewContext(&input, true);
  return Run(*ctx, PF_Cmd_FRAME_SETUP, nullptr, nullptr, true);
}

CommandResult TestHost::Render(PixelBuffer& input, PixelBuffer* output) {
  auto ctx = NewContext(&input, true);
  // A null output is passed on as null, so a test can see what the plug-in does without one.
  return Run(*ctx, PF_Cmd_RENDER, output != nullptr ? output->World() : nullptr, nullptr, true);
}

PreRenderResult TestHost::SmartPreRender(const PF_LRect& request, Depth depth) {
  // No parameter array goes with the smart commands; the plug-in has to check parameters out
  // through the callback.
  auto ctx = NewContext(nullptr, false);
  PF_PreRenderInput input;
  std::memset(&input, 0, sizeof input);
  input.output_request.rect = request;
  input.output_request.channel_mask = PF_ChannelMask_ARGB;
  input.output_request.preserve_rgb_of_zero_alpha = 1;  // the plug-in must ask for its own request
  input.bitdepth = static_cast<A_short>(depth);
  PF_PreRenderOutput output;
  std::memset(&output, 0, sizeof output);
  PF_PreRenderExtra extra{&input, &output, Callbacks::PreRender()};

  PreRenderResult result;
  static_cast<CommandResult&>(result) = Run(*ctx, PF_Cmd_SMART_PRE_RENDER, nullptr, &extra, false);
  result.output = output;
  {
    // The context ends with this method, and SmartRender needs these to tell which layer a
    // checkout id stands for.
    std::lock_guard<std::mutex> lock(mutex_);
    result.checkoutIds = ctx->checkoutIds;
    result.requests = ctx->requests;
    result.checkoutLayers = ctx->checkoutLayers;
  }
  // Handing over no data is allowed; the result then holds an empty pointer.
  if (output.pre_render_data == nullptr) return result;
  if (result.err != PF_Err_NONE) Violation("SMART_PRE_RENDER failed but handed over pre-render data");
  if (output.delete_pre_render_data_func == nullptr) {
    Violation("pre-render data without a function to delete it");
    // Data that cannot be deleted is neither owned nor counted, so the result's data stays empty
    // here.
    return result;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++livePreRenderData_;
  }
  const PF_DeletePreRenderDataFunc destroy = output.delete_pre_render_data_func;
  // The last copy of the result runs the plug-in's own delete function. Results must therefore be
  // dropped before this TestHost goes, because the deleter uses both the host and code in the
  // loaded library.
  result.data = std::shared_ptr<void>(output.pre_render_data, [this, destroy](void* data) {
    // Called before the lock is taken: if the plug-in's function made a recorded call, holding the
    // mutex would deadlock.
    destroy(data);
    std::lock_guard<std::mutex> lock(mutex_);
    --livePreRenderData_;
  });
  return result;
}

CommandResult TestHost::SmartRender(const PreRenderResult& pre, PixelBuffer* input, PixelBuffer* output,
                                    Depth depth) {
  auto ctx = NewContext(nullptr, false);
  ctx->smartInput = input;
  ctx->smartOutput = output;
  // Carries over what the pre-render checked out, so that asking for the pixels of another id
  // counts as a violation.
  ctx->checkoutIds = pre.checkoutIds;
  ctx->checkoutLayers = pre.checkoutLayers;
  PF_SmartRenderInput record;
  std::memset(&record, 0, sizeof record);
  // The render is asked for exactly the rectangle that the pre-render promised.
  record.output_request.rect = pre.output.result_rect;
  record.output_request.channel_mask = PF_ChannelMask_ARGB;
  record.bitdepth = static_cast<A_short>(depth);
  // Only lent: the result keeps ownership, so the same pre-render can serve several renders.
  record.pre_render_data = pre.data.get();
  PF_SmartRenderExtra extra{&record, Callbacks::SmartRender()};
  return Run(*ctx, PF_Cmd_SMART_RENDER, nullptr, &extra, false);
}

CommandResult TestHost::SmartRenderWithoutData(Depth depth) {
  // An empty result holds no data, so the plug-in receives a null pre-render pointer.
  PreRenderResult none;
  return SmartRender(none, nullptr, nullptr, depth);
}

// ---- parameter storage -------------------------------------------------------------------------------

int TestHost::DeclaredCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(params_.size());
}

PF_ParamDef TestHost::Param(PF_ParamIndex index) const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Declared parameters count from 1. Index 0 is the input layer, which is not stored here, so it
  // throws as well.
  if (index < 1 || index > static_cast<PF_ParamIndex>(params_.size())) {
    throw std::out_of_range("no parameter " + std::to_string(index));
  }
  return params_[static_cast<size_t>(index - 1)];
}

std::string TestHost::PopupItems(PF_ParamIndex index) const {
  // The copy's text pointer refers to a string that the host owns, so it is still valid outside
  // the lock.
  const PF_ParamDef def = Param(index);
  return def.u.pd.u.namesptr != nullptr ? def.u.pd.u.namesptr : "";
}

std::string TestHost::CheckboxLabel(PF_ParamIndex index) const {
  const PF_ParamDef def = Param(index);
  return def.u.bd.u.nameptr != nullptr ? def.u.bd.u.nameptr : "";
}

void TestHost::SetFloat(PF_ParamIndex index, double value) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Index 0 wraps to a huge position, so at() throws for it as for an index past the end. The type
  // is not checked: the parameter must be a float slider, because the value goes into that member
  // of the union. Commands already under way keep the copies they have.
  params_.at(static_cast<size_t>(index - 1)).u.fs_d.value = value;
}

void TestHost::SetPopup(PF_ParamIndex index, A_long value) {
  std::lock_guard<std::mutex> lock(mutex_);
  params_.at(static_cast<size_t>(index - 1)).u.pd.value = value;
}

void TestHost::SetCheckbox(PF_ParamIndex index, A_long value) {
  std::lock_guard<std::mutex> lock(mutex_);
  params_.at(static_cast<size_t>(index - 1)).u.bd.value = value;
}

void TestHost::SetAngle(PF_ParamIndex index, PF_Fixed value) {
  std::lock_guard<std::mutex> lock(mutex_);
  params_.at(static_cast<size_t>(index - 1)).u.ad.value = value;
}

// Takes full-resolution coordinates in fixed point; they are scaled down when a command or a
// checkout hands them out.
void TestHost::SetPoint(PF_ParamIndex index, PF_Fixed x, PF_Fixed y) {
  std::lock_guard<std::mutex> lock(mutex_);
  PF_ParamDef& def = params_.at(static_cast<size_t>(index - 1));
  def.u.td.x_value = x;
  def.u.td.y_value = y;
}

// Null pixels mean "None". The buffer is not copied, so it must stay alive while commands can
// reach it. A negative reference size takes the buffer's own, and zero is kept as given.
void TestHost::SetLayer(PF_ParamIndex index, PixelBuffer* pixels, A_long refWidth, A_long refHeight) {
  std::lock_guard<std::mutex> lock(mutex_);
  LayerChoice choice;
  choice.pixels = pixels;
  if (pixels != nullptr) {
    choice.refWidth = refWidth < 0 ? pixels->Width() : refWidth;
    choice.refHeight = refHeight < 0 ? pixels->Height() : refHeight;
  }
  layers_[index] = choice;
}

LayerChoice TestHost::Layer(PF_ParamIndex index) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = layers_.find(index);
  // A layer parameter that was never set behaves like "None".
  return found == layers_.end() ? LayerChoice{} : found->second;
}

// ---- what the host saw -------------------------------------------------------------------------------

std::string TestHost::OptionsButtonName() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return optionsButtonName_;
}

std::vector<PF_CustomUIInfo> TestHost::RegisteredUi() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return registeredUi_;
}

std::map<PF_ParamIndex, bool> TestHost::HiddenStreams() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return hidden_;
}

std::vector<std::array<int64_t, 3>> TestHost::CheckoutTimes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return checkoutTimes_;
}

// Lists what the plug-in has not yet given back: live handles of every kind, and pre-render data
// whose last owner is still around.
std::vector<std::string> TestHost::Outstanding() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> held;
  for (const auto& [handle, what] : liveHandles_) held.push_back(what.kind + " handle");
  if (livePreRenderData_ != 0) held.push_back(std::to_string(livePreRenderData_) + " pre-render data");
  return held;
}

std::vector<std::string> TestHost::Violations() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return violations_;
}

}  // namespace morix::testhost

namespace morix::testhost {

// ---- state behind the callbacks ----------------------------------------------------------------------

void TestHost::StoreDeclaredParam(const PF_ParamDef& def) {
  std::lock_guard<std::mutex> lock(mutex_);
  PF_ParamDef stored = def;
  // The plug-in's strings are its own; the host keeps copies, as it would in a saved project.
  const auto keep = [this](const A_char* text) -> const A_char* {
    if (text == nullptr) return nullptr;
    // Each string has its own allocation, so the pointers stored in the definitions survive when
    // the list grows.
    strings_.push_back(std::make_unique<std::string>(text));
    return strings_.back()->c_str();
  };
  if (def.param_type == PF_Param_POPUP) stored.u.pd.u.namesptr = keep(def.u.pd.u.namesptr);
  if (def.param_type == PF_Param_CHECKBOX) stored.u.bd.u.nameptr = keep(def.u.bd.u.nameptr);
  // A point starts where its default percentages of the layer put it.
  if (def.param_type == PF_Param_POINT) {
    // The default is a fixed-point percentage. 50 percent is 3276800; times a width of 1920 and
    // divided by 100 that is 62914560, or 960 pixels. The product passes 32 bits, hence the 64-bit
    // step. A later change of the frame size does not move the point.
    stored.u.td.x_value = static_cast<PF_Fixed>(int64_t{def.u.td.x_dephault} * frame.width / 100);
    stored.u.td.y_value = static_cast<PF_Fixed>(int64_t{def.u.td.y_dephault} * frame.height / 100);
  }
  params_.push_back(stored);
}

bool TestHost::CheckOutParam(CallContext& ctx, PF_ParamIndex index, PF_ParamDef* def,
                             const std::array<int64_t, 3>& times) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Noted before the range check, so the times of a refused checkout are listed too.
  checkoutTimes_.push_back(times);
  if (index < 0 || index > static_cast<PF_ParamIndex>(params_.size())) {
    violations_.push_back("checkout of parameter " + std::to_string(index) + ", which does not exist");
    return false;
  }
  if (index == 0) {
    // The input layer is answered with an empty layer record and no pixels. Its id is 0, which is
    // how CheckInParam recognises it.
    std::memset(def, 0, sizeof *def);
    def->param_type = PF_Param_LAYER;
  } else {
    *def = params_[static_cast<size_t>(index - 1)];
  }
  // Another layer comes with its pixels, "None" with none.
  if (index > 0 && def->param_type == PF_Param_LAYER) {
    // The default sits inside the layer record that is cleared and perhaps replaced by the chosen
    // buffer's world, so it is saved here and written back both times.
    const A_long dephault = def->u.ld.dephault;
    std::memset(&def->u.ld, 0, sizeof def->u.ld);
    def->u.ld.dephault = dephault;
    const auto layer = layers_.find(index);
    if (layer != layers_.end() && layer->second.pixels != nullptr) {
      def->u.ld = *layer->second.pixels->World();
      def->u.ld.dephault = dephault;
    }
  }
  if (def->param_type == PF_Param_POINT) ScaleForDownsample(*def, frame);
  // Reached only on success, so a refused checkout needs no check-in.
  ++ctx.paramsOut[index];
  return true;
}

PF_ParamIndex TestHost::CheckInParam(CallContext& ctx, const PF_ParamDef& def) {
  std::lock_guard<std::mutex> lock(mutex_);
  PF_ParamIndex index = 0;
  for (size_t i = 0; i < params_.size(); ++i) {
    // A check-in carries no index, so the parameter is found by its id. An id of 0 or an unknown
    // one counts as the input layer, index 0; if an id occurs twice the last one wins.
    if (params_[i].uu.id == def.uu.id && def.uu.id != 0) index = static_cast<PF_ParamIndex>(i + 1);
  }
  if (--ctx.paramsOut[index] < 0) {
    violations_.push_back("check-in of parameter " + std::to_string(index) + ", which was not checked out");
    // Back to zero, so that one surplus check-in is reported once and not again by Run when the
    // command ends.
    ctx.paramsOut[index] = 0;
  }
  return index;
}

void TestHost::CountSuite(CallContext* ctx, const std::string& suite, int delta) {
  if (ctx == nullptr) return;  // already recorded as a call outside any command
  std::lock_guard<std::mutex> lock(mutex_);
  // An acquire adds one and a release takes one away. A count below zero is reported and reset, so
  // a later acquire starts from a balanced state.
  if ((ctx->suitesHeld[suite] += delta) < 0) {
    violations_.push_back("release of " + suite + ", which was not acquired");
    ctx->suitesHeld[suite] = 0;
  }
}

void TestHost::CountPixels(CallContext& ctx, int delta) {
  std::lock_guard<std::mutex> lock(mutex_);
  if ((ctx.pixelsOut += delta) < 0) {
    violations_.push_back("check-in of layer pixels that were not checked out");
    ctx.pixelsOut = 0;
  }
}

void TestHost::NoteLayerCheckout(CallContext& ctx, PF_ParamIndex index, A_long checkoutId,
                                 const PF_RenderRequest& request) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The insert fails if this command has already used the id. The checkout is still noted, and the
  // id then stands for the later layer.
  if (!ctx.checkoutIds.insert(checkoutId).second) {
    violations_.push_back("layer checkout id " + std::to_string(checkoutId) + " used twice");
  }
  ctx.checkoutLayers[checkoutId] = index;
  ctx.requests.push_back(request);
}

bool TestHost::UpdateParamUi(PF_ParamIndex index, const PF_ParamDef& def) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (index < 1 || index > static_cast<PF_ParamIndex>(params_.size())) {
    violations_.push_back("PF_UpdateParamUI of parameter " + std::to_string(index) +
                          ", which does not exist");
    return false;
  }
  PF_ParamDef& stored = params_[static_cast<size_t>(index - 1)];
  // The plug-in is expected to send back a changed copy of the parameter, so the id and the type
  // must match the stored one.
  if (def.uu.id != stored.uu.id || def.param_type != stored.param_type) {
    violations_.push_back("PF_UpdateParamUI of parameter " + std::to_string(index) +
                          " with a definition that is not a copy of it");
    return false;
  }
  // Only the flags are taken over; a changed name or value in the definition has no effect.
  stored.ui_flags = def.ui_flags;
  return true;
}

bool TestHost::HasLayerCheckout(CallContext& ctx, A_long checkoutId) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return ctx.checkoutIds.count(checkoutId) != 0;
}

void TestHost::SetOptionsButtonName(const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  optionsButtonName_ = name;
}

void TestHost::AddRegisteredUi(const PF_CustomUIInfo& info) {
  std::lock_guard<std::mutex> lock(mutex_);
  registeredUi_.push_back(info);
}

void TestHost::SetHidden(PF_ParamIndex index, bool hidden) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Parameters whose hidden flag was never set have no entry, which tells them apart from those
  // set to visible.
  hidden_[index] = hidden;
}

bool TestHost::ShouldAbort(CallContext& ctx) {
  const int limit = abortAfter_.load();
  const int polls = ++ctx.abortPolls;
  // A limit of 3 lets three polls pass and cancels from the fourth on, 0 cancels at the first, and
  // a negative limit never cancels. The polls are counted in the context, so a new command does
  // not inherit them.
  return limit >= 0 && polls > limit;
}

}  // namespace morix::testhost
