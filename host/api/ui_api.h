#pragma once

// Our own declarations of the host's custom UI records and suites: the event record of PF_Cmd_EVENT, the
// custom UI registration, the drawing reference and the DRAWBOT drawing suites. See effect_api.h for what
// these declarations are and are not.

#include "host/api/effect_api.h"
#include "host/api/suites_api.h"

// ---- custom UI registration ------------------------------------------------------------------------------
enum {
  PF_CustomEFlag_EFFECT = 1L << 2,  // events in the Effect Controls panel
};

typedef struct PF_CustomUIInfo {
  A_long events;
} PF_CustomUIInfo;

// ---- events
// ------------------------------------------------------------------------------------------------
typedef struct _PF_Context* PF_ContextH;
typedef A_long PF_EventType;
typedef A_long PF_EffectArea;
typedef A_long PF_EventOutFlags;

enum {
  PF_Event_DO_CLICK = 2,
  PF_Event_DRAW = 4,
};

enum {
  PF_EA_CONTROL = 2,  // the parameter's control area, not its title
};

enum {
  PF_EO_HANDLED_EVENT = 1L << 0,
  PF_EO_NEVER_UPDATE = 1L << 2,
};

typedef struct {
  A_long left;
  A_long top;
  A_long right;
  A_long bottom;
} PF_UnionableRect;

typedef struct {
  PF_ParamIndex index;  // the parameter the event is for
  PF_EffectArea area;
  PF_UnionableRect current_frame;  // the area's rectangle in panel coordinates
} PF_EffectWindowInfo;

typedef struct {
  PF_ContextH contextH;
  PF_EventType e_type;
  PF_EffectWindowInfo effect_win;
  PF_EventOutFlags evt_out_flags;
} PF_EventExtra;

// ---- DRAWBOT
// -----------------------------------------------------------------------------------------------
typedef struct _DRAWBOT_DrawRef* DRAWBOT_DrawRef;
typedef struct _DRAWBOT_SupplierRef* DRAWBOT_SupplierRef;
typedef struct _DRAWBOT_SurfaceRef* DRAWBOT_SurfaceRef;
// Every object the supplier makes is released as a DRAWBOT_ObjectRef, yet each kind has a pointer type of
// its own (as in the host's headers): an image reference reaches ReleaseObject only by an explicit cast.
typedef struct _DRAWBOT_ObjectRef* DRAWBOT_ObjectRef;
typedef struct _DRAWBOT_ImageRef* DRAWBOT_ImageRef;
typedef A_long DRAWBOT_PixelLayout;

enum {
  kDRAWBOT_PixelLayout_32BGRA_Straight = 6,
};

typedef struct {
  float x;
  float y;
} DRAWBOT_PointF32;

typedef struct {
  float mat[3][3];
} DRAWBOT_MatrixF32;

typedef struct {
  // The drawing reference of the event's context.
  PF_Err (*PF_GetDrawingReference)(const PF_ContextH effect_contextH, DRAWBOT_DrawRef* referenceP0);
} PF_EffectCustomUISuite2;

typedef struct {
  SPErr (*GetSupplier)(DRAWBOT_DrawRef in_drawbot_ref, DRAWBOT_SupplierRef* out_supplierP);
  SPErr (*GetSurface)(DRAWBOT_DrawRef in_drawbot_ref, DRAWBOT_SurfaceRef* out_surfaceP);
} DRAWBOT_DrawbotSuite1;

typedef struct {
  SPErr (*NewImageFromBuffer)(DRAWBOT_SupplierRef in_supplier_ref, int in_width, int in_height,
                              int in_row_bytes, DRAWBOT_PixelLayout in_pl, const void* in_dataP,
                              DRAWBOT_ImageRef* out_imageP);
  SPErr (*ReleaseObject)(DRAWBOT_ObjectRef in_obj_ref);
} DRAWBOT_SupplierSuite1;

typedef struct {
  SPErr (*PushStateStack)(DRAWBOT_SurfaceRef in_surface_ref);
  SPErr (*PopStateStack)(DRAWBOT_SurfaceRef in_surface_ref);
  SPErr (*Transform)(DRAWBOT_SurfaceRef in_surface_ref, const DRAWBOT_MatrixF32* in_matrixP);
  SPErr (*DrawImage)(DRAWBOT_SurfaceRef in_surface_ref, DRAWBOT_ImageRef in_image_ref,
                     const DRAWBOT_PointF32* in_originP, float in_alpha);
} DRAWBOT_SurfaceSuite2;
