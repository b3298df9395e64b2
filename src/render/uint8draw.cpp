/*
 * Draws cells of a single-plane 8-bit image, two destination rows at a time. The entry points
 * differ only in the cell kind; drawUint8 hands walk an object that can write one pixel, a group
 * of eight or a run of groups. Results come in row pairs, and row0 and row1 of the Pair tell which
 * of the two rows are to be drawn.
 */
#include "render/uint8draw.h"

#include "render/drawcore.h"

using namespace kvx_draw;

namespace {

struct Uint8Fmt {
  static constexpr bool kEvenStart = false;
  static constexpr bool kFastCells = true;
  Plane luma;
  uint8_t* d;
  int32_t pitch;
  int32_t dstW, dstH;

  explicit Uint8Fmt(const Renderer2_DrawArg* a)
      : luma(planeOf(a->src, 1, 0)), d(a->dst->p0), pitch(a->dst->pitch0), dstW(a->dst->width),
        dstH(a->dst->height) {}
  void beginPair(const Pair&) {}
  // Writes n values to each drawn row. With pitch 100, y 4 and x 6, v0 goes to offset 406 and v1
  // to 506. The row is widened to 64 bits before the multiplication so that a large image cannot
  // overflow it.
  void store(const Pair& p, int32_t x, const uint8_t* v0, const uint8_t* v1, int32_t n) {
    if (p.row0) memcpy(d + (int64_t)p.y * pitch + x, v0, (size_t)n);
    if (p.row1) memcpy(d + ((int64_t)p.y + 1) * pitch + x, v1, (size_t)n);
  }
  __attribute__((always_inline)) void group(const Pair& p, int32_t x, int64_t X, int64_t Y,
                                            const LumaGroupTables& t) {
    // groupLuma fills two rows of eight, so it may write straight to the image only when both are
    // drawn. Otherwise the values pass through local arrays and store drops the unwanted row.
    if (p.row0 && p.row1) {
      uint8_t* o = d + (int64_t)p.y * pitch + x;
      groupLuma(luma, X, Y, t, o, o + pitch);
      return;
    }
    uint8_t v0[8], v1[8];
    groupLuma(luma, X, Y, t, v0, v1);
    store(p, x, v0, v1, 8);
  }
  // Groups of a pair whose two rows are drawn, while their windows lie in the plane.
  int64_t run(const Pair& p, int64_t x, int64_t gl, int64_t* X, int64_t* Y,
              const LumaGroupSteps& st) {
    // The group writer below has no row test, so a half pair returns x unchanged, which means that
    // nothing was drawn.
    if (!p.row0 || !p.row1) return x;
    uint8_t* d0 = d + (int64_t)p.y * pitch;
    const intptr_t lp = luma.pitch, dp = pitch;
    return groupRun(luma, x, gl, X, Y, p.dx, p.dy, st,
                    [=](int32_t gx, int32_t, int32_t, const uint8_t* w, const LumaGroupVectors& v)
                        __attribute__((always_inline)) {
                      const uint8_t* rows[5] = {w, w + lp, w + 2 * lp, w + 3 * lp, w + 4 * lp};
                      kvx_render_lumaGroupVectors(rows, v, d0 + gx, d0 + gx + dp);
                    });
  }
  template <bool kFlat>
  void fastGroups(const Pair& p, int32_t x0, int32_t n, const LumaGroupSteps& st) {
    kvx_draw::fastGroups<kFlat>(luma, p, n, d + (int64_t)p.y * pitch + x0, pitch, st,
                                [](int32_t, uint32_t, uint32_t, uint8x8_t) {});
  }
  void pixel(const Pair& p, int32_t x, int64_t X, int64_t Y) {
    uint8_t v0, v1;
    tailLuma(luma, X, Y, &v0, &v1);
    store(p, x, &v0, &v1, 1);
  }
};

KvxResult drawUint8(const Renderer2_DrawArg* a, Kind kind) {
  Uint8Fmt f(a);
  WalkOptions o = {true, true, false, false};
  walk(f, a, kind, o);
  return KVX_QNL_OK;
}

}  // namespace

KVX_API KvxResult kvx_qnl_Renderer2_Uint8_drawRectNoRot(const Renderer2_DrawArg* a) {
  return drawUint8(a, kNoRot);
}
KVX_API KvxResult kvx_qnl_Renderer2_Uint8_drawRectParallel(const Renderer2_DrawArg* a) {
  return drawUint8(a, kParallel);
}
KVX_API KvxResult kvx_qnl_Renderer2_Uint8_drawRect(const Renderer2_DrawArg* a) {
  return drawUint8(a, kQuad);
}
