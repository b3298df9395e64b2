/*
 * Turns one 8-bit image into a list of corner points in three steps that run in a fixed order:
 * size and clear a response image, fill it cell by cell, then pick the strongest cell of each
 * block. All steps work on one FeatPntExtraction record, where the first leaves validRect and
 * featImage for the other two. With a Pel the steps are queued as jobs chained by events, the
 * middle one split into row shares; the inline entry uses a local record and no Pel. Selection
 * comes last because it reads the finished responses and then, unless the caller keeps the image,
 * destroys it.
 */
#include "detect/featpnt.h"

#include "base/pelkernel.h"
#include "base/neon.h"
#include "base/sysutil.h"

namespace {

const int32_t kPixelsPerItem = 51850;
const int32_t kMaxAdaptivePasses = 64;

// The rows and columns of cells whose window and its one-pixel rim lie inside the image and
// whose cell lies inside the response image.
Rectangle safeCells(const Image* featImage, const Image* image, int32_t c, int32_t w,
                    const Rectangle* valid) {
  // The window of cell i starts at pixel i*c - 1, so the lower bound is 2 / c rounded up. The
  // upper bounds are exclusive: with width 100, w 4 and c 8, hiX is 96 / 8 + 1 = 13, and cell 12
  // reads up to column 99. An image smaller than the window gives -1 and so an empty range.
  Rectangle r = *valid;
  // Reads reach i*c - 2 .. i*c + w - 1 (and the same in rows).
  int32_t lo = (2 + c - 1) / c;
  int32_t hiX = image->width - w < 0 ? -1 : (image->width - w) / c + 1;
  int32_t hiY = image->height - w < 0 ? -1 : (image->height - w) / c + 1;
  if (r.left < lo) r.left = lo;
  if (r.top < lo) r.top = lo;
  if (r.right > hiX) r.right = hiX;
  if (r.bottom > hiY) r.bottom = hiY;
  if (r.right > featImage->width) r.right = featImage->width;
  if (r.bottom > featImage->height) r.bottom = featImage->height;
  return r;
}

bool validInputs(const Image* featImage, const Image* image, int32_t c) {
  return featImage != nullptr && image != nullptr && featImage->format == KVX_QNL_FORMAT_INT32 &&
         featImage->p0 != nullptr && image->format == KVX_QNL_FORMAT_UINT8 &&
         image->p0 != nullptr && c >= 1;
}

uint32_t initTask(FeatPntExtraction* ex, PelContext*) {
  return kvx_qnl_MvecDetectMulti2_initFeatImage(ex);
}
KVX_PEL_TASK(kInitTask, FeatPntExtraction, initTask);

// Item i of n computes its share of the rows of validRect.
uint32_t responseItem(FeatPntExtraction* ex, int32_t i, PelContext* ctx) {
  // The window and input tests repeat here because the item returns no error for them: it leaves
  // the response image as it is.
  if (ex->window != 3 && ex->window != 4) return 0;
  if (!validInputs(&ex->featImage, ex->image, ex->cellSize)) return 0;
  // Without a context or a count the work is taken as one share, so item 0 covers all rows.
  int32_t n = ctx != nullptr && ctx->count > 0 ? ctx->count : 1;
  int64_t rows = (int64_t)ex->validRect.bottom - ex->validRect.top;
  if (rows <= 0) return 0;
  // Both ends use the same rounding, so shares meet without gap or overlap and items never write
  // the same row. Ten rows over four items split at 0, 2, 5, 7 and 10. The product is formed in 64
  // bits.
  int32_t j0 = ex->validRect.top + (int32_t)((rows * i) / n);
  int32_t j1 = ex->validRect.top + (int32_t)((rows * (i + 1)) / n);
  kvx_featpnt_responseRows(&ex->featImage, ex->image, ex->cellSize, ex->window, &ex->validRect,
                           j0, j1);
  return 0;
}
KVX_PEL_ITEMS_KERNEL_OR(kResponseKernel, FeatPntExtraction, responseItem);

uint32_t selectTask(FeatPntExtraction* ex, PelContext*) {
  return kvx_qnl_MvecDetectMulti2_selectFeatPnts(ex);
}
KVX_PEL_TASK(kSelectTask, FeatPntExtraction, selectTask);

}  // namespace

