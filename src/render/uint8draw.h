// Cell drawers of the single-channel 8-bit format (UINT8): the luma path of the 4:2:0 drawers on
// plane 0 alone. Source rows are limited to the last row, and a tail pixel's column to the one
// before the last, so that its right neighbour is the last column. All return 0.
#ifndef KVX_QNL_RENDER_UINT8DRAW_H
#define KVX_QNL_RENDER_UINT8DRAW_H

#include "render/renderer2.h"

KVX_API KvxResult kvx_qnl_Renderer2_Uint8_drawRectNoRot(const Renderer2_DrawArg* a);
KVX_API KvxResult kvx_qnl_Renderer2_Uint8_drawRectParallel(const Renderer2_DrawArg* a);
KVX_API KvxResult kvx_qnl_Renderer2_Uint8_drawRect(const Renderer2_DrawArg* a);

#endif
