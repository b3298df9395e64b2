// Cell drawers of the 4:2:0 planar format (YUV420_PLANAR): plain (luma bilinear, nearest chroma
// sample), high quality (no clipping, chroma sited at the middle of each destination pair and
// row pair) and plain copies of straight runs. All return 0.
#ifndef KVX_QNL_RENDER_YUV420PLANAR_H
#define KVX_QNL_RENDER_YUV420PLANAR_H

#include "render/renderer2.h"

KVX_API KvxResult kvx_qnl_Renderer2_Yuv420Planar_drawRectNoRot(const Renderer2_DrawArg* a);
KVX_API KvxResult kvx_qnl_Renderer2_Yuv420Planar_drawRectParallel(const Renderer2_DrawArg* a);
KVX_API KvxResult kvx_qnl_Renderer2_Yuv420Planar_drawRect(const Renderer2_DrawArg* a);
KVX_API KvxResult kvx_qnl_Renderer2_Yuv420Planar_drawRectMemcpy(const Renderer2_DrawArg* a);
KVX_API KvxResult kvx_qnl_Renderer2_Yuv420PlanarHQ_drawRectNoRot(const Renderer2_DrawArg* a);
KVX_API KvxResult kvx_qnl_Renderer2_Yuv420PlanarHQ_drawRectParallel(const Renderer2_DrawArg* a);
KVX_API KvxResult kvx_qnl_Renderer2_Yuv420PlanarHQ_drawRect(const Renderer2_DrawArg* a);

#endif
