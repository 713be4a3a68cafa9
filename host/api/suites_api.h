#pragma once

// Our own declarations of the suites the plug-in takes from the host: the basic suite through which all
// others are acquired, the AEGP suites used for registration and parameter visibility, the effect UI
// suites, the app suite and the DRAWBOT drawing suites. Each suite record holds only the functions the
// plug-in calls. See effect_api.h for what these declarations are and are not.

#include "host/api/effect_api.h"

typedef int32_t SPErr;

// Every other suite comes from here by name and version. A suite stays usable until released with the
// same name and version.
typedef struct SPBasicSuite {
  SPErr (*AcquireSuite)(const char* name, int32_t version, const void** suite);
  SPErr (*ReleaseSuite)(const char* name, int32_t version);
} SPBasicSuite;

// ---- AEGP ----------------------------------------------------------------------------------------------
typedef A_long AEGP_PluginID;
typedef struct _AEGP_GlobalRefcon* AEGP_GlobalRefcon;
typedef struct _AEGP_EffectRefH* AEGP_EffectRefH;
typedef struct _AEGP_StreamRefH* AEGP_StreamRefH;
typedef A_long AEGP_DynStreamFlags;

enum {
  AEGP_DynStreamFlag_HIDDEN = 2,
};

typedef struct {
  A_Err (*AEGP_RegisterWithAEGP)(AEGP_GlobalRefcon global_refcon, const A_char* plugin_nameZ,
                                 AEGP_PluginID* plugin_id);
} AEGP_UtilitySuite6;

typedef struct {
  // A new handle on the effect instance behind `effect_ref`; the caller disposes of it.
  A_Err (*AEGP_GetNewEffectForEffect)(AEGP_PluginID aegp_plugin_id, PF_ProgPtr effect_ref,
                                      AEGP_EffectRefH* effectPH);
} AEGP_PFInterfaceSuite1;

typedef struct {
  // A new handle on the stream of the effect's parameter `param_index`; the caller disposes of it.
  A_Err (*AEGP_GetNewEffectStreamByIndex)(AEGP_PluginID aegp_plugin_id, AEGP_EffectRefH effectH,
                                          PF_ParamIndex param_index, AEGP_StreamRefH* streamPH);
  A_Err (*AEGP_DisposeStream)(AEGP_StreamRefH streamH);
} AEGP_StreamSuite6;

typedef struct {
  A_Err (*AEGP_SetDynamicStreamFlag)(AEGP_StreamRefH streamH, AEGP_DynStreamFlags one_flag,
                                     A_Boolean undoableB, A_Boolean setB);
} AEGP_DynamicStreamSuite4;

typedef struct {
  A_Err (*AEGP_DisposeEffect)(AEGP_EffectRefH effectH);
} AEGP_EffectSuite4;

// ---- effect UI -----------------------------------------------------------------------------------------
typedef struct {
  // Relabels the effect's options button in the Effect Controls panel.
  PF_Err (*PF_SetOptionsButtonName)(PF_ProgPtr effect_ref, const A_char* nameZ);
} PF_EffectUISuite1;

// ---- parameter utilities -------------------------------------------------------------------------------
typedef struct {
  // Changes the panel's presentation of parameter `param_index` (its UI flags) to that of `defP`, a copy of
  // the parameter's definition.
  PF_Err (*PF_UpdateParamUI)(PF_ProgPtr effect_ref, PF_ParamIndex param_index, const PF_ParamDef* defP);
} PF_ParamUtilsSuite3;

// ---- host application ----------------------------------------------------------------------------------
typedef A_long PF_App_ColorType;

enum {
  PF_App_Color_TEXT = 2,
  PF_App_Color_PANEL_BACKGROUND = 1000,
};

// Three 16-bit channels.
typedef struct {
  A_u_short red;
  A_u_short green;
  A_u_short blue;
} PF_App_Color;

typedef struct {
  PF_Err (*PF_AppGetColor)(PF_App_ColorType color_type, PF_App_Color* app_colorP);
  // True when the host runs without a user interface.
  PF_Err (*PF_IsRenderEngine)(PF_Boolean* render_enginePB);
} PFAppSuite6;