void kvx_featpnt_gridSizes(int32_t w, int32_t h, int32_t n, int32_t* blockSize,
                           int32_t* cellSize) {
  // Dividing the area by the point count gives the pixels per point, and its root the side of a
  // square block. For 320 x 240 and 300 points that is 256, a block side of 16 and a cell side of
  // 16 >> 2 = 4. Cells stay between 2 and 8 pixels, and a count of zero or less falls to the
  // smallest grid.
  int64_t area = n > 0 ? ((int64_t)w * h) / n : 0;
  int32_t q = kvx_qnl_isqrt((int32_t)(area > 0x7FFFFFFF ? 0x7FFFFFFF : area < 0 ? 0 : area));
  if (q < 5) {
    *blockSize = 4;
    *cellSize = 2;
  } else {
    *blockSize = q;
    *cellSize = q < 9 ? 2 : ((q >> 2) < 8 ? (q >> 2) : 8);
  }
}

KVX_API int32_t kvx_qnl_MvecDetectMulti2_getFeatImageSize(int32_t width, int32_t height,
                                                         int32_t maxFeatPntsNum) {
  if (width < 1 || height < 1 || maxFeatPntsNum < 1) return 0;
  int32_t b, c;
  // Uses the same grid rule and the same rounded-up cell counts as the set-up, so a caller who
  // sizes the image beforehand gets matching dimensions. The two must change together.
  kvx_featpnt_gridSizes(width, height, maxFeatPntsNum, &b, &c);
  return kvx_qnl_Image_getSize((width - 1) / c + 1, (height - 1) / c + 1, KVX_QNL_FORMAT_INT32,
                               KVX_QNL_SIZE_TOTAL);
}

namespace {

// The response from the three gradient sums, as kvx_featpnt_response ends.
inline int32_t responseOf(int32_t sxx, int32_t syy, int32_t sxy) {
  // Determinant minus a sixteenth of the squared trace. Sums of 400, 400 and 0 become 100, 100 and
  // 0, giving 10000 - 2500 = 7500. A plain edge has gradient in one direction only, so the
  // determinant is 0 and the result is clamped to 0.
  int64_t a = sxx >> 2, b = syy >> 2, c = sxy >> 2;
  int64_t r = a * b - c * c - (((a + b) * (a + b)) >> 4);
  return r <= 0 ? 0 : r > 0x7FFFFFFF ? 0x7FFFFFFF : (int32_t)r;
}

}  // namespace

int32_t kvx_featpnt_response(const uint8_t* p, int32_t pitch, int32_t window) {
  int32_t sxx = 0, syy = 0, sxy = 0;
  for (int32_t y = 0; y < window; ++y) {
    const uint8_t* row = p + (intptr_t)y * pitch;
    for (int32_t x = 0; x < window; ++x) {
      // Differences span two pixels and are not halved. They reach one pixel beyond the window on
      // every side, which is why callers must keep that rim inside the image.
      int32_t gx = (int32_t)row[x + 1] - row[x - 1];
      int32_t gy = (int32_t)row[x + pitch] - row[x - pitch];
      sxx += gx * gx;
      syy += gy * gy;
      sxy += gx * gy;
    }
  }
  // In 64 bits: A * B and (A + B)^2 of strong corners pass 2^31, where 32-bit arithmetic would
  // wrap them into small or negative values.
  return responseOf(sxx, syy, sxy);
}


