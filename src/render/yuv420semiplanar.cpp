/*
 * Forwards semi-planar 4:2:0 cells to the shared draw420 and copy420, with true as the second
 * argument for interleaved chroma. Three families of entry points differ in the sampling mode
 * alone, and within a family only the cell kind changes.
 */
#include "render/yuv420semiplanar.h"

#include "render/draw420.h"

using namespace kvx_draw;

KVX_API KvxResult kvx_qnl_Renderer2_Yuv420Semiplanar_drawRectNoRot(const Renderer2_DrawArg* a) {
  return draw420<kBilinear>(a, true, kNoRot, true, false);
}
KVX_API KvxResult kvx_qnl_Renderer2_Yuv420Semiplanar_drawRectParallel(const Renderer2_DrawArg* a) {
  return draw420<kBilinear>(a, true, kParallel, true, false);
}
KVX_API KvxResult kvx_qnl_Renderer2_Yuv420Semiplanar_drawRect(const Renderer2_DrawArg* a) {
  return draw420<kBilinear>(a, true, kQuad, true, false);
}
KVX_API KvxResult kvx_qnl_Renderer2_Yuv420Semiplanar_drawRectMemcpy(const Renderer2_DrawArg* a) {
  return copy420(a, true);
}
// Unlike the planar high quality drawers, these pass the same last two flags as the plain ones, so
// boundary handling does not change with the quality.
KVX_API KvxResult kvx_qnl_Renderer2_Yuv420SemiplanarHQ_drawRectNoRot(const Renderer2_DrawArg* a) {
  return draw420<kHighQuality>(a, true, kNoRot, true, false);
}
KVX_API KvxResult kvx_qnl_Renderer2_Yuv420SemiplanarHQ_drawRectParallel(const Renderer2_DrawArg* a) {
  return draw420<kHighQuality>(a, true, kParallel, true, false);
}
KVX_API KvxResult kvx_qnl_Renderer2_Yuv420SemiplanarHQ_drawRect(const Renderer2_DrawArg* a) {
  return draw420<kHighQuality>(a, true, kQuad, true, false);
}
// Only the template argument differs from the plain drawers; the layout, kinds and flags must stay
// in step with them.
KVX_API KvxResult kvx_qnl_Renderer2_Yuv420SemiplanarNN_drawRectNoRot(const Renderer2_DrawArg* a) {
  return draw420<kNearest>(a, true, kNoRot, true, false);
}
KVX_API KvxResult kvx_qnl_Renderer2_Yuv420SemiplanarNN_drawRectParallel(const Renderer2_DrawArg* a) {
  return draw420<kNearest>(a, true, kParallel, true, false);
}
KVX_API KvxResult kvx_qnl_Renderer2_Yuv420SemiplanarNN_drawRect(const Renderer2_DrawArg* a) {
  return draw420<kNearest>(a, true, kQuad, true, false);
}
