/*
 * Forwards planar 4:2:0 cells to the shared draw420 and copy420 templates and helpers, holding no
 * state of its own. The second argument false selects separate U and V planes, where the
 * semi-planar drawers pass true; the template argument sets the sampling and the kind follows the
 * shape of the cell.
 */
#include "render/yuv420planar.h"

#include "render/draw420.h"

using namespace kvx_draw;

KVX_API KvxResult kvx_qnl_Renderer2_Yuv420Planar_drawRectNoRot(const Renderer2_DrawArg* a) {
  return draw420<kBilinear>(a, false, kNoRot, true, false);
}
KVX_API KvxResult kvx_qnl_Renderer2_Yuv420Planar_drawRectParallel(const Renderer2_DrawArg* a) {
  return draw420<kBilinear>(a, false, kParallel, true, false);
}
KVX_API KvxResult kvx_qnl_Renderer2_Yuv420Planar_drawRect(const Renderer2_DrawArg* a) {
  return draw420<kBilinear>(a, false, kQuad, true, false);
}
// A straight copy does no sampling, so neither a sampling mode nor a cell kind is passed.
KVX_API KvxResult kvx_qnl_Renderer2_Yuv420Planar_drawRectMemcpy(const Renderer2_DrawArg* a) {
  return copy420(a, false);
}
// High quality ignores the boundary flag and keeps 16 pixels for the tail near the right edge.
KVX_API KvxResult kvx_qnl_Renderer2_Yuv420PlanarHQ_drawRectNoRot(const Renderer2_DrawArg* a) {
  return draw420<kHighQuality>(a, false, kNoRot, false, true);
}
KVX_API KvxResult kvx_qnl_Renderer2_Yuv420PlanarHQ_drawRectParallel(const Renderer2_DrawArg* a) {
  return draw420<kHighQuality>(a, false, kParallel, false, true);
}
KVX_API KvxResult kvx_qnl_Renderer2_Yuv420PlanarHQ_drawRect(const Renderer2_DrawArg* a) {
  return draw420<kHighQuality>(a, false, kQuad, false, true);
}
