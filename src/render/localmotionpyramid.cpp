/*
 * Builds three matching pyramids, of grids, adjusters and UINT8 images, in which level 0 is the
 * finest and levelSize fixes the size of level l. Each container owns a heap array of records, and
 * its level count says how many of them are constructed, which is what release relies on. The
 * grids have to exist before the adjusters, because each adjuster is given the address of the grid
 * of its level. Images are filled from the frame downwards, each coarser level being reduced from
 * the one before it.
 */
#include "render/localmotionpyramid.h"

#include <string.h>

#include "image/imageformat.h"
#include "render/lmcommon.h"

using kvx_lm::blockBytes;
using kvx_lm::sizeResult;

// Halves l times, rounding down to even: 1080 gives 540, 270, 134, 66. Level 0 keeps v as it is,
// odd or not. Twice a level's size never exceeds the next finer size, which setImage needs for its
// 2:1 reductions.
int32_t kvx_lmpyr_levelSize(int32_t v, int32_t l) {
  for (int32_t k = 0; k < l; ++k) v = (v >> 1) & ~1;
  return v;
}

KVX_API KvxResult kvx_qnl_LocalMotion_Pyramid_calcResoNum(int32_t* n, int32_t w, int32_t h,
                                                          int32_t coarsestSize) {
  if (n == nullptr || coarsestSize < 1) return KVX_QNL_ERROR_ARGUMENT;
  int32_t count = 0;
  // Counts the sizes whose longer side still reaches coarsestSize: 1920 x 1080 with 200 passes at
  // 1920, 960, 480 and 240 and stops at 120, giving 4. The lower limit of 1 on coarsestSize ends
  // the loop, as a side that has reached 0 would still satisfy 0 >= 0. A frame that is too small
  // gives 0 levels.
  while ((w > h ? w : h) >= coarsestSize) {
    count++;
    // The same step as in levelSize; the two must stay alike, or the count would not fit the
    // levels that are built.
    w = (w >> 1) & ~1;
    h = (h >> 1) & ~1;
  }
  *n = count;
  return KVX_QNL_OK;
}

namespace {

// Takes the pointer by reference to clear it after a successful free; a failed free leaves it set
// for another attempt. Only the memory is released, so the records in it must have been destroyed
// before.
template <typename T>
KvxResult freeArray(Env* env, T*& a) {
  if (a == nullptr) return KVX_QNL_OK;
  KvxResult r = kvx_qnl_Heap2_free(env, a);
  if ((int32_t)r < 0) return r;
  a = nullptr;
  return KVX_QNL_OK;
}

// Returns raw memory or null: the records are not constructed, and the caller must do that before
// a release may visit them.
template <typename T>
T* allocArray(Env* env, int32_t n) {
  return static_cast<T*>(kvx_qnl_Heap2_malloc(env, (uint32_t)((int64_t)n * sizeof(T))));
}

// Levels of a container: between 1 and what a 32-bit level count of halvings can hold.
bool levelsUsable(int32_t n) { return n >= 1 && n <= 31; }

// Destroys the levels' records and frees their array; the container is empty afterwards.
template <typename T, typename Destruct>
KvxResult releaseLevels(Env* env, T*& array, int32_t* levels, Destruct destruct) {
  KvxResult r = KVX_QNL_OK;
  // An error does not stop the loop, so the remaining levels are still destroyed. The codes are
  // ORed together, so the result should be compared with KVX_QNL_OK and not with one particular
  // error.
  for (int32_t l = 0; l < *levels; ++l) r |= destruct(&array[l]);
  *levels = 0;
  // The level count is already 0 here, so a second release after a failed free retries the array
  // without destroying the records twice.
  return r | freeArray(env, array);
}

}  // namespace

// ---- adjusters
// ------------------------------------------------------------------------------------

namespace {

KvxResult releaseAdjusters(LocalMotion_PyramidAdjuster* pa) {
  return releaseLevels(pa->env, pa->adjusters, &pa->levels, kvx_qnl_destruct_LocalMotion_Adjuster);
}

}  // namespace

