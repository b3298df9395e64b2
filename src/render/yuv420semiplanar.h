// Cell drawers of the 4:2:0 semi-planar formats (YUV420_SEMIPLANAR, YVU420_SEMIPLANAR): luma
// bilinear with 4-bit weights, chroma pairs taken from the nearest source pair (plain), from the
// middle of each destination pair rounded to the nearest (high quality) or with luma taken from
// the nearest pixel (nearest), and plain copies of straight runs. The order of the two chroma
// bytes is never looked at. All return 0.
#ifndef KVX_QNL_RENDER_YUV420SEMIPLANAR_H
#define KVX_QNL_RENDER_YUV420SEMIPLANAR_H

#include "render/renderer2.h"

KVX_API KvxResult kvx_qnl_Renderer2_Yuv420Semiplanar_drawRectNoRot(const Renderer2_DrawArg* a);
KVX_API KvxResult kvx_qnl_Renderer2_Yuv420Semiplanar_drawRectParallel(const Renderer2_DrawArg* a);
KVX_API KvxResult kvx_qnl_Renderer2_Yuv420Semiplanar_drawRect(const Renderer2_DrawArg* a);
KVX_API KvxResult kvx_qnl_Renderer2_Yuv420Semiplanar_drawRectMemcpy(const Renderer2_DrawArg* a);
KVX_API KvxResult kvx_qnl_Renderer2_Yuv420SemiplanarHQ_drawRectNoRot(const Renderer2_DrawArg* a);
KVX_API KvxResult kvx_qnl_Renderer2_Yuv420SemiplanarHQ_drawRectParallel(const Renderer2_DrawArg* a);
KVX_API KvxResult kvx_qnl_Renderer2_Yuv420SemiplanarHQ_drawRect(const Renderer2_DrawArg* a);
KVX_API KvxResult kvx_qnl_Renderer2_Yuv420SemiplanarNN_drawRectNoRot(const Renderer2_DrawArg* a);
KVX_API KvxResult kvx_qnl_Renderer2_Yuv420SemiplanarNN_drawRectParallel(const Renderer2_DrawArg* a);
KVX_API KvxResult kvx_qnl_Renderer2_Yuv420SemiplanarNN_drawRect(const Renderer2_DrawArg* a);

#endif
