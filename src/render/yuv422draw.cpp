/*
 * Draws 4:2:2 cells, in which two pixels of a row share one U and one V while each row has chroma
 * of its own. The planar path computes every pixel singly, and the interleaved path also takes
 * groups of eight. Both hand an object to walk, which calls it back with a row pair and source
 * positions X and Y that have 15 fractional bits. Luma is written for every pixel, chroma once per
 * destination pair, at its even column.
 */
#include "render/yuv422draw.h"

#include "render/drawcore.h"

using namespace kvx_draw;

namespace {

// Planar: U and V planes of half width and full height. No groups; chroma row and column are
// the nearest source sample of the pair (column of the pixel to the right).
struct Planar422 {
  static constexpr bool kEvenStart = true;
  static constexpr bool kFastCells = false;
  Plane luma;
  Chroma ch;
  uint8_t* dY;
  int32_t dPitch;
  int32_t dstW, dstH;
  int32_t srcW, srcH;

  explicit Planar422(const Renderer2_DrawArg* a)
      : luma(planeOf(a->src, 1, 0)), dY(a->dst->p0), dPitch(a->dst->pitch0), dstW(a->dst->width),
        dstH(a->dst->height), srcW(a->src->width), srcH(a->src->height) {
    ch = chroma420(a->dst, a->src, false);
    // chroma420 sets up planes for 4:2:0, where chroma has half the rows. Here there is a chroma
    // row for each luma row, so the height is replaced by the full one.
    ch.sh = a->src->height;
  }
  void beginPair(const Pair&) {}
  void group(const Pair&, int32_t, int64_t, int64_t, const LumaGroupTables&) {}
  int64_t run(const Pair&, int64_t x, int64_t, int64_t*, int64_t*, const LumaGroupSteps&) {
    // Returning x unchanged reports that no group was taken, which leaves the pixels to pixel().
    return x;
  }
  void pixel(const Pair& p, int32_t x, int64_t X, int64_t Y) {
    uint8_t v0, v1;
    tailLuma(luma, X, Y, &v0, &v1);
    if (p.row0) dY[(int64_t)p.y * dPitch + x] = v0;
    if (p.row1) dY[((int64_t)p.y + 1) * dPitch + x] = v1;
    if ((x & 1) != 0) return;
    // Rounds to the nearest row: Y = 81920 is row 2.5 and gives 3. The limit is one before the
    // last row because cy + 1 is read for the second destination row; with 480 rows cy stops at
    // 478.
    int64_t cy = clampI((Y + 16384) >> 15, 0, srcH - 2 < 0 ? 0 : srcH - 2);
    int64_t ix = X >> 15;
    // Takes the column to the right before halving. X = 163840 is column 5, so cx is 6 and the
    // chroma sample is 3; in a source 6 wide cx is held at 5 and the sample is 2. Positions left
    // of the image use sample 0.
    int64_t cx = ix < 0 ? 0 : ix + 1;
    if (cx > srcW - 1) cx = srcW - 1;
    int64_t ci = cx >> 1;
    if (p.row0) ch.put(p.y, x >> 1, ch.u(ch.rowU(cy), ci), ch.v(ch.rowV(cy), ci));
    if (p.row1) ch.put(p.y + 1, x >> 1, ch.u(ch.rowU(cy + 1), ci), ch.v(ch.rowV(cy + 1), ci));
  }
};

// Interleaved: one plane of four-byte groups per pixel pair; luma at byte 2x + lumaFirst... the
// luma of pixel x at byte 2x + yb, the chroma bytes at 4m + cb and 4m + cb + 2.
struct Interleaved422 {
  static constexpr bool kEvenStart = true;
  static constexpr bool kFastCells = false;
  Plane luma;
  const uint8_t* s;
  int32_t sPitch, sGroups, srcH;
  uint8_t* d;
  int32_t dPitch;
  int32_t dstW, dstH;
  int32_t yb, cb;

  // Luma and chroma take opposite bytes of each two-byte pixel, so yb and cb are always 0 and 1 in
  // one order or the other. An odd width rounds up to a whole group: width 5 has 3 groups.
  Interleaved422(const Renderer2_DrawArg* a, bool lumaFirst)
      : luma(planeOf(a->src, 2, lumaFirst ? 0 : 1)), s(a->src->p0), sPitch(a->src->pitch0),
        sGroups((a->src->width + 1) / 2), srcH(a->src->height), d(a->dst->p0),
        dPitch(a->dst->pitch0), dstW(a->dst->width), dstH(a->dst->height), yb(lumaFirst ? 0 : 1),
        cb(lumaFirst ? 1 : 0) {}
  void beginPair(const Pair&) {}

