/*
 * Blends a current frame in place with the previous one, one motion grid cell at a time, under a
 * weight map derived from the grid's motion, and can apply tone curves as it does so. The setters
 * record levels, curves, rectangle and camera model; init then sizes the maps and picks the pixel
 * routine, which process requires. Each process call turns node offsets into a motion map, smooths
 * it, spreads it onto 8x8 blocks and hands the grid cells to the routine. The passes share the
 * object and its grid pointer, and each one needs the previous pass complete, including the border
 * columns that process fills in between.
 */
#include "denoise/hushgrain2.h"

#include <string.h>

#include "base/pelkernel.h"
#include "base/rawdouble.h"
#include "denoise/hushgrain2fmt.h"
#include "image/conv8888.h"
#include "image/imageformat.h"

namespace {

// Item counts of the three map passes. bandRows divides the rows by the count the context reports,
// so these numbers can change without touching the passes.
const int32_t kBandsMotion = 4;
const int32_t kBandsSmooth = 4;
const int32_t kBandsSpread = 8;

// Has to stay in step with pickRoutine, whose last branch takes whatever is neither planar format
// as semi-planar.
bool supported(ImageFormat f) {
  return f == KVX_QNL_FORMAT_YUV422_PLANAR || f == KVX_QNL_FORMAT_YUV420_PLANAR ||
         f == KVX_QNL_FORMAT_YUV420_SEMIPLANAR || f == KVX_QNL_FORMAT_YVU420_SEMIPLANAR;
}

void identity(uint8_t* t) {
  for (int32_t i = 0; i < 256; ++i) t[i] = static_cast<uint8_t>(i);
}

// 255 * v + 0.5 truncated into 0..255, clamped in double so that no conversion overflows.
uint8_t toByte(double v) {
  // Callers pass a value already scaled to bytes with the rounding half added, so entry 255 of a
  // luma curve arrives as 255.5 and is caught by the upper clamp.
  if (!(v > 0.0)) return 0;  // also NaN
  if (v >= 255.0) return 255;
  return static_cast<uint8_t>(static_cast<int32_t>(v));
}

// A gamma the curves can be built with: finite and positive (x^0 and x^-g are not curves of
// [0, 1] onto itself).
bool usableGamma(double g) { return g > 0.0 && g <= 1.0e300; }

// Turns a level into a weight of 256 / level: level 2 gives 128, level 4 gives 64. Level 1 would
// give 256, so it keeps 255. Zero or less switches the plane off and stores 0 rather than a
// negative number, because init takes a negative level as "not set" and would put its default
// there.
KvxResult setLevel(int32_t level, int32_t* stored, uint32_t* enable, uint32_t* base,
                   uint32_t* weight) {
  *stored = level > 0 ? level : 0;
  uint32_t w = 255;
  *enable = level >= 1 ? 1u : 0u;
  if (level > 1) w = 256u / static_cast<uint32_t>(level);
  *base = w;
  *weight = w;
  return KVX_QNL_OK;
}

// Describes a 256-entry curve by eight segments of 32 entries: the start values in seg[0..7] and
// the rises to the next start in seg[8..15]. The last segment rises towards 256, so the identity
// gives starts 0, 32 .. 224 and a rise of 32 throughout. Rises are kept modulo 256, so a falling
// segment is stored as its wrapped difference.
void buildSegments(uint8_t* seg, const uint8_t* t) {
  for (int32_t k = 0; k < 8; ++k) {
    seg[k] = t[32 * k];
    uint32_t next = k < 7 ? t[32 * (k + 1)] : 256u;
    seg[8 + k] = static_cast<uint8_t>((next - t[32 * k]) & 255u);
  }
}

// Chooses by format and by which planes have a tone curve. Only init calls this, so switching a
// curve on or off later does not change the routine until the next init.
Hushgrain2RoutineFn pickRoutine(ImageFormat f, bool y, bool uv) {
  if (f == KVX_QNL_FORMAT_YUV422_PLANAR)
    return y ? (uv ? kvx_qnl_Hushgrain2_Yuv422Planar_processEnhance
                   : kvx_qnl_Hushgrain2_Yuv422Planar_processEnhanceY)
             : (uv ? kvx_qnl_Hushgrain2_Yuv422Planar_processEnhanceUV
                   : kvx_qnl_Hushgrain2_Yuv422Planar_process);
  if (f == KVX_QNL_FORMAT_YUV420_PLANAR)
    return y ? (uv ? kvx_qnl_Hushgrain2_Yuv420Planar_processEnhance
                   : kvx_qnl_Hushgrain2_Yuv420Planar_processEnhanceY)
             : (uv ? kvx_qnl_Hushgrain2_Yuv420Planar_processEnhanceUV
                   : kvx_qnl_Hushgrain2_Yuv420Planar_process);
  // Both semi-planar orders share these routines.
  return y ? (uv ? kvx_qnl_Hushgrain2_Yuv420Semiplanar_processEnhance
                 : kvx_qnl_Hushgrain2_Yuv420Semiplanar_processEnhanceY)
           : (uv ? kvx_qnl_Hushgrain2_Yuv420Semiplanar_processEnhanceUV
                 : kvx_qnl_Hushgrain2_Yuv420Semiplanar_process);
}

// Rows [first, last) of band i of the item count in ctx (1 without a context).
void bandRows(int32_t rows, int32_t i, const PelContext* ctx, int32_t* first, int32_t* last) {
  // Neighbouring bands compute their common limit with the same formula, so they meet without gap
  // or overlap: 10 rows in 4 bands give 0-2, 2-5, 5-7 and 7-10. With fewer rows than bands some
  // bands are empty. The products are 64-bit so that they cannot overflow.
  int32_t n = ctx != nullptr && ctx->count > 0 ? ctx->count : 1;
  *first = static_cast<int32_t>(static_cast<int64_t>(i) * rows / n);
  *last = static_cast<int32_t>(static_cast<int64_t>(i + 1) * rows / n);
}

inline uint8_t* rowOf(const Image* img, int32_t y) { return img->p0 + y * img->pitch0; }

// Q15 to whole pixels, halves rounded up: 49152 (1.5) gives 65536 >> 15 = 2. The sum is 64-bit
// because adding the half could overflow near the top of the range.
inline int32_t roundQ15(int32_t v) {
  return static_cast<int32_t>((static_cast<int64_t>(v) + 16384) >> 15);
}

// A node coordinate as a cell edge: rounded to a pixel, then down to even, so that every row
// pair and chroma sample of a 4:2:0 frame belongs to exactly one cell.
inline int32_t cellEdge(int32_t q15) { return roundQ15(q15) & ~1; }

// Whether the cell rectangles are disjoint: every node column has one edge x and every node row
// one edge y, in non-decreasing order (a lattice). Distorted node positions give rectangles that
// overlap their neighbours', whose shared pixels would then depend on the order of the cells.
bool cellsDisjoint(const LocalMotion_Grid* g) {
  const LocalMotion_GridNode* n = g->nodes;
  for (int32_t r = 0; r < g->ny; ++r)
    for (int32_t c = 0; c < g->nx; ++c) {
      const LocalMotion_GridNode& v = n[static_cast<int64_t>(r) * g->nx + c];
      // Each node is compared with the top node of its column for x and the first node of its row
      // for y. The comparison is between rounded edges, so distortion that vanishes in the
      // rounding still counts as a lattice.
      if (cellEdge(v.pt[4][0]) != cellEdge(n[c].pt[4][0])) return false;
      if (cellEdge(v.pt[4][1]) != cellEdge(n[static_cast<int64_t>(r) * g->nx].pt[4][1]))
        return false;
      // Equal edges pass: they make an empty cell, which shares no pixels with its neighbours.
      if (c > 0 && cellEdge(n[c].pt[4][0]) < cellEdge(n[c - 1].pt[4][0])) return false;
      if (r > 0 && cellEdge(v.pt[4][1]) < cellEdge(n[static_cast<int64_t>(r - 1) * g->nx + c].pt[4][1]))
        return false;
    }
  return true;
}

// The frame count stops at its maximum: only 0 (the first frame) is told apart.
inline void countFrame(Hushgrain2* obj) {
  if (obj->frameCount < INT32_MAX) obj->frameCount++;
}

// The third plane is required of the planar formats only, since semi-planar frames keep both
// chroma components in the second.
bool sameFrame(const Image* img, const Hushgrain2* obj) {
  return img->width == obj->width && img->height == obj->height && img->format == obj->format &&
         img->p0 != nullptr && img->p1 != nullptr &&
         (img->format == KVX_QNL_FORMAT_YUV420_SEMIPLANAR ||
          img->format == KVX_QNL_FORMAT_YVU420_SEMIPLANAR || img->p2 != nullptr);
}

}  // namespace

