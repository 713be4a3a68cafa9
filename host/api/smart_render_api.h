#pragma once

// Our own declarations of the host's smart rendering records (pre-render and render) and their callbacks.
// See effect_api.h for what these declarations are and are not.

#include "host/api/effect_api.h"

enum {
  PF_ChannelMask_ARGB = 0xF,
};

// What the host asks an effect (or an effect asks of its input) to produce.
typedef struct {
  PF_LRect rect;
  PF_ChannelMask channel_mask;
  PF_Boolean preserve_rgb_of_zero_alpha;
} PF_RenderRequest;

// What the host can deliver for a checked-out input layer.
typedef struct {
  PF_LRect result_rect;
  PF_LRect max_result_rect;  // everything the input could produce, possibly beyond the layer
  A_long ref_width;          // the layer's size at full resolution; 0 when unknown
  A_long ref_height;
} PF_CheckoutResult;

typedef void (*PF_DeletePreRenderDataFunc)(void* pre_render_data);

typedef struct {
  PF_RenderRequest output_request;
  A_short bitdepth;  // 8, 16 or 32
} PF_PreRenderInput;

typedef struct {
  PF_LRect result_rect;
  PF_LRect max_result_rect;
  void* pre_render_data;  // owned by the host once set; freed through delete_pre_render_data_func
  PF_DeletePreRenderDataFunc delete_pre_render_data_func;
} PF_PreRenderOutput;

typedef struct {
  PF_Err (*checkout_layer)(PF_ProgPtr effect_ref, PF_ParamIndex index, A_long checkout_idL,
                           const PF_RenderRequest* req, A_long what_time, A_long time_step,
                           A_u_long time_scale, PF_CheckoutResult* checkout_result);
} PF_PreRenderCallbacks;

typedef struct {
  PF_PreRenderInput* input;
  PF_PreRenderOutput* output;
  PF_PreRenderCallbacks* cb;
} PF_PreRenderExtra;

typedef struct {
  PF_RenderRequest output_request;
  A_short bitdepth;       // 8, 16 or 32
  void* pre_render_data;  // what SMART_PRE_RENDER handed over
} PF_SmartRenderInput;

typedef struct {
  // Pixels of the layer checked out under `checkout_idL` during pre-render; valid until checked in.
  PF_Err (*checkout_layer_pixels)(PF_ProgPtr effect_ref, A_long checkout_idL, PF_EffectWorld** pixels);
  PF_Err (*checkin_layer_pixels)(PF_ProgPtr effect_ref, A_long checkout_idL);
  PF_Err (*checkout_output)(PF_ProgPtr effect_ref, PF_EffectWorld** output);
} PF_SmartRenderCallbacks;

typedef struct {
  PF_SmartRenderInput* input;
  PF_SmartRenderCallbacks* cb;
} PF_SmartRenderExtra;
