// Cell drawers of the 4:2:2 formats: planar (YUV422_PLANAR; every pixel on its own, nearest
// chroma sample) and interleaved with luma first (YUV422_YUYV, YUV422_YVYU) or chroma first
// (YUV422_VYUY, YUV422_UYVY). The two chroma bytes of a pixel pair are moved together in their
// byte positions, so formats that differ only in the order of U and V share a drawer. All
// return 0.
#ifndef KVX_QNL_RENDER_YUV422DRAW_H
#define KVX_QNL_RENDER_YUV422DRAW_H

#include "render/renderer2.h"

KVX_API KvxResult kvx_qnl_Renderer2_Yuv422Planar_drawRect(const Renderer2_DrawArg* a);
KVX_API KvxResult kvx_qnl_Renderer2_Yuv422Planar_drawRectParallel(const Renderer2_DrawArg* a);
KVX_API KvxResult kvx_qnl_Renderer2_Yuv422Planar_drawRectNoRot(const Renderer2_DrawArg* a);
KVX_API KvxResult kvx_qnl_Renderer2_Yuv422Yuyv_drawRect(const Renderer2_DrawArg* a);
KVX_API KvxResult kvx_qnl_Renderer2_Yuv422Yuyv_drawRectParallel(const Renderer2_DrawArg* a);
KVX_API KvxResult kvx_qnl_Renderer2_Yuv422Yuyv_drawRectNoRot(const Renderer2_DrawArg* a);
KVX_API KvxResult kvx_qnl_Renderer2_Yuv422Uyvy_drawRect(const Renderer2_DrawArg* a);
KVX_API KvxResult kvx_qnl_Renderer2_Yuv422Uyvy_drawRectParallel(const Renderer2_DrawArg* a);
KVX_API KvxResult kvx_qnl_Renderer2_Yuv422Uyvy_drawRectNoRot(const Renderer2_DrawArg* a);

#endif