KVX_API int32_t kvx_qnl_Hushgrain2_getBufferSize(int32_t w, int32_t h, int32_t nx, int32_t ny) {
  // The three terms use the same dimensions as the maps made in init, so a change to a map's size
  // there has to be repeated here.
  int64_t n = kvx_qnl_Image_getSize((w + 7) / 8, (h + 7) / 8, KVX_QNL_FORMAT_UINT8, 0);
  n += kvx_qnl_Image_getSize(nx + 2, ny, KVX_QNL_FORMAT_UINT8, 0);
  n += kvx_qnl_Image_getSize(nx + 1, ny, KVX_QNL_FORMAT_UINT8, 0);
  n += 16384;
  // The sum is kept in 64 bits and saturates instead of wrapping to a small or negative size.
  return n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n);
}

KVX_API KvxResult kvx_qnl_construct_Hushgrain2(Hushgrain2* obj, Env* env) {
  if (obj == nullptr || env == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  memset(obj, 0, sizeof(*obj));
  obj->env = env;
  // An empty rectangle and negative levels mean "not set": init replaces them with the whole frame
  // and level 2. Zero would not do for the levels, as it is a valid "off".
  obj->rectLeft = obj->rectTop = obj->rectRight = obj->rectBottom = -1;
  obj->levelY = obj->levelUV = -1;
  identity(obj->toneY);
  identity(obj->toneUV);
  obj->baseWeightY = obj->baseWeightUV = obj->weightY = obj->weightUV = 16;
  KvxResult r = kvx_qnl_construct_Image(&obj->weightMap, env);
  if (r != KVX_QNL_OK) return r;
  r = kvx_qnl_construct_Image(&obj->motionMap, env);
  if (r != KVX_QNL_OK) return r;
  return kvx_qnl_construct_Image(&obj->smoothMap, env);
}

KVX_API KvxResult kvx_qnl_destruct_Hushgrain2(Hushgrain2* obj) {
  if (obj == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  // All three images are destructed even if one fails, and the first error is the one returned.
  KvxResult r = kvx_qnl_destruct_Image(&obj->weightMap);
  KvxResult r2 = kvx_qnl_destruct_Image(&obj->motionMap);
  if (r == KVX_QNL_OK) r = r2;
  r2 = kvx_qnl_destruct_Image(&obj->smoothMap);
  if (r == KVX_QNL_OK) r = r2;
  // Makes a later process call return the state error.
  obj->routine = nullptr;
  return r;
}

KVX_API KvxResult kvx_qnl_Hushgrain2_setPel(Hushgrain2* obj, Pel* pel) {
  if (obj == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  // Only the pointer is kept. Without a Pel, process blends the cells one after another in the
  // calling thread.
  obj->pel = pel;
  return KVX_QNL_OK;
}

KVX_API KvxResult kvx_qnl_Hushgrain2_setDenoiseLevelY(Hushgrain2* obj, int32_t level) {
  if (obj == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  return setLevel(level, &obj->levelY, &obj->enableY, &obj->baseWeightY, &obj->weightY);
}

KVX_API KvxResult kvx_qnl_Hushgrain2_setDenoiseLevelUV(Hushgrain2* obj, int32_t level) {
  if (obj == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  return setLevel(level, &obj->levelUV, &obj->enableUV, &obj->baseWeightUV, &obj->weightUV);
}

KVX_API KvxResult kvx_qnl_Hushgrain2_setRect(Hushgrain2* obj, const Rectangle* rect) {
  if (obj == nullptr || rect == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  // Edges are rounded down to even so that the rectangle does not split a chroma sample: 101
  // becomes 100 and -3 becomes -4. Negative values are allowed here, as process clamps the
  // rectangle to the frame.
  obj->rectLeft = static_cast<int32_t>(static_cast<uint32_t>(rect->left) & ~1u);
  obj->rectTop = static_cast<int32_t>(static_cast<uint32_t>(rect->top) & ~1u);
  obj->rectRight = static_cast<int32_t>(static_cast<uint32_t>(rect->right) & ~1u);
  obj->rectBottom = static_cast<int32_t>(static_cast<uint32_t>(rect->bottom) & ~1u);
  return KVX_QNL_OK;
}

// A null table restores the identity and switches the curve off. The flag and the segments are
// read by init, so a table has to be set before init to be used in full.
static KvxResult setTable(uint8_t* dst, uint32_t* on, const uint8_t* table) {
  if (table == nullptr) {
    identity(dst);
    *on = 0;
  } else {
    // memmove also allows a caller to pass the object's own table back in.
    memmove(dst, table, 256);
    *on = 1;
  }
  return KVX_QNL_OK;
}

KVX_API KvxResult kvx_qnl_Hushgrain2_setNormalizeTableY(Hushgrain2* obj, const uint8_t* table) {
  if (obj == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  return setTable(obj->toneY, &obj->toneYOn, table);
}

KVX_API KvxResult kvx_qnl_Hushgrain2_setNormalizeTableUV(Hushgrain2* obj, const uint8_t* table) {
  if (obj == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  return setTable(obj->toneUV, &obj->toneUVOn, table);
}

KVX_API KvxResult kvx_qnl_Hushgrain2_setNormalizeGammaY(Hushgrain2* obj, double gamma) {
  if (obj == nullptr || !usableGamma(gamma)) return KVX_QNL_ERROR_ARGUMENT;
  // Entry i is 255 * (i / 255)^gamma, rounded. The ends stay fixed at 0 and 255; with gamma 2,
  // entry 128 is 64.25 + 0.5, truncated to 64.
  for (int32_t i = 0; i < 256; ++i)
    obj->toneY[i] =
        toByte(255.0 * kvx_qnl_RawDouble_incomplete_pow(i / 255.0, gamma) + 0.5);
  obj->toneYOn = 1;
  return KVX_QNL_OK;
}

KVX_API KvxResult kvx_qnl_Hushgrain2_setNormalizeGammaUV(Hushgrain2* obj, double gamma) {
  if (obj == nullptr || !usableGamma(gamma)) return KVX_QNL_ERROR_ARGUMENT;
  // The chroma curve is mirrored around the neutral value 128, applying the power to the distance
  // from it, so grey stays grey. With gamma 2, entry 64 lies half way out and becomes 128.5 - 32 =
  // 96.5, hence 96, while entry 192 becomes 160.
  for (int32_t j = 0; j < 128; ++j)
    obj->toneUV[j] =
        toByte(128.5 - 128.0 * kvx_qnl_RawDouble_incomplete_pow((128 - j) / 128.0, gamma));
  for (int32_t j = 128; j < 256; ++j)
    obj->toneUV[j] =
        toByte(128.5 + 128.0 * kvx_qnl_RawDouble_incomplete_pow((j - 128) / 128.0, gamma));
  obj->toneUVOn = 1;
  return KVX_QNL_OK;
}

KVX_API KvxResult kvx_qnl_Hushgrain2_setMvec8Real(Hushgrain2* obj, const Mvec8Real* m) {
  if (obj == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  // The model is not copied, so it has to outlive the process calls. It is inverted anew in each
  // of them, so changes to it take effect with the next frame.
  obj->mvec = m;
  return KVX_QNL_OK;
}

KVX_API KvxResult kvx_qnl_Hushgrain2_init(Hushgrain2* obj, int32_t w, int32_t h, ImageFormat format,
                                         int32_t nx, int32_t ny) {
  if (obj == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  // Cleared first and set again only at the end, so that after a failed init process returns the
  // state error instead of running with maps that do not match.
  obj->routine = nullptr;
  obj->width = w;
  obj->height = h;
  obj->format = format;
  obj->frameCount = 0;
  // A rectangle that is already non-empty is kept.
  if (!(obj->rectLeft < obj->rectRight && obj->rectTop < obj->rectBottom)) {
    obj->rectLeft = 0;
    obj->rectTop = 0;
    obj->rectRight = w;
    obj->rectBottom = h;
  }
  if (!supported(format)) return KVX_QNL_ERROR_UNSUPPORTED;
  // The maps need a frame and at least one node per row and column (columns nx - 1 and nx + 1
  // are read); the cell count must fit the item count of a kernel.
  if (w < 1 || h < 1 || nx < 1 || ny < 1 || w > 65536 || h > 65536 ||
      static_cast<int64_t>(nx + 2) * ny > (1 << 24))
    return KVX_QNL_ERROR_ARGUMENT;
  Hushgrain2RoutineFn routine = pickRoutine(format, obj->toneYOn != 0, obj->toneUVOn != 0);
  // The defaults apply only when no level was set; 128 is what setLevel computes for level 2.
  if (obj->levelY < 0) {
    obj->enableY = 1;
    obj->levelY = 2;
    obj->baseWeightY = obj->weightY = 128;
  }
  if (obj->levelUV < 0) {
    obj->enableUV = 1;
    obj->levelUV = 2;
    obj->baseWeightUV = obj->weightUV = 128;
  }
  KvxResult r = kvx_qnl_Image_init(&obj->weightMap, (w + 7) / 8, (h + 7) / 8, nullptr,
                                   KVX_QNL_FORMAT_UINT8);
  if (r != KVX_QNL_OK) return r;
  // Two columns more than the nodes: node c is stored at column c + 1, with a border column on
  // each side for the smoothing.
  r = kvx_qnl_Image_init(&obj->motionMap, nx + 2, ny, nullptr, KVX_QNL_FORMAT_UINT8);
  if (r != KVX_QNL_OK) return r;
  // Here node c is at column c, and the one extra column at the right serves the interpolation.
  r = kvx_qnl_Image_init(&obj->smoothMap, nx + 1, ny, nullptr, KVX_QNL_FORMAT_UINT8);
  if (r != KVX_QNL_OK) return r;
  // The passes write this map only while a level is on; until then each block holds 255.
  r = kvx_qnl_ImageUint8_clear(&obj->weightMap, 255);
  if (r != KVX_QNL_OK) return r;
  // Luma segments go to bytes 0-15 and chroma to 16-31, and the copy repeats those 32 bytes at
  // 32-63.
  buildSegments(obj->seg, obj->toneY);
  buildSegments(obj->seg + 16, obj->toneUV);
  memcpy(obj->seg + 32, obj->seg, 32);
  obj->routine = routine;
  return KVX_QNL_OK;
}

// ---- pass 1: motion magnitude per node ----------------------------------------------------------

KVX_API uint32_t kvx_qnl_Hushgrain2_calcMotionMapKernelItem(void* args, int32_t i,
                                                            PelContext* ctx) {
  Hushgrain2MapArgs* a = static_cast<Hushgrain2MapArgs*>(args);
  const Hushgrain2* obj = a->obj;
  const LocalMotion_Grid* g = obj->grid;
  int32_t first, last;
  bandRows(g->ny, i, ctx, &first, &last);
  int32_t side = obj->width > obj->height ? obj->width : obj->height;
  // Normalises motion to a longer side of 1920, so the same relative movement gives the same value
  // at any frame size. At 1920 the scale is 32 and an offset sum of 32768 gives 32 * 65536 / 32768
  // = 64; at 3840 it gives 32.
  double scale = 1920.0 / side * 32.0;
  for (int32_t r = first; r < last; ++r) {
    uint8_t* row = rowOf(a->dst, r);
    const LocalMotion_GridNode* n = g->nodes + static_cast<int64_t>(r) * g->nx;
    for (int32_t c = 0; c < g->nx; ++c) {
      int64_t dx = n[c].ox, dy = n[c].oy;
      int64_t d = (dx < 0 ? -dx : dx) + (dy < 0 ? -dy : dy);
      double v = scale * static_cast<double>(2 * d);
      // trunc(v) / 32768 truncated equals trunc(v / 32768) for v >= 0; clamp before converting.
      double q = v / 32768.0;
      // Columns 0 and nx + 1 are left for process to fill once all bands are done.
      row[c + 1] = q >= 255.0 ? 255 : static_cast<uint8_t>(static_cast<int32_t>(q));
    }
  }
  return KVX_QNL_OK;
}

// ---- pass 2: 5-point smoothing ------------------------------------------------------------------

KVX_API uint32_t kvx_qnl_Hushgrain2_smoothMotionMapKernelItem(void* args, int32_t i,
                                                              PelContext* ctx) {
  Hushgrain2MapArgs* a = static_cast<Hushgrain2MapArgs*>(args);
  const LocalMotion_Grid* g = a->obj->grid;
  int32_t first, last;
  bandRows(g->ny, i, ctx, &first, &last);
  for (int32_t r = first; r < last; ++r) {
    // The first and last rows stand in for their missing neighbours. Left and right need no such
    // case, because the border columns already hold copies.
    const uint8_t* up = rowOf(a->src, r > 0 ? r - 1 : 0);
    const uint8_t* mid = rowOf(a->src, r);
    const uint8_t* dn = rowOf(a->src, r + 1 < g->ny ? r + 1 : g->ny - 1);
    uint8_t* out = rowOf(a->dst, r);
    for (int32_t c = 0; c < g->nx; ++c) {
      // The centre weighs 4 and each neighbour 1, and the 4 added rounds the division by 8. A lone
      // 80 among zeros becomes 40 and leaves 10 in its four neighbours. The weights sum to 8, so
      // the result cannot exceed 255.
      uint32_t v = (up[c + 1] + 4u * mid[c + 1] + mid[c] + mid[c + 2] + dn[c + 1] + 4u) >> 3;
      out[c] = static_cast<uint8_t>(v > 255u ? 255u : v);
    }
  }
  return KVX_QNL_OK;
}

// ---- pass 3: bilinear spread onto the 8x8 blocks -----------------------------------------------

KVX_API uint32_t kvx_qnl_Hushgrain2_spreadWeightMapKernelItem(void* args, int32_t i,
                                                              PelContext* ctx) {
  Hushgrain2MapArgs* a = static_cast<Hushgrain2MapArgs*>(args);
  const LocalMotion_Grid* g = a->obj->grid;
  const int64_t cw = g->cellW, ch = g->cellH, area = cw * ch;
  // Stays -1 unless the cell area is a power of two; a cell of 64 x 64 gives 12.
  int32_t shift = -1;
  for (int32_t k = 0; k < 62; ++k)
    if (area == (int64_t)1 << k) shift = k;
  int32_t first, last;
  bandRows(a->dst->height, i, ctx, &first, &last);
  for (int32_t y = first; y < last; ++y) {
    // Pixel row of the block's centre: 4, 12, 20 and so on.
    int64_t py = 8 * static_cast<int64_t>(y) + 4;
    int64_t row0 = py / ch;
    // Below the last node row both rows become the last one, so the offset fy no longer affects
    // the result.
    if (row0 > g->ny - 1) row0 = g->ny - 1;
    int64_t row1 = row0 + 1 < g->ny ? row0 + 1 : g->ny - 1;
    int64_t fy = py % ch;
    const uint8_t* s0 = rowOf(a->src, static_cast<int32_t>(row0));
    const uint8_t* s1 = rowOf(a->src, static_cast<int32_t>(row1));
    uint8_t* out = rowOf(a->dst, y);
    // Within the loop body this last is the last node column; the loop condition still uses the
    // band end of the same name.
    const int32_t width = a->dst->width, last = g->nx - 1;
    // The block centre's cell column and offset, stepped 8 pixels a block (px = 8 x + 4), in
    // the arithmetic of type T (the sums are at most 255 cw ch plus half of it).
    auto spread = [&](auto zero) {
      typedef decltype(zero) T;
      const T w = (T)cw, h = (T)ch, wy = (T)fy, half = (T)(area / 2);
      // The centre of block 0 is at pixel 4, which is already past the first cell if cells are
      // narrower than that. For the same reason the step to the next block may cross several
      // cells.
      T cell = 4 / w, fx = 4 % w;
      for (int32_t x = 0; x < width; ++x, fx += 8) {
        while (fx >= w) fx -= w, ++cell;
        const T col = cell > last ? last : cell;  // col + 1 stays inside the map
        // Reads column nx when col is the last node. Process has made it a copy of column nx - 1,
        // so the value stays constant beyond the grid.
        const T top = s0[col] * (w - fx) + s0[col + 1] * fx;
        const T bot = s1[col] * (w - fx) + s1[col + 1] * fx;
        // The four weights add up to the cell area. With 64 x 64 cells, block 3 has its centre at
        // 28; between nodes of 0 and 64 in both rows, the sum is 64 * 28 * 64 + 2048 = 116736, and
        // >> 12 gives 28.
        const T num = top * (h - wy) + bot * wy + half;
        // By a shift for a power-of-two cell area (the usual case).
        const T v = shift >= 0 ? num >> shift : num / (T)area;
        out[x] = static_cast<uint8_t>(v > 255 ? 255 : v);
      }
    };
    // At an area of 2^22 the largest sum is 255.5 * 2^22, about 1.07e9, which still fits 32 bits.
    // Larger cells take the 64-bit version of the same arithmetic.
    if (area <= (1 << 22))
      spread(int32_t());
    else
      spread(int64_t());
  }
  return KVX_QNL_OK;
}

// ---- pass 4: one grid cell ------------------------------------------------------------------------

KVX_API uint32_t kvx_qnl_Hushgrain2_blendGridCell(void* args, int32_t i, PelContext* ctx) {
  (void)ctx;
  Hushgrain2BlendArgs* a = static_cast<Hushgrain2BlendArgs*>(args);
  Hushgrain2* obj = a->obj;
  const LocalMotion_Grid* g = obj->grid;
  // Cells are numbered row by row, nx - 1 to a row. A grid of one column has no cells, so process
  // never gets here with a zero divisor.
  int32_t row = i / (g->nx - 1), col = i % (g->nx - 1);
  const LocalMotion_GridNode* n00 = g->nodes + static_cast<int64_t>(row) * g->nx + col;
  const LocalMotion_GridNode* n01 = n00 + 1;
  const LocalMotion_GridNode* n10 = n00 + g->nx;
  const LocalMotion_GridNode* n11 = n10 + 1;
  Hushgrain2CellBlock cb;
  cb.obj = obj;
  cb.cur = a->cur;
  cb.prev = a->prev;
  cb.rectLeft = a->rect[0];
  cb.rectTop = a->rect[1];
  cb.rectRight = a->rect[2];
  cb.rectBottom = a->rect[3];
  // The cell spans from its top left to its bottom right node. The routine receives this full
  // extent and the processing rectangle separately.
  cb.cellLeft = cellEdge(n00->pt[4][0]);
  cb.cellTop = cellEdge(n00->pt[4][1]);
  cb.cellRight = cellEdge(n11->pt[4][0]);
  cb.cellBottom = cellEdge(n11->pt[4][1]);
  int32_t l = cb.cellLeft > cb.rectLeft ? cb.cellLeft : cb.rectLeft;
  int32_t r = cb.cellRight < cb.rectRight ? cb.cellRight : cb.rectRight;
  int32_t t = cb.cellTop > cb.rectTop ? cb.cellTop : cb.rectTop;
  int32_t b = cb.cellBottom < cb.rectBottom ? cb.cellBottom : cb.rectBottom;
  // Cells outside the rectangle succeed without work. This comes before the check of the inverse,
  // so a model that cannot be inverted fails the call only if some cell has pixels to process.
  if (l >= r || t >= b) return KVX_QNL_OK;
  if (a->invCode != KVX_QNL_OK) return a->invCode;
  const LocalMotion_GridNode* c[4] = {n00, n01, n10, n11};
  // Maps the four corners through the inverted model to their source positions, in the order top
  // left, top right, bottom left, bottom right. They use the unrounded node positions, not the
  // even cell edges.
  for (int32_t k = 0; k < 4; ++k) {
    KvxResult e = kvx_qnl_Mvec8Real_trans2DF32(&a->inv, &cb.srcX[k], &cb.srcY[k], c[k]->pt[4][0],
                                               c[k]->pt[4][1]);
    if (e != KVX_QNL_OK) return e;
  }
  return obj->routine(&cb);
}

// Defines the loop kernel of a pass around its item function, so that both entry points of a
// PelKernel run the same code.
#define KVX_HG2_LOOP(name, item)                                                              \
  KVX_API uint32_t name(PelContext* ctx, void* args, int32_t* counter, int32_t end,           \
                        uint32_t mask, int32_t* pinned) {                                     \
    return kvx_pel::claimLoop<true>(ctx, counter, end, mask, pinned,                          \
                                    [&](int32_t i) { return item(args, i, ctx); });           \
  }
KVX_HG2_LOOP(kvx_qnl_Hushgrain2_calcMotionMapKernel, kvx_qnl_Hushgrain2_calcMotionMapKernelItem)
KVX_HG2_LOOP(kvx_qnl_Hushgrain2_smoothMotionMapKernel,
             kvx_qnl_Hushgrain2_smoothMotionMapKernelItem)
KVX_HG2_LOOP(kvx_qnl_Hushgrain2_spreadWeightMapKernel,
             kvx_qnl_Hushgrain2_spreadWeightMapKernelItem)
KVX_HG2_LOOP(kvx_qnl_Hushgrain2_blendGridCellKernel, kvx_qnl_Hushgrain2_blendGridCell)

namespace {
// The cast hides the item function's real type, and a call is defined only through that type, so
// the signature (args, item, context) has to stay the same for all four kernels.
const PelKernel kMotionKernel = {&kvx_qnl_Hushgrain2_calcMotionMapKernel,
                                 reinterpret_cast<PelAnyFn>(&kvx_qnl_Hushgrain2_calcMotionMapKernelItem),
                                 KVX_QNL_PEL_KIND_ITEMS};
const PelKernel kSmoothKernel = {
    &kvx_qnl_Hushgrain2_smoothMotionMapKernel,
    reinterpret_cast<PelAnyFn>(&kvx_qnl_Hushgrain2_smoothMotionMapKernelItem),
    KVX_QNL_PEL_KIND_ITEMS};
const PelKernel kSpreadKernel = {
    &kvx_qnl_Hushgrain2_spreadWeightMapKernel,
    reinterpret_cast<PelAnyFn>(&kvx_qnl_Hushgrain2_spreadWeightMapKernelItem),
    KVX_QNL_PEL_KIND_ITEMS};
const PelKernel kBlendKernel = {&kvx_qnl_Hushgrain2_blendGridCellKernel,
                                reinterpret_cast<PelAnyFn>(&kvx_qnl_Hushgrain2_blendGridCell),
                                KVX_QNL_PEL_KIND_ITEMS};
}  // namespace

KVX_API KvxResult kvx_qnl_Hushgrain2_process(Hushgrain2* obj, Image* cur, const Image* prev,
                                            const LocalMotion_Grid* grid) {
  if (obj == nullptr || cur == nullptr || prev == nullptr || grid == nullptr)
    return KVX_QNL_ERROR_ARGUMENT;
  if (obj->routine == nullptr || obj->mvec == nullptr) return KVX_QNL_ERROR_STATE;
  // The grid must be the size the maps were made for, with cells of at least a pixel; the
  // frames must be the size and format of init.
  if (grid->nodes == nullptr || grid->nx + 2 != obj->motionMap.width ||
      grid->ny != obj->motionMap.height || grid->cellW < 1 || grid->cellH < 1 ||
      !sameFrame(cur, obj) || !sameFrame(prev, obj))
    return KVX_QNL_ERROR_ARGUMENT;
  // Cells blend the current frame in place while reading the previous one around their own
  // pixels: frames sharing bytes would have cells read what other cells write.
  if (kvx_image_planesOverlap(cur, prev)) return KVX_QNL_ERROR_ARGUMENT;
  // The item functions take the grid from the object, so this has to precede the first pass.
  obj->grid = grid;
  const int32_t nx = grid->nx, ny = grid->ny;
  KvxResult r;
  // One enabled plane is enough to need the map, which both planes share.
  if (obj->enableY || obj->enableUV) {
    Hushgrain2MapArgs m1 = {obj, &obj->motionMap, nullptr};
    r = kvx_qnl_Pel_execute(obj->pel, &kMotionKernel, &m1, kBandsMotion);
    if (r != KVX_QNL_OK) return r;
    for (int32_t y = 0; y < ny; ++y) {
      uint8_t* row = rowOf(&obj->motionMap, y);
      // Repeats the outer nodes into the border columns that the smoothing reads. This has to wait
      // for all bands of pass 1 and be done before pass 2.
      row[0] = row[1];
      row[nx + 1] = row[nx];
    }
    Hushgrain2MapArgs m2 = {obj, &obj->smoothMap, &obj->motionMap};
    r = kvx_qnl_Pel_execute(obj->pel, &kSmoothKernel, &m2, kBandsSmooth);
    if (r != KVX_QNL_OK) return r;
    for (int32_t y = 0; y < ny; ++y) {
      uint8_t* row = rowOf(&obj->smoothMap, y);
      // Repeats the last node for the interpolation, which reads one column past it.
      row[nx] = row[nx - 1];
    }
    Hushgrain2MapArgs m3 = {obj, &obj->weightMap, &obj->smoothMap};
    r = kvx_qnl_Pel_execute(obj->pel, &kSpreadKernel, &m3, kBandsSpread);
    if (r != KVX_QNL_OK) return r;
  } else if (!obj->toneYOn && !obj->toneUVOn) {
    countFrame(obj);
    return KVX_QNL_OK;
  }
  Hushgrain2BlendArgs b;
  b.obj = obj;
  b.cur = cur;
  b.prev = prev;
  // The processing rectangle inside the frame: no source or destination access leaves it.
  b.rect[0] = obj->rectLeft > 0 ? obj->rectLeft : 0;
  b.rect[1] = obj->rectTop > 0 ? obj->rectTop : 0;
  b.rect[2] = obj->rectRight < obj->width ? obj->rectRight : obj->width;
  b.rect[3] = obj->rectBottom < obj->height ? obj->rectBottom : obj->height;
  // The result code is passed on to the cells instead of being checked here, since it does not
  // matter when none of them meets the rectangle.
  b.invCode = kvx_qnl_Mvec8Real_inv(&b.inv, obj->mvec);
  // Cannot overflow: the grid matches the maps, and init limited (nx + 2) * ny to 2^24.
  int32_t cells = (nx - 1) * (ny - 1);
  // Overlapping cells run in index order even when there is a Pel, which keeps the result
  // independent of thread timing.
  if (obj->pel == nullptr || !cellsDisjoint(grid)) {
    for (int32_t i = 0; i < cells; ++i) {
      r = kvx_qnl_Hushgrain2_blendGridCell(&b, i, nullptr);
      // Cells already blended stay changed in the current frame when a later one fails.
      if (r != KVX_QNL_OK) return r;
    }
  } else if (cells > 0) {
    r = kvx_qnl_Pel_execute(obj->pel, &kBlendKernel, &b, cells);
    if (r != KVX_QNL_OK) return r;
  }
  // Counted after blending, so the routine still sees 0 during the first frame. A failed call is
  // not counted.
  countFrame(obj);
  return KVX_QNL_OK;
}
