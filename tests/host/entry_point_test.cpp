#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "test_support.h"

namespace morix::testhost {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(Registration, ReportsTheEffectsIdentity) {
  TestHost host(PluginPath());
  const Registration r = host.Register();
  EXPECT_EQ(r.result, PF_Err_NONE);
  EXPECT_EQ(r.callbacks, 1);
  EXPECT_EQ(r.name, "tsrn_Bokeh_Morix");
  EXPECT_EQ(r.matchName, "tsrn Bokeh Morix");
  EXPECT_EQ(r.category, "Tessaron");
  EXPECT_EQ(r.entryPoint, "EffectMain");
  EXPECT_EQ(static_cast<uint32_t>(r.kind), 0x6546'4B54u);  // 'eFKT'
  EXPECT_EQ(r.apiMajor, 13);
  EXPECT_EQ(r.apiMinor, 28);
  EXPECT_EQ(r.reservedInfo, 8);
  EXPECT_EQ(r.supportUrl.rfind("https://", 0), 0u) << r.supportUrl;
}

}  // namespace
}  // namespace morix::testhost
