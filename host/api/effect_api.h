#pragma once

// Our own declarations of the host's effect API: the scalar types, the command, flag and error constants,
// and the records that the entry point receives. Written from what this plug-in uses, with the host's own
// names, so that the same plug-in code also compiles against the vendor's headers (see host_api.h).
//
// These records hold only the members the plug-in reads or writes; they are not laid out like the host's
// own records. A plug-in meant for the real host is built against the vendor's headers; these serve every
// build without them, and the test host that drives the plug-in here. Where the vendor's pointer types are
// distinct (pixels, images and objects, registration handles), so are ours: code that mixes them up
// fails in this build too.

#include <cstdint>

// ---- scalar types ------------------------------------------------------------------------------------
typedef int32_t A_long;
typedef uint32_t A_u_long;
typedef int16_t A_short;
typedef uint16_t A_u_short;
typedef char A_char;
typedef unsigned char A_u_char;
typedef unsigned char A_Boolean;
typedef A_long A_Err;

typedef A_long PF_Err;
typedef A_long PF_Cmd;
typedef A_char PF_Boolean;
typedef A_long PF_Fixed;  // 16.16 fixed point
typedef double PF_FpLong;
typedef float PF_FpShort;
typedef A_long PF_ParamIndex;
typedef A_long PF_ParamType;
typedef A_long PF_ParamFlags;
typedef A_long PF_ParamUIFlags;
typedef A_long PF_OutFlags;
typedef A_long PF_OutFlags2;
typedef A_long PF_WorldFlags;
typedef A_long PF_ChannelMask;
typedef A_long PF_PlatDataID;
typedef A_short PF_ValueDisplayFlags;

// The host's handle on one effect instance for the length of a call; opaque to the plug-in.
typedef struct _PF_ProgressInfo* PF_ProgPtr;

// ---- error codes -------------------------------------------------------------------------------------
enum {
  PF_Err_NONE = 0,
  PF_Err_OUT_OF_MEMORY = 4,
  PF_Err_INTERNAL_STRUCT_DAMAGED = 512,
  PF_Err_INVALID_CALLBACK = 515,
  PF_Interrupt_CANCEL = 517,
};

// ---- commands ----------------------------------------------------------------------------------------
enum {
  PF_Cmd_ABOUT = 0,
  PF_Cmd_GLOBAL_SETUP = 1,
  PF_Cmd_GLOBAL_SETDOWN = 3,
  PF_Cmd_PARAMS_SETUP = 4,
  PF_Cmd_DO_DIALOG = 9,
  PF_Cmd_FRAME_SETUP = 10,
  PF_Cmd_RENDER = 11,
  PF_Cmd_USER_CHANGED_PARAM = 13,
  PF_Cmd_UPDATE_PARAMS_UI = 14,
  PF_Cmd_EVENT = 15,
  PF_Cmd_SMART_PRE_RENDER = 23,
  PF_Cmd_SMART_RENDER = 24,
};

// ---- global flags ------------------------------------------------------------------------------------
enum {
  PF_OutFlag_I_DO_DIALOG = 1L << 5,
  PF_OutFlag_DISPLAY_ERROR_MESSAGE = 1L << 8,
  PF_OutFlag_I_EXPAND_BUFFER = 1L << 9,
  PF_OutFlag_CUSTOM_UI = 1L << 15,
  PF_OutFlag_DEEP_COLOR_AWARE = 1L << 25,
  PF_OutFlag_SEND_UPDATE_PARAMS_UI = 1L << 26,
};

enum {
  PF_OutFlag2_SUPPORTS_SMART_RENDER = 1L << 10,
  PF_OutFlag2_FLOAT_COLOR_AWARE = 1L << 12,
  PF_OutFlag2_SUPPORTS_THREADED_RENDERING = 1L << 27,
};