KVX_API int32_t kvx_qnl_LocalMotion_PyramidAdjuster_getBufferSize(int32_t w, int32_t h, int32_t n,
                                                                  int32_t cellW, int32_t cellH,
                                                                  int32_t searchNum,
                                                                  int32_t nFuture, int32_t nPast) {
  // The image counts are checked for range but do not change the size.
  if (!levelsUsable(n) || nFuture < 1 || nFuture > 2 || nPast < 1 || nPast > 2) return -1;
  int64_t total = blockBytes((int64_t)n * sizeof(LocalMotion_Adjuster)) + 2048;
  for (int32_t l = 0; l < n; ++l) {
    // The cell size is the same in pixels at each level, so coarser levels have fewer nodes.
    const int32_t s = kvx_qnl_LocalMotion_Adjuster_getBufferSize(
        kvx_lmpyr_levelSize(w, l), kvx_lmpyr_levelSize(h, l), cellW, cellH, searchNum);
    if (s < 0) return -1;
    total += s;
  }
  return sizeResult(total);
}

KVX_API KvxResult kvx_qnl_construct_LocalMotion_PyramidAdjuster(LocalMotion_PyramidAdjuster* pa,
                                                                Env* env) {
  if (pa == nullptr || env == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  memset(pa, 0, sizeof(*pa));
  pa->env = env;
  return KVX_QNL_OK;
}

KVX_API KvxResult kvx_qnl_destruct_LocalMotion_PyramidAdjuster(LocalMotion_PyramidAdjuster* pa) {
  if (pa == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  return releaseAdjusters(pa);
}

KVX_API KvxResult kvx_qnl_LocalMotion_PyramidAdjuster_setPel(LocalMotion_PyramidAdjuster* pa,
                                                             Pel* pel) {
  if (pa == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  // Kept as well as passed on, because init hands it to the adjusters it creates; the Pel can
  // therefore be set before or after init.
  pa->pel = pel;
  for (int32_t l = 0; l < pa->levels; ++l)
    kvx_qnl_LocalMotion_Adjuster_setPel(&pa->adjusters[l], pel);
  return KVX_QNL_OK;
}

KVX_API KvxResult kvx_qnl_LocalMotion_PyramidAdjuster_init(LocalMotion_PyramidAdjuster* pa,
                                                           LocalMotion_PyramidGrid* pg,
                                                           int32_t searchResolution,
                                                           const LocalMotion_Params* params) {
  if (pa == nullptr || pg == nullptr || params == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  // Makes init repeatable. The old adjusters are gone even if the grid pyramid is then refused.
  KvxResult r = releaseAdjusters(pa);
  if (r != KVX_QNL_OK) return r;
  if (!levelsUsable(pg->levels) || pg->grids == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  pa->adjusters = allocArray<LocalMotion_Adjuster>(pa->env, pg->levels);
  if (pa->adjusters == nullptr) return KVX_QNL_ERROR_MEMORY;
  for (int32_t l = 0; l < pg->levels; ++l) {
    LocalMotion_Adjuster* adj = &pa->adjusters[l];
    r = kvx_qnl_construct_LocalMotion_Adjuster(adj, pa->env);
    if (r == KVX_QNL_OK) {
      // The array starts as raw memory, so the count grows one record at a time. If constructing
      // level 2 fails, the count is 2 and the release visits levels 0 and 1 alone.
      pa->levels = l + 1;  // constructed: destroyed by a release from here on
      r = kvx_qnl_LocalMotion_Adjuster_setPel(adj, pa->pel);
    }
    if (r == KVX_QNL_OK)
      r = kvx_qnl_LocalMotion_Adjuster_init(adj, &pg->grids[l], searchResolution, params);
    if (r != KVX_QNL_OK) {
      releaseAdjusters(pa);
      return r;
    }
  }
  return KVX_QNL_OK;
}

// ---- grids
// ----------------------------------------------------------------------------------------

namespace {

KvxResult releaseGrids(LocalMotion_PyramidGrid* pg) {
  return releaseLevels(pg->env, pg->grids, &pg->levels, kvx_qnl_destruct_LocalMotion_Grid);
}

// n constructed, empty grids.
KvxResult allocGrids(LocalMotion_PyramidGrid* pg, int32_t n) {
  KvxResult r = releaseGrids(pg);
  if (r != KVX_QNL_OK) return r;
  pg->grids = allocArray<LocalMotion_Grid>(pg->env, n);
  if (pg->grids == nullptr) return KVX_QNL_ERROR_MEMORY;
  // Construction fails only for null arguments, which cannot occur here, so the full count is set
  // right after the loop. The grids have no nodes yet.
  for (int32_t l = 0; l < n; ++l) kvx_qnl_construct_LocalMotion_Grid(&pg->grids[l], pg->env);
  pg->levels = n;
  return KVX_QNL_OK;
}

}  // namespace

KVX_API int32_t kvx_qnl_LocalMotion_PyramidGrid_getBufferSize(int32_t w, int32_t h, int32_t n,
                                                              int32_t cellW, int32_t cellH) {
  if (!levelsUsable(n)) return -1;
  int64_t total = blockBytes((int64_t)n * sizeof(LocalMotion_Grid));
  for (int32_t l = 0; l < n; ++l) {
    const int32_t s = kvx_qnl_LocalMotion_Grid_getBufferSize(
        kvx_lmpyr_levelSize(w, l), kvx_lmpyr_levelSize(h, l), cellW, cellH);
    // One level that cannot be sized makes the whole pyramid unusable.
    if (s < 0) return -1;
    total += s;
  }
  return sizeResult(total);
}

KVX_API KvxResult kvx_qnl_construct_LocalMotion_PyramidGrid(LocalMotion_PyramidGrid* pg, Env* env) {
  if (pg == nullptr || env == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  memset(pg, 0, sizeof(*pg));
  pg->env = env;
  return KVX_QNL_OK;
}

KVX_API KvxResult kvx_qnl_destruct_LocalMotion_PyramidGrid(LocalMotion_PyramidGrid* pg) {
  if (pg == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  return releaseGrids(pg);
}

KVX_API KvxResult kvx_qnl_LocalMotion_PyramidGrid_init(LocalMotion_PyramidGrid* pg, int32_t w,
                                                       int32_t h, int32_t n, int32_t cellW,
                                                       int32_t cellH) {
  if (pg == nullptr || !levelsUsable(n) || w < 0 || h < 0 || cellW < 1 || cellH < 1)
    return KVX_QNL_ERROR_ARGUMENT;
  // Runs after the argument check, so refused arguments leave the old grids in place. Otherwise
  // the grid array is replaced even for an equal level count, and adjusters bound to the old grids
  // must be initialised again.
  KvxResult r = allocGrids(pg, n);
  if (r != KVX_QNL_OK) return r;
  pg->width = w;
  pg->height = h;
  pg->cellW = cellW;
  pg->cellH = cellH;
  for (int32_t l = 0; l < n; ++l) {
    r = kvx_qnl_LocalMotion_Grid_init(&pg->grids[l], kvx_lmpyr_levelSize(w, l),
                                      kvx_lmpyr_levelSize(h, l), cellW, cellH);
    if (r != KVX_QNL_OK) {
      // No partly built pyramid is left behind: one failing level empties the container.
      releaseGrids(pg);
      return r;
    }
  }
  return KVX_QNL_OK;
}

KVX_API KvxResult kvx_qnl_LocalMotion_PyramidGrid_copy(LocalMotion_PyramidGrid* dst,
                                                       const LocalMotion_PyramidGrid* src) {
  if (dst == nullptr || src == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (dst == src) return KVX_QNL_OK;
  KvxResult r = KVX_QNL_OK;
  // With equal level counts the grid array stays where it is, so adjusters bound to the
  // destination's grids keep valid addresses.
  if (dst->levels != src->levels || dst->grids == nullptr) {
    // An empty source leaves an empty destination, since allocGrids is meant for at least one
    // level.
    r = src->levels > 0 ? allocGrids(dst, src->levels) : releaseGrids(dst);
    if (r != KVX_QNL_OK) return r;
  }
  dst->width = src->width;
  dst->height = src->height;
  dst->cellW = src->cellW;
  dst->cellH = src->cellH;
  for (int32_t l = 0; l < src->levels; ++l) {
    r = kvx_qnl_LocalMotion_Grid_copy(&dst->grids[l], &src->grids[l]);
    // A failure part way leaves the finer levels copied and the coarser ones as they were.
    if (r != KVX_QNL_OK) return r;
  }
  return KVX_QNL_OK;
}

KVX_API KvxResult kvx_qnl_LocalMotion_PyramidGrid_setGlobalMotion(LocalMotion_PyramidGrid* pg,
                                                                  const Mvec8Real* previous,
                                                                  const Mvec8Real* current,
                                                                  const Mvec8Real* next,
                                                                  int32_t r) {
  if (pg == nullptr || previous == nullptr || current == nullptr || next == nullptr || r < 1)
    return KVX_QNL_ERROR_ARGUMENT;
  // Works on copies, because the matrices are rescaled for each level and the caller's must stay
  // as they are.
  Mvec8Real H[3] = {*previous, *current, *next};
  for (Mvec8Real& m : H) {
    // Changes the unit from input pixels to finest-level pixels, r times as large: translations
    // shrink by r and the perspective terms, which multiply coordinates, grow by r. The other
    // entries do not depend on the unit. A shift of 12 with r = 2 is 6 at level 0, 3 at level 1
    // and 1.5 at level 2.
    m.h02 /= r;
    m.h12 /= r;
    m.h20 *= r;
    m.h21 *= r;
  }
  for (int32_t l = 0; l < pg->levels; ++l) {
    // Also clears the offsets of the level, so offsets carried down from a coarser level must be
    // written after this call.
    KvxResult e = kvx_qnl_LocalMotion_Grid_setGlobalMotion(&pg->grids[l], &H[0], &H[1], &H[2]);
    if (e != KVX_QNL_OK) return e;
    for (Mvec8Real& m : H) {
      // The step is exactly 2 even where levelSize rounds a side down, which matches the 2:1
      // reduction of the images.
      m.h02 /= 2.0;
      m.h12 /= 2.0;
      m.h20 *= 2.0;
      m.h21 *= 2.0;
    }
  }
  return KVX_QNL_OK;
}

// ---- images
// ---------------------------------------------------------------------------------------

namespace {

KvxResult releaseImages(LocalMotion_PyramidImage* pi) {
  return releaseLevels(pi->env, pi->images, &pi->levels, kvx_qnl_destruct_Image);
}

bool imageArgsUsable(int32_t w, int32_t h, int32_t r, int32_t finestW, int32_t finestH, int32_t n) {
  // The finest level times r must lie inside the frame: w = 1930 with r = 4 allows finestW = 482,
  // covering 1928 columns. Because the products are checked in 64 bits against w and h, finestW *
  // r and finestH * r can later be formed in 32 bits without overflow.
  return levelsUsable(n) && r >= 1 && finestW >= 0 && finestH >= 0 && (int64_t)finestW * r <= w &&
         (int64_t)finestH * r <= h;
}

}  // namespace

KVX_API int32_t kvx_qnl_LocalMotion_PyramidImage_getBufferSize(int32_t w, int32_t h, int32_t r,
                                                               int32_t finestW, int32_t finestH,
                                                               int32_t n) {
  if (!imageArgsUsable(w, h, r, finestW, finestH, n)) return -1;
  int64_t total = blockBytes((int64_t)n * sizeof(Image));
  for (int32_t l = 0; l < n; ++l)
    total += blockBytes(kvx_qnl_Image_getSize(kvx_lmpyr_levelSize(finestW, l),
                                              kvx_lmpyr_levelSize(finestH, l), KVX_QNL_FORMAT_UINT8,
                                              KVX_QNL_SIZE_TOTAL));
  // Sized from the area actually reduced, as in init, not from w x h.
  const int32_t s = kvx_qnl_LocalMotion_Shrink_getBufferSize(finestW * r, finestH * r, r);
  if (s < 0) return -1;
  return sizeResult(total + s);
}

KVX_API KvxResult kvx_qnl_construct_LocalMotion_PyramidImage(LocalMotion_PyramidImage* pi,
                                                             Env* env) {
  if (pi == nullptr || env == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  memset(pi, 0, sizeof(*pi));
  pi->env = env;
  return kvx_qnl_construct_LocalMotion_Shrink(&pi->shrink, env);
}

KVX_API KvxResult kvx_qnl_destruct_LocalMotion_PyramidImage(LocalMotion_PyramidImage* pi) {
  if (pi == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  KvxResult r = releaseImages(pi);
  // The shrink is destroyed even if releasing the images failed, and both results are combined.
  return r | kvx_qnl_destruct_LocalMotion_Shrink(&pi->shrink);
}

KVX_API KvxResult kvx_qnl_LocalMotion_PyramidImage_setPel(LocalMotion_PyramidImage* pi, Pel* pel) {
  if (pi == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  pi->pel = pel;
  // The Pel is needed in two places: the shrink takes it for the step from frame to level 0, and
  // setImage passes pi->pel to the coarser reductions.
  return kvx_qnl_LocalMotion_Shrink_setPel(&pi->shrink, pel);
}

KVX_API KvxResult kvx_qnl_LocalMotion_PyramidImage_init(LocalMotion_PyramidImage* pi, int32_t w,
                                                        int32_t h, int32_t r, int32_t finestW,
                                                        int32_t finestH, int32_t n) {
  if (pi == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  // n = 0 is a request to release everything, so the other arguments are not checked for it. Other
  // unusable arguments are refused before the old images are freed.
  if (n != 0 && !imageArgsUsable(w, h, r, finestW, finestH, n)) return KVX_QNL_ERROR_ARGUMENT;
  KvxResult e = releaseImages(pi);
  if (e != KVX_QNL_OK) return e;
  if (n == 0) return kvx_qnl_destruct_LocalMotion_Shrink(&pi->shrink);
  pi->images = allocArray<Image>(pi->env, n);
  if (pi->images == nullptr) return KVX_QNL_ERROR_MEMORY;
  // The records are constructed before the first one gets pixels, so a failure at one level can
  // release the full array, including levels not yet initialised.
  for (int32_t l = 0; l < n; ++l) kvx_qnl_construct_Image(&pi->images[l], pi->env);
  pi->levels = n;
  for (int32_t l = 0; l < n; ++l) {
    const int32_t lw = kvx_lmpyr_levelSize(finestW, l), lh = kvx_lmpyr_levelSize(finestH, l);
    e = kvx_qnl_Image_init(&pi->images[l], lw, lh, nullptr, KVX_QNL_FORMAT_UINT8);
    // An OK result without pixel memory is turned into a memory error. Levels without area are
    // exempt, as they need no pixels: a finest side of 2 is already 0 at level 1.
    if (e == KVX_QNL_OK && pi->images[l].p0 == nullptr && lw > 0 && lh > 0)
      e = KVX_QNL_ERROR_MEMORY;
    if (e != KVX_QNL_OK) {
      releaseImages(pi);
      return e;
    }
  }
  pi->fullWidth = w;
  pi->finestWidth = finestW;
  pi->finestHeight = finestH;
  // Sized for the finest level exactly: the frame's last columns and rows beyond r times the
  // level are left out, so that no reduction writes past the level image.
  e = kvx_qnl_LocalMotion_Shrink_init(&pi->shrink, finestW * r, finestH * r, r);
  if (e != KVX_QNL_OK) releaseImages(pi);
  return e;
}

KVX_API KvxResult kvx_qnl_LocalMotion_PyramidImage_setImage(LocalMotion_PyramidImage* pi,
                                                            const Image* frame) {
  if (pi == nullptr || frame == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  // init with at least one level has to come first, because images[0] is written next.
  if (pi->levels < 1) return KVX_QNL_ERROR_STATE;
  KvxResult r = kvx_qnl_LocalMotion_Shrink_process(&pi->shrink, &pi->images[0], frame);
  // The order matters, since level l reads level l - 1. The first error ends the loop and leaves
  // the coarser levels with their earlier contents.
  for (int32_t l = 1; l < pi->levels && r == KVX_QNL_OK; ++l) {
    const Image* fine = &pi->images[l - 1];
    Image* coarse = &pi->images[l];
    // The source area is exactly twice the coarse level: a fine height of 270 has a coarse height
    // of 134, so 268 rows are read and the last 2 are left out.
    const Rectangle rect = {0, 0, 2 * coarse->width, 2 * coarse->height};
    r = kvx_qnl_LocalMotion_Shrink_processForEachLayer(coarse, fine, 2, &rect, pi->pel);
  }
  return r;
}

KVX_API KvxResult kvx_qnl_LocalMotion_PyramidImage_swap(LocalMotion_PyramidImage* a,
                                                        LocalMotion_PyramidImage* b) {
  if (a == nullptr || b == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  LocalMotion_PyramidImage t;
  // Exchanges the records byte by byte, so the image arrays, the shrink, env and pel change owner
  // without copying pixels. A pointer to a level image taken through a stays valid, but that image
  // now belongs to b.
  memcpy(&t, a, sizeof(t));
  memcpy(a, b, sizeof(t));
  memcpy(b, &t, sizeof(t));
  return KVX_QNL_OK;
}