int32_t kvx_featpnt_responseNeon(const uint8_t* p, int32_t pitch, int32_t window) {
  // Starting the load at kMask + 4 - window puts window set lanes first: index 1 for a window of 3
  // gives three set lanes and one clear, index 0 gives four.
  static const uint16_t kMask[8] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0, 0, 0, 0};
  // Lanes 0 .. window - 1 of four (a window of 3 or 4).
  const int16x4_t mask = vreinterpret_s16_u16(vld1_u16(kMask + 4 - window));
  int32x4_t sxx = vdupq_n_s32(0), syy = sxx, sxy = sxx;
  for (int32_t y = 0; y < window; ++y) {
    const uint8_t* row = p + (intptr_t)y * pitch;
    // Rotating the eight bytes by two puts column x + 1 opposite column x - 1, so the low four
    // lanes hold the horizontal differences of columns 0 to 3. The unsigned widening subtraction
    // wraps in 16 bits, and reading it as signed restores values from -255 to 255.
    const uint8x8_t a = vld1_u8(row - 1);  // columns -1 .. 6
    const int16x4_t gx = vand_s16(
        vget_low_s16(vreinterpretq_s16_u16(vsubl_u8(vext_u8(a, a, 2), a))), mask);
    const int16x4_t gy = vand_s16(
        vget_low_s16(vreinterpretq_s16_u16(vsubl_u8(vld1_u8(row + pitch), vld1_u8(row - pitch)))),
        mask);
    sxx = vmlal_s16(sxx, gx, gx);
    syy = vmlal_s16(syy, gy, gy);
    sxy = vmlal_s16(sxy, gx, gy);
  }
  auto total = [](int32x4_t v) {
    int32x2_t t = vadd_s32(vget_low_s32(v), vget_high_s32(v));
    return vget_lane_s32(t, 0) + vget_lane_s32(t, 1);
  };
  return responseOf(total(sxx), total(syy), total(sxy));
}

void kvx_featpnt_responseRows(Image* featImage, const Image* image, int32_t cellSize,
                              int32_t window, const Rectangle* validRect, int32_t j0, int32_t j1) {
  // Clipping here keeps both response forms inside the image whatever rectangle or row range the
  // caller passes.
  Rectangle r = safeCells(featImage, image, cellSize, window, validRect);
  if (j0 < r.top) j0 = r.top;
  if (j1 > r.bottom) j1 = r.bottom;
  // The vector form reads columns i c - 2 .. i c + 6 of its rows: the cells where they lie
  // inside the image.
  int32_t iv = image->width - 7 < 0 ? r.left : (image->width - 7) / cellSize + 1;
  // With width 100 and cell side 8 the limit is 93 / 8 + 1 = 12: cell 11 loads up to column 94,
  // while cell 12 would reach column 102 and goes to the scalar form. The clamps keep the split
  // between r.left and r.right.
  if (iv > r.right) iv = r.right;
  if (iv < r.left) iv = r.left;
  for (int32_t j = j0; j < j1; ++j) {
    int32_t* out = reinterpret_cast<int32_t*>(featImage->p0 + (intptr_t)j * featImage->pitch0);
    // The window begins one pixel above and left of the cell's origin. The clipped range starts at
    // cell 1 or later, so this never points before the image.
    const uint8_t* row = image->p0 + (intptr_t)(j * cellSize - 1) * image->pitch0;
    int32_t i = r.left;
    for (; i < iv; ++i)
      out[i] = kvx_featpnt_responseNeon(row + i * cellSize - 1, image->pitch0, window);
    for (; i < r.right; ++i)
      out[i] = kvx_featpnt_response(row + i * cellSize - 1, image->pitch0, window);
  }
}

KVX_API KvxResult kvx_qnl_MvecDetectMulti2_calcFeatImage(Image* featImage, const Image* image,
                                                        int32_t cellSize, int32_t window,
                                                        const Rectangle* validRect) {
  // An unsupported window counts as success and writes nothing. Cells outside the clipped
  // rectangle also keep their old values, so the image must be cleared beforehand if they are to
  // read as 0.
  if (window != 3 && window != 4) return KVX_QNL_OK;
  if (validRect == nullptr || !validInputs(featImage, image, cellSize))
    return KVX_QNL_ERROR_ARGUMENT;
  kvx_featpnt_responseRows(featImage, image, cellSize, window, validRect, validRect->top,
                           validRect->bottom);
  return KVX_QNL_OK;
}