// ---- parameters --------------------------------------------------------------------------------------
enum {
  PF_Param_LAYER = 0,
  PF_Param_ANGLE = 3,
  PF_Param_CHECKBOX = 4,
  PF_Param_POINT = 6,
  PF_Param_POPUP = 7,
  PF_Param_NO_DATA = 9,
  PF_Param_FLOAT_SLIDER = 10,
  PF_Param_GROUP_START = 13,
  PF_Param_GROUP_END = 14,
};

enum {
  PF_ParamFlag_CANNOT_TIME_VARY = 1L << 1,
  PF_ParamFlag_COLLAPSE_TWIRLY = 1L << 5,
  PF_ParamFlag_SUPERVISE = 1L << 6,
  PF_ParamFlag_SKIP_REVEAL_WHEN_UNHIDDEN = 1L << 9,
};

enum {
  PF_PUI_CONTROL = 1L << 1,
  PF_PUI_DISABLED = 1L << 5,  // greyed out in the panel; set through PF_UpdateParamUI
};

// A layer parameter's default: no layer.
enum {
  PF_LayerDefault_NONE = 0,
};

enum {
  PF_ValueDisplayFlag_PERCENT = 1 << 0,
};

enum {
  PF_MAX_EFFECT_PARAM_NAME_LEN = 31,
  PF_MAX_EFFECT_MSG_LEN = 255,
};

// ---- pixel buffers -----------------------------------------------------------------------------------
enum {
  PF_WorldFlag_DEEP = 1L << 0,  // 16 bits per channel
};

// One 8-bit pixel. A buffer's `data` points at these whatever its depth, so a buffer's bytes are reached
// by reinterpreting the pointer, as with the host's own type.
typedef struct {
  A_u_char alpha;
  A_u_char red;
  A_u_char green;
  A_u_char blue;
} PF_Pixel;
typedef PF_Pixel* PF_PixelPtr;

// Four channels per pixel in the order alpha, red, green, blue.
typedef struct PF_LayerDef {
  PF_WorldFlags world_flags;
  PF_PixelPtr data;
  A_long rowbytes;
  A_long width;
  A_long height;
  A_long origin_x;  // layer position of the buffer's column 0
  A_long origin_y;  // layer position of the buffer's row 0
  A_long dephault;  // a layer parameter's default layer
} PF_LayerDef;
typedef PF_LayerDef PF_EffectWorld;

typedef struct {
  A_long h;
  A_long v;
} PF_Point;

typedef struct {
  A_long left;
  A_long top;
  A_long right;
  A_long bottom;
} PF_LRect;

typedef struct {
  A_long num;
  A_u_long den;
} PF_RationalScale;

// ---- parameter definitions ---------------------------------------------------------------------------
typedef struct {
  A_long value;  // 1-based
  A_short num_choices;
  A_short dephault;
  union {
    const A_char* namesptr;  // items separated by '|'
  } u;
} PF_PopupDef;

typedef struct {
  A_long value;
  PF_Boolean dephault;
  union {
    const A_char* nameptr;  // text beside the box
  } u;
} PF_CheckBoxDef;

typedef struct {
  PF_Fixed value;  // degrees, 16.16
  PF_Fixed dephault;
  PF_Fixed valid_min;
  PF_Fixed valid_max;
} PF_AngleDef;

typedef struct {
  PF_FpLong value;
  PF_FpShort valid_min;
  PF_FpShort valid_max;
  PF_FpShort slider_min;
  PF_FpShort slider_max;
  PF_FpShort dephault;
  A_short precision;  // decimals shown
  PF_ValueDisplayFlags display_flags;
  A_u_long fs_flags;
  PF_FpShort curve_tolerance;
} PF_FloatSliderDef;

// A point in the layer, 16.16 fixed point, in the pixels of the render's resolution; the default is in
// percent of the layer's width and height.
typedef struct {
  PF_Fixed x_value;
  PF_Fixed y_value;
  PF_Boolean restrict_bounds;
  PF_Fixed x_dephault;
  PF_Fixed y_dephault;
} PF_PointDef;

