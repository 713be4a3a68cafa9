// PF_Cmd_EVENT: the banner at the top of the Effect Controls panel, drawn through the host's DRAWBOT
// suites, and the About dialog on a click there.

#include "ui/header_event.h"

#include "host/api/suite_ids.h"
#include "host/host_error.h"
#include "host/param_table.h"
#include "host/scoped_suite.h"
#include "ui/banner_image.h"
#include "ui/banner_layout.h"
#include "ui/show_about.h"

namespace morix {

namespace {

// Host calls whose failure the host should hear about as a damaged internal structure.
void Check(PF_Err result) {
  if (result != PF_Err_NONE) RaiseHostError(PF_Err_INTERNAL_STRUCT_DAMAGED);
}

// A suite record without the function the plug-in needs is as unusable as a missing suite.
template <typename Function>
Function Require(Function function) {
  if (function == nullptr) RaiseHostError(PF_Err_INVALID_CALLBACK);
  return function;
}

// The banner wrapped as a host image; released when the drawing ends, on error paths too.
class DrawbotImage {
 public:
  DrawbotImage(const DRAWBOT_SupplierSuite1& suite, DRAWBOT_SupplierRef supplier, const void* pixels)
      : suite_(suite) {
    Check(Require(suite.NewImageFromBuffer)(supplier, kBannerWidth, kBannerHeight, kBannerRowBytes,
                                            kDRAWBOT_PixelLayout_32BGRA_Straight, pixels, &image_));
  }
  ~DrawbotImage() {
    // The supplier releases every kind of object through one function taking the common type.
    if (image_ != nullptr && suite_.ReleaseObject != nullptr)
      suite_.ReleaseObject(reinterpret_cast<DRAWBOT_ObjectRef>(image_));
  }
  DrawbotImage(const DrawbotImage&) = delete;
  DrawbotImage& operator=(const DrawbotImage&) = delete;

  DRAWBOT_ImageRef Get() const { return image_; }

 private:
  const DRAWBOT_SupplierSuite1& suite_;
  DRAWBOT_ImageRef image_ = nullptr;
};

// The surface's drawing state, pushed for the banner and popped again whatever happens.
class PushedState {
 public:
  PushedState(const DRAWBOT_SurfaceSuite2& suite, DRAWBOT_SurfaceRef surface)
      : suite_(suite), surface_(surface) {
    Check(Require(suite.PushStateStack)(surface));
    pushed_ = true;
  }
  ~PushedState() {
    if (pushed_ && suite_.PopStateStack != nullptr) suite_.PopStateStack(surface_);
  }
  PushedState(const PushedState&) = delete;
  PushedState& operator=(const PushedState&) = delete;

 private:
  const DRAWBOT_SurfaceSuite2& suite_;
  DRAWBOT_SurfaceRef surface_;
  bool pushed_ = false;
};

PF_Err DrawBanner(const PF_InData* in_data, PF_EventExtra& extra) {
  const PF_UnionableRect& area = extra.effect_win.current_frame;
  const BannerPlacement placement = PlaceBanner(area.left, area.top, area.right, area.bottom);
  if (!placement.draw) return PF_Err_NONE;

  const SPBasicSuite* basic = in_data != nullptr ? in_data->pica_basicP : nullptr;
  const ScopedSuite<EffectCustomUiSuite> customUi(basic);
  DRAWBOT_DrawRef drawRef = nullptr;
  Check(Require(customUi->PF_GetDrawingReference)(extra.contextH, &drawRef));
  if (drawRef == nullptr) return PF_Err_NONE;

  const ScopedSuite<DrawbotDrawSuite> draw(basic);
  const ScopedSuite<DrawbotSupplierSuite> supplier(basic);
  const ScopedSuite<DrawbotSurfaceSuite> surface(basic);
  DRAWBOT_SupplierRef supplierRef = nullptr;
  DRAWBOT_SurfaceRef surfaceRef = nullptr;
  Check(Require(draw->GetSupplier)(drawRef, &supplierRef));
  Check(Require(draw->GetSurface)(drawRef, &surfaceRef));

  const std::vector<uint8_t>& pixels = GetBannerPixels();
  // Made before the state is pushed, so it is released after the state is popped.
  const DrawbotImage image(*supplier.get(), supplierRef, pixels.data());
  const PushedState pushed(*surface.get(), surfaceRef);

  const float s = placement.scale;
  const DRAWBOT_MatrixF32 scale = {{{s, 0.0f, 0.0f}, {0.0f, s, 0.0f}, {0.0f, 0.0f, 1.0f}}};
  Check(Require(surface->Transform)(surfaceRef, &scale));
  const DRAWBOT_PointF32 origin = {placement.originX, placement.originY};
  Check(Require(surface->DrawImage)(surfaceRef, image.Get(), &origin, 1.0f));

  extra.evt_out_flags |= PF_EO_HANDLED_EVENT | PF_EO_NEVER_UPDATE;
  return PF_Err_NONE;
}

}  // namespace

PF_Err HandleHeaderEvent(const PF_InData* in_data, PF_EventExtra* extra) {
  if (extra == nullptr || extra->effect_win.index != kParamAbout || extra->effect_win.area != PF_EA_CONTROL) {
    return PF_Err_NONE;
  }
  switch (extra->e_type) {
    case PF_Event_DO_CLICK: {
      // The host's own output record is not passed on: a fallback About text has nowhere to go here.
      PF_OutData scratch{};
      const PF_Err result = ShowAbout(in_data, &scratch);
      extra->evt_out_flags |= PF_EO_HANDLED_EVENT;
      return result;
    }
    case PF_Event_DRAW:
      return DrawBanner(in_data, *extra);
    default:
      return PF_Err_NONE;
  }
}

}  // namespace morix