  // The chroma bytes of source group g of row r into destination group m of row y.
  void chroma(int32_t y, int32_t m, int64_t r, int64_t g) {
    // Row and group are clamped separately, so positions outside the image repeat its edge. With
    // 320 groups, g = 320 reads group 319, at byte 1276 of the row.
    const uint8_t* sp = s + clampI(r, 0, srcH - 1) * (int64_t)sPitch + 4 * clampI(g, 0, sGroups - 1);
    uint8_t* dp = d + (int64_t)y * dPitch + 4 * (int64_t)m;
    dp[cb] = sp[cb];
    dp[cb + 2] = sp[cb + 2];
  }
  // The second destination row takes the source row right after the first one's, whatever the
  // scale. The clamp is left to chroma().
  void pairChroma(const Pair& p, int32_t x, int64_t Y, int64_t g) {
    int64_t cy = (Y + 16384) >> 15;
    if (p.row0) chroma(p.y, x >> 1, cy, g);
    if (p.row1) chroma(p.y + 1, x >> 1, cy + 1, g);
  }
  void lumaAt(const Pair& p, int32_t x, uint8_t v0, uint8_t v1) {
    if (p.row0) d[(int64_t)p.y * dPitch + 2 * (int64_t)x + yb] = v0;
    if (p.row1) d[((int64_t)p.y + 1) * dPitch + 2 * (int64_t)x + yb] = v1;
  }
  int64_t run(const Pair&, int64_t x, int64_t, int64_t*, int64_t*, const LumaGroupSteps&) {
    return x;
  }
  void group(const Pair& p, int32_t x, int64_t X, int64_t Y, const LumaGroupTables& t) {
    // Half a step moves X to the middle of the destination pair, and 16384 rounds to the nearest
    // group centre. For X = 327680 and dx = 32768, P is 360448 and P >> 16 is group 5, which holds
    // source pixels 10 and 11. q is the position inside the group in sixteenths of a pixel, 16
    // here; adding the offset of pair j and shifting by 5 carries into later groups, as 16 + 32
    // gives one group more.
    int64_t P = X + (p.dx >> 1) + 16384;
    int32_t q = (int32_t)((P >> 11) & 31);
    for (int j = 0; j < 4; ++j)
      pairChroma(p, x + 2 * j, Y, (P >> 16) + ((q + groupSixteenths(p.dx, 2 * j)) >> 5));
    uint8_t v0[8], v1[8];
    groupLuma(luma, X, Y, t, v0, v1);
    for (int k = 0; k < 8; ++k) lumaAt(p, x + k, v0[k], v1[k]);
  }
  void pixel(const Pair& p, int32_t x, int64_t X, int64_t Y) {
    // The same centre formula as in group(); keep the two alike, or chroma will shift where groups
    // give way to single pixels.
    if ((x & 1) == 0) pairChroma(p, x, Y, (X + (p.dx >> 1) + 16384) >> 16);
    uint8_t v0, v1;
    tailLuma(luma, X, Y, &v0, &v1);
    lumaAt(p, x, v0, v1);
  }
};

// Takes no cell kind: all three planar entry points end here and draw as kQuad.
KvxResult drawPlanar(const Renderer2_DrawArg* a) {
  Planar422 f(a);
  WalkOptions o = {true, false, false, false};
  walk(f, a, kQuad, o);
  return KVX_QNL_OK;
}

KvxResult drawInterleaved(const Renderer2_DrawArg* a, bool lumaFirst, Kind kind) {
  Interleaved422 f(a, lumaFirst);
  WalkOptions o = {true, true, false, false};
  walk(f, a, kind, o);
  return KVX_QNL_OK;
}

}  // namespace

KVX_API KvxResult kvx_qnl_Renderer2_Yuv422Planar_drawRect(const Renderer2_DrawArg* a) {
  return drawPlanar(a);
}
KVX_API KvxResult kvx_qnl_Renderer2_Yuv422Planar_drawRectParallel(const Renderer2_DrawArg* a) {
  kvx_qnl_Renderer2_Yuv422Planar_drawRect(a);
  return KVX_QNL_OK;
}
KVX_API KvxResult kvx_qnl_Renderer2_Yuv422Planar_drawRectNoRot(const Renderer2_DrawArg* a) {
  kvx_qnl_Renderer2_Yuv422Planar_drawRect(a);
  return KVX_QNL_OK;
}
KVX_API KvxResult kvx_qnl_Renderer2_Yuv422Yuyv_drawRect(const Renderer2_DrawArg* a) {
  return drawInterleaved(a, true, kQuad);
}
KVX_API KvxResult kvx_qnl_Renderer2_Yuv422Yuyv_drawRectParallel(const Renderer2_DrawArg* a) {
  return drawInterleaved(a, true, kParallel);
}
KVX_API KvxResult kvx_qnl_Renderer2_Yuv422Yuyv_drawRectNoRot(const Renderer2_DrawArg* a) {
  return drawInterleaved(a, true, kNoRot);
}
KVX_API KvxResult kvx_qnl_Renderer2_Yuv422Uyvy_drawRect(const Renderer2_DrawArg* a) {
  return drawInterleaved(a, false, kQuad);
}
KVX_API KvxResult kvx_qnl_Renderer2_Yuv422Uyvy_drawRectParallel(const Renderer2_DrawArg* a) {
  return drawInterleaved(a, false, kParallel);
}
KVX_API KvxResult kvx_qnl_Renderer2_Yuv422Uyvy_drawRectNoRot(const Renderer2_DrawArg* a) {
  return drawInterleaved(a, false, kNoRot);
}