typedef union {
  PF_LayerDef ld;
  PF_PointDef td;
  PF_AngleDef ad;
  PF_CheckBoxDef bd;
  PF_PopupDef pd;
  PF_FloatSliderDef fs_d;
} PF_ParamDefUnion;

typedef struct PF_ParamDef {
  union {
    A_long id;  // the parameter's identity in saved projects
  } uu;
  PF_ParamUIFlags ui_flags;
  A_short ui_width;
  A_short ui_height;
  PF_ParamType param_type;
  A_char name[PF_MAX_EFFECT_PARAM_NAME_LEN + 1];
  PF_ParamFlags flags;
  PF_ParamDefUnion u;
} PF_ParamDef, *PF_ParamDefPtr, **PF_ParamList;

// ---- interact and utility callbacks ------------------------------------------------------------------
struct PF_CustomUIInfo;

typedef struct {
  // Fills `param` with the value of parameter `index` at the given time; valid until checked in.
  PF_Err (*checkout_param)(PF_ProgPtr effect_ref, PF_ParamIndex index, A_long what_time, A_long time_step,
                           A_u_long time_scale, PF_ParamDef* param);
  PF_Err (*checkin_param)(PF_ProgPtr effect_ref, PF_ParamDef* param);
  // Declares one parameter during PARAMS_SETUP; index -1 appends.
  PF_Err (*add_param)(PF_ProgPtr effect_ref, PF_ParamIndex index, PF_ParamDefPtr def);
  // Non-zero when the host asks the current render to stop.
  PF_Err (*abort)(PF_ProgPtr effect_ref);
  PF_Err (*register_ui)(PF_ProgPtr effect_ref, PF_CustomUIInfo* cust_info);
} PF_InteractCallbacks;

enum {
  PF_PlatData_MAIN_WND = 0,
};

typedef struct {
  PF_Err (*get_platform_data)(PF_ProgPtr effect_ref, PF_PlatDataID which, void* data);
} PF_UtilCallbacks;

// ---- the records of one call -------------------------------------------------------------------------
struct SPBasicSuite;

typedef struct PF_InData {
  PF_InteractCallbacks inter;
  PF_UtilCallbacks* utils;
  PF_ProgPtr effect_ref;
  A_long num_params;  // entries in the parameter array of this call, the input layer included
  A_long current_time;
  A_long time_step;
  A_u_long time_scale;
  A_long width;  // the input layer, full resolution
  A_long height;
  A_long output_origin_x;
  A_long output_origin_y;
  PF_RationalScale downsample_x;
  PF_RationalScale downsample_y;
  PF_RationalScale pixel_aspect_ratio;
  SPBasicSuite* pica_basicP;
} PF_InData;

typedef struct PF_OutData {
  A_u_long my_version;
  PF_OutFlags out_flags;
  A_long num_params;
  A_long width;  // FRAME_SETUP: the output buffer's size
  A_long height;
  PF_Point origin;  // FRAME_SETUP: where the layer's top-left lies in the output
  A_char return_msg[PF_MAX_EFFECT_MSG_LEN + 1];
  PF_OutFlags2 out_flags2;
} PF_OutData;

// ---- registration ------------------------------------------------------------------------------------
// The host's handle on one registration; opaque to the plug-in.
typedef struct PF_PluginData* PF_PluginDataPtr;

typedef PF_Err (*PF_PluginDataCB2)(PF_PluginDataPtr inPtr, const A_u_char* inNameZ,
                                   const A_u_char* inMatchNameZ, const A_u_char* inCategoryZ,
                                   const A_u_char* inEntryPointNameZ, A_long inkind, A_long inApiVersionMajor,
                                   A_long inApiVersionMinor, A_long inReservedInfo,
                                   const A_u_char* inSupportURLZ);
