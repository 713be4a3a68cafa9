#pragma once

// The one include for the host's API. By default it brings in our own declarations (the other headers of
// this folder). Configured with -DMORIX_AE_SDK_DIR=<the vendor's SDK>, the build defines MORIX_AE_SDK and
// puts the SDK's header folders on the include path; then the vendor's headers are used instead and the
// plug-in code compiles unchanged against them.

#if defined(MORIX_AE_SDK)
#include "AE_Effect.h"
#include "AE_EffectCB.h"
#include "AE_EffectCBSuites.h"
#include "AE_EffectSuites.h"
#include "AE_EffectUI.h"
#include "AE_GeneralPlug.h"
#include "AE_PluginData.h"
#include "SPBasic.h"
#include "adobesdk/DrawbotSuite.h"
#else
#include "host/api/effect_api.h"
#include "host/api/smart_render_api.h"
#include "host/api/suites_api.h"
#include "host/api/ui_api.h"
#endif