KVX_API KvxResult kvx_qnl_MvecDetectMulti2_initFeatImage(FeatPntExtraction* ex) {
  if (ex == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (ex->window != 3 && ex->window != 4) return KVX_QNL_OK;
  const Image* im = ex->image;
  // The margin used below is half the border, so a border of 7 gives at least 3 pixels.
  if (im == nullptr || ex->border < 7 || ex->cellSize < 1 || im->format != KVX_QNL_FORMAT_UINT8 ||
      im->p0 == nullptr)
    return KVX_QNL_ERROR_ARGUMENT;
  const int32_t c = ex->cellSize, W = im->width, H = im->height;
  const int32_t cw = (W - 1) / c + 1, ch = (H - 1) / c + 1;
  KvxResult r = kvx_qnl_Image_init(&ex->featImage, cw, ch, nullptr, KVX_QNL_FORMAT_INT32);
  if (r != KVX_QNL_OK) return r;
  if (ex->featImage.p0 == nullptr) return KVX_QNL_ERROR_MEMORY;
  // Selection scans whole blocks, including cells outside validRect. Those must be 0 so that no
  // point is taken from the margin or from an earlier image in a reused block.
  for (int32_t j = 0; j < ch; ++j)
    kvx_qnl_8bit_memset(ex->featImage.p0 + (intptr_t)j * ex->featImage.pitch0, 0,
                        cw * (int32_t)sizeof(int32_t));
  const int32_t h = ex->border >> 1;
  // The near edge rounds up and the far edge, which is exclusive, rounds down. With W 320, border
  // 16 and cell side 4, h is 8 and columns 2 to 77 are valid, with origins at pixels 8 to 308.
  ex->validRect.left = ex->validRect.top = (h - 1) / c + 1;
  ex->validRect.right = (W - h) / c;
  ex->validRect.bottom = (H - h) / c;
  return KVX_QNL_OK;
}

KVX_API KvxResult kvx_qnl_MvecDetectMulti2_selectFeatPnts(FeatPntExtraction* ex) {
  if (ex == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  KvxResult r = KVX_QNL_OK;
  FeatPntList* list = ex->list;
  const Image* fi = &ex->featImage;
  const int32_t c = ex->cellSize, B = ex->blockSize;
  // A list with less room than the count asked for can never reach that count: the adaptive
  // passes stop at its capacity.
  int32_t N = ex->maxFeatPntsNum;
  if (list != nullptr && list->capacity < N) N = list->capacity;
  if (list != nullptr && ex->image != nullptr && c >= 1 && B >= 1 &&
      fi->format == KVX_QNL_FORMAT_INT32 && fi->p0 != nullptr) {
    const int32_t W = ex->image->width, H = ex->image->height;
    for (int32_t y = 0; y < H; y += B)
      for (int32_t x = 0; x < W; x += B) {
        Rectangle blk = {x, y, x + B < W ? x + B : W, y + B < H ? y + B : H};
        // The result is ignored on purpose of the loop: a block without a positive response simply
        // adds no point. The check argument is 0, so even weak points enter at this stage.
        kvx_qnl_FeatPntList_addFeatPnt(list, &blk, fi, c, 0, ex->sensitivity);
      }
  }
  if (list != nullptr && N >= 1) {
    r |= kvx_qnl_FeatPntList_strip(list, N);
    int32_t n = list->count;
    if (ex->adaptive && fi->format == KVX_QNL_FORMAT_INT32 && fi->p0 != nullptr) {
      // Each pass splits the entries present at its start, strongest first, until the list holds
      // N. A split can shrink the list, so k may pass its end; the split call rejects such an
      // index.
      for (int32_t pass = 0; pass < kMaxAdaptivePasses && n < N; ++pass) {
        if (n >= 1)
          for (int32_t k = 0; k < n && list->count < N; ++k)
            kvx_qnl_FeatPntList_div(list, k, fi, c, ex->sensitivity);
        // A split can overshoot N by up to two, as one entry goes and four may come. Stripping
        // trims that and restores the strength order, which splitting disturbs.
        r |= kvx_qnl_FeatPntList_strip(list, N);
        if (list->count == n || list->count >= N) break;
        n = list->count;
      }
    }
  }
  // This runs even when nothing could be selected, so the image is still released.
  if (!ex->keepFeatImage) r |= kvx_qnl_destruct_Image(&ex->featImage);
  return r;
}

KVX_API KvxResult kvx_qnl_MvecDetectMulti2_calcFeatPntListWithPel(
    FeatPntExtraction* ex, Pel* pel, int32_t waitCount, const uint32_t* waitEvents,
    uint32_t* doneEvent, uint32_t* events) {
  if (ex == nullptr || doneEvent == nullptr || events == nullptr || ex->list == nullptr ||
      ex->image == nullptr || ex->maxFeatPntsNum < 0)
    return KVX_QNL_ERROR_ARGUMENT;
  *doneEvent = 0;
  events[0] = events[1] = 0;
  // Emptying the list before the size test means an image that is too small yields an empty list,
  // not old points.
  KvxResult r = kvx_qnl_FeatPntList_init(ex->list);
  const int32_t W = ex->image->width, H = ex->image->height;
  if (W < KVX_QNL_FEATPNT_MIN_SIDE || H < KVX_QNL_FEATPNT_MIN_SIDE || ex->maxFeatPntsNum == 0)
    return r;
  // The grid sides must be stored before any job is queued, since all three read the record. The
  // queued jobs hold a pointer to it, so it must stay alive and unchanged until the selection is
  // done.
  kvx_featpnt_gridSizes(W, H, ex->maxFeatPntsNum, &ex->blockSize, &ex->cellSize);
  if (!ex->keepFeatImage) r |= kvx_qnl_construct_Image(&ex->featImage, ex->list->env);
  // The item count follows the area: 1920 x 1080 gives 39, and small images still get one.
  int64_t items = ((int64_t)W * H) / kPixelsPerItem;
  const int32_t count = items < 1 ? 1 : items > 1024 ? 1024 : (int32_t)items;
  r |= kvx_qnl_Pel_enqueueTask(pel, &kInitTask, ex, waitCount, waitEvents, &events[0]);
  // An event of 0 means there is nothing to wait for, so it is passed with a wait count of 0.
  r |= kvx_qnl_Pel_enqueueKernel(pel, &kResponseKernel, ex, count, events[0] != 0 ? 1 : 0,
                                 &events[0], &events[1]);
  r |= kvx_qnl_Pel_enqueueTask(pel, &kSelectTask, ex, events[1] != 0 ? 1 : 0, &events[1],
                               doneEvent);
  return r;
}

KVX_API KvxResult kvx_qnl_MvecDetectMulti2_calcFeatPntList(FeatPntList* list, Image* image,
                                                          int32_t maxFeatPntsNum, int32_t border,
                                                          int32_t adaptive, int32_t sensitivity,
                                                          int32_t window) {
  FeatPntExtraction ex;
  // Zeroing leaves keepFeatImage at 0, so the response image is created and destroyed within this
  // call. The record may live on the stack because a null Pel finishes all jobs before returning.
  __builtin_memset(&ex, 0, sizeof(ex));
  ex.list = list;
  ex.image = image;
  ex.maxFeatPntsNum = maxFeatPntsNum;
  ex.border = border;
  ex.adaptive = adaptive;
  ex.sensitivity = sensitivity;
  ex.window = window;
  uint32_t done = 0, ev[2] = {0, 0};
  return kvx_qnl_MvecDetectMulti2_calcFeatPntListWithPel(&ex, nullptr, 0, nullptr, &done, ev);
}
