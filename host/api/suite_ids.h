#pragma once

// Each suite the plug-in acquires: the record it is read through, and the name and version it is
// acquired and released under. Binding the three together means a suite is always released under the
// name and version it was acquired with.

#include <cstdint>

#include "host/api/host_api.h"

namespace morix {

struct AegpUtilitySuite {
  using Record = AEGP_UtilitySuite6;
  static constexpr const char* kName = "AEGP Utility Suite";
  static constexpr int32_t kVersion = 13;
};

struct AegpPfInterfaceSuite {
  using Record = AEGP_PFInterfaceSuite1;
  static constexpr const char* kName = "AEGP PF Interface Suite";
  static constexpr int32_t kVersion = 1;
};

struct AegpStreamSuite {
  using Record = AEGP_StreamSuite6;
  static constexpr const char* kName = "AEGP Stream Suite";
  static constexpr int32_t kVersion = 11;
};

struct AegpDynamicStreamSuite {
  using Record = AEGP_DynamicStreamSuite4;
  static constexpr const char* kName = "AEGP Dynamic Stream Suite";
  static constexpr int32_t kVersion = 5;
};

struct AegpEffectSuite {
  using Record = AEGP_EffectSuite4;
  static constexpr const char* kName = "AEGP Effect Suite";
  static constexpr int32_t kVersion = 4;
};

struct EffectUiSuite {
  using Record = PF_EffectUISuite1;
  static constexpr const char* kName = "PF Effect UI Suite";
  static constexpr int32_t kVersion = 1;
};

struct ParamUtilsSuite {
  using Record = PF_ParamUtilsSuite3;
  static constexpr const char* kName = "PF Param Utils Suite";
  static constexpr int32_t kVersion = 3;
};

struct EffectCustomUiSuite {
  using Record = PF_EffectCustomUISuite2;
  static constexpr const char* kName = "PF Effect Custom UI Suite";
  static constexpr int32_t kVersion = 2;
};

struct DrawbotDrawSuite {
  using Record = DRAWBOT_DrawbotSuite1;
  static constexpr const char* kName = "DRAWBOT Draw Suite";
  static constexpr int32_t kVersion = 1;
};

struct DrawbotSupplierSuite {
  using Record = DRAWBOT_SupplierSuite1;
  static constexpr const char* kName = "DRAWBOT Supplier Suite";
  static constexpr int32_t kVersion = 1;
};

struct DrawbotSurfaceSuite {
  using Record = DRAWBOT_SurfaceSuite2;
  static constexpr const char* kName = "DRAWBOT Surface Suite";
  static constexpr int32_t kVersion = 2;
};

struct AppSuite {
  using Record = PFAppSuite6;
  static constexpr const char* kName = "PF AE App Suite";
  static constexpr int32_t kVersion = 1;
};

#if defined(MORIX_AE_SDK)
// Built against the vendor's headers: each suite is acquired under the name and version that they declare
// for its record, so a record read under the wrong version cannot go unnoticed.
namespace suite_check {

constexpr bool SameText(const char* a, const char* b) {
  while (*a != 0 && *a == *b) {
    ++a;
    ++b;
  }
  return *a == *b;
}

template <typename SuiteId>
constexpr bool Declared(const char* name, int32_t version) {
  return SameText(SuiteId::kName, name) && SuiteId::kVersion == version;
}

static_assert(Declared<AegpUtilitySuite>(kAEGPUtilitySuite, kAEGPUtilitySuiteVersion6));
static_assert(Declared<AegpPfInterfaceSuite>(kAEGPPFInterfaceSuite, kAEGPPFInterfaceSuiteVersion1));
static_assert(Declared<AegpStreamSuite>(kAEGPStreamSuite, kAEGPStreamSuiteVersion6));
static_assert(Declared<AegpDynamicStreamSuite>(kAEGPDynamicStreamSuite, kAEGPDynamicStreamSuiteVersion4));
static_assert(Declared<AegpEffectSuite>(kAEGPEffectSuite, kAEGPEffectSuiteVersion4));
static_assert(Declared<EffectUiSuite>(kPFEffectUISuite, kPFEffectUISuiteVersion1));
static_assert(Declared<ParamUtilsSuite>(kPFParamUtilsSuite, kPFParamUtilsSuiteVersion3));
static_assert(Declared<EffectCustomUiSuite>(kPFEffectCustomUISuite, kPFEffectCustomUISuiteVersion2));
static_assert(Declared<DrawbotDrawSuite>(kDRAWBOT_DrawSuite, kDRAWBOT_DrawSuite_Version1));
static_assert(Declared<DrawbotSupplierSuite>(kDRAWBOT_SupplierSuite, kDRAWBOT_SupplierSuite_Version1));
static_assert(Declared<DrawbotSurfaceSuite>(kDRAWBOT_SurfaceSuite, kDRAWBOT_SurfaceSuite_Version2));
static_assert(Declared<AppSuite>(kPFAppSuite, kPFAppSuiteVersion6));

}  // namespace suite_check
#endif

}  // namespace morix
