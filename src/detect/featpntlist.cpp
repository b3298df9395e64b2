/*
 * Keeps a fixed-capacity array of feature points and the operations that fill, rank and refine it
 * from a response image. A point is found by scanning the cells under a pixel rectangle, and it
 * stores that rectangle so it can later be split into quarters and searched again. Adding and
 * splitting append or move entries without regard to order; strip sorts by strength and cuts the
 * tail, so it has to follow them when order matters. The array never grows, and a full list
 * refuses new points.
 */
#include "detect/featpntlist.h"

#include "base/sysutil.h"

// Two nested integer roots give a fourth root, which compresses the response range. A response of
// 10000 gives 100, then 10, and a sensitivity of 32768 leaves it at 10. The clamp to 255 matches
// the buckets used by strip.
int32_t kvx_featpnt_strength(int32_t max, int32_t sensitivity) {
  // 64-bit product: any sensitivity times a root of at most 215 stays exact.
  int64_t s = ((int64_t)sensitivity * kvx_qnl_isqrt(kvx_qnl_isqrt(max))) >> 15;
  return (int32_t)(s < 0 ? 0 : s > 255 ? 255 : s);
}

KVX_API KvxResult kvx_qnl_construct_FeatPntList(FeatPntList* list, int32_t capacity, Env* env) {
  if (list == nullptr || env == nullptr || capacity < 0 ||
      (uint64_t)capacity * sizeof(FeatPnt) > 0x7FFFFFFFu)
    return KVX_QNL_ERROR_ARGUMENT;
  // The fields are set before the allocation, so a failed one leaves an empty list that refuses
  // points and can still be destructed.
  list->entries = nullptr;
  list->count = 0;
  list->capacity = 0;
  list->env = env;
  void* p = kvx_qnl_Heap2_malloc(env, (uint32_t)(capacity * sizeof(FeatPnt)));
  if (p == nullptr) return KVX_QNL_ERROR_MEMORY;
  list->entries = static_cast<FeatPnt*>(p);
  list->capacity = capacity;
  return KVX_QNL_OK;
}

KVX_API KvxResult kvx_qnl_destruct_FeatPntList(FeatPntList* list) {
  if (list == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (list->entries != nullptr && list->env != nullptr) {
    KvxResult r = kvx_qnl_Heap2_free(list->env, list->entries);
    // A failed free returns with the fields intact, so the list still refers to its block. After a
    // successful one a second call finds no entries and succeeds.
    if ((int32_t)r < 0) return r;
  }
  list->entries = nullptr;
  list->count = 0;
  list->capacity = 0;
  return KVX_QNL_OK;
}

KVX_API KvxResult kvx_qnl_FeatPntList_init(FeatPntList* list) {
  if (list == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  // Only the count is reset; the block and capacity stay for reuse.
  list->count = 0;
  return KVX_QNL_OK;
}

KVX_API KvxResult kvx_qnl_FeatPntList_add(FeatPntList* list, const FeatPnt* featPnt) {
  if (list == nullptr || featPnt == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (list->entries == nullptr || list->count >= list->capacity) return KVX_QNL_ERROR_STATE;
  list->entries[list->count++] = *featPnt;
  return KVX_QNL_OK;
}

KVX_API KvxResult kvx_qnl_FeatPntList_addFeatPnt(FeatPntList* list, const Rectangle* rect,
                                                 const Image* responseImage, int32_t step,
                                                 int32_t check, int32_t sensitivity) {
  if (list == nullptr || rect == nullptr || responseImage == nullptr ||
      responseImage->format != KVX_QNL_FORMAT_INT32 || responseImage->p0 == nullptr || step < 1)
    return KVX_QNL_ERROR_ARGUMENT;
  // Both edges round down, so rectangles that share an edge share no cell and leave none out
  // between them. Pixels 16 to 32 with step 4 give cells 4 to 7. A rectangle that covers no cell
  // is rejected below.
  int32_t c0 = rect->left / step, r0 = rect->top / step;
  int32_t c1 = rect->right / step, r1 = rect->bottom / step;
  if (c0 >= c1 || r0 >= r1) return KVX_QNL_ERROR_ARGUMENT;
  // Only cells of the response image are read.
  if (c0 < 0) c0 = 0;
  if (r0 < 0) r0 = 0;
  if (c1 > responseImage->width) c1 = responseImage->width;
  if (r1 > responseImage->height) r1 = responseImage->height;
  // Comparing with >= lets the last of equal cells in row order win: among 5, 9, 9 the third is
  // taken. Starting from 0 also means negative responses never win.
  int32_t best = 0, bx = 0, by = 0;
  for (int32_t r = r0; r < r1; ++r) {
    const int32_t* row =
        reinterpret_cast<const int32_t*>(responseImage->p0 + (intptr_t)r * responseImage->pitch0);
    for (int32_t c = c0; c < c1; ++c)
      if (row[c] >= best) {
        best = row[c];
        bx = c;
        by = r;
      }
  }
  if (best <= 0) return KVX_QNL_ERROR_STATE;
  int32_t strength = kvx_featpnt_strength(best, sensitivity);
  // Splitting sets check, which drops quarters whose best strength is below 6.
  if (check && strength < 6) return KVX_QNL_ERROR_STATE;
  // The position is the pixel origin of the winning cell, not its centre.
  FeatPnt p = {rect->left, rect->top, rect->right, rect->bottom, bx * step, by * step, 0, 0,
               strength, 0, 0};
  KvxResult r = kvx_qnl_FeatPntList_add(list, &p);
  if (r != KVX_QNL_OK) return r;
  // Success returns the new count cast to the result type, so comparing with KVX_QNL_OK does not
  // test for success.
  return (KvxResult)list->count;
}

KVX_API KvxResult kvx_qnl_FeatPntList_strip(FeatPntList* list, int32_t max) {
  if (list == nullptr || max < 1) return KVX_QNL_ERROR_ARGUMENT;
  int32_t n = list->count;
  if (n <= 0) return KVX_QNL_OK;
  FeatPnt* tmp =
      static_cast<FeatPnt*>(kvx_qnl_Heap2_malloc(list->env, (uint32_t)(n * sizeof(FeatPnt))));
  // The list is still untouched here, so running out of memory loses no points.
  if (tmp == nullptr) return KVX_QNL_ERROR_MEMORY;
  // Counting sort on 255 - strength: bucket starts, then a stable scatter.
  int32_t start[257];
  for (int i = 0; i < 257; ++i) start[i] = 0;
  for (int32_t i = 0; i < n; ++i) {
    int32_t s = list->entries[i].strength;
    s = s < 0 ? 0 : s > 255 ? 255 : s;
    // Counting one slot higher makes the running sum leave in start[b] the number of entries in
    // buckets before b. Strengths 10, 200, 10 fall in buckets 245, 55, 245, whose starts become 1
    // and 0, so the output is 200 and then both tens in their old order. Strength 0 needs slot
    // 256, hence 257 slots.
    ++start[255 - s + 1];
  }
  for (int i = 1; i < 257; ++i) start[i] += start[i - 1];
  for (int32_t i = 0; i < n; ++i) {
    int32_t s = list->entries[i].strength;
    s = s < 0 ? 0 : s > 255 ? 255 : s;
    tmp[start[255 - s]++] = list->entries[i];
  }
  int32_t keep = n < max ? n : max;
  for (int32_t i = 0; i < keep; ++i) list->entries[i] = tmp[i];
  list->count = keep;
  kvx_qnl_Heap2_free(list->env, tmp);
  return KVX_QNL_OK;
}

KVX_API KvxResult kvx_qnl_FeatPntList_div(FeatPntList* list, int32_t k, const Image* featImage,
                                          int32_t cellSize, int32_t sensitivity) {
  if (list == nullptr || featImage == nullptr || featImage->format != KVX_QNL_FORMAT_INT32 ||
      cellSize < 1 || k < 0 || k >= list->count)
    return KVX_QNL_ERROR_ARGUMENT;
  const FeatPnt e = list->entries[k];
  // A full list takes no quarter: the split would only drop the entry.
  if (list->count >= list->capacity) return KVX_QNL_ERROR_STATE;
  // Two cells each way ensure that every quarter is at least one cell wide and high.
  if (e.right - e.left < 2 * cellSize || e.bottom - e.top < 2 * cellSize)
    return KVX_QNL_ERROR_STATE;
  int32_t mx = (e.left + e.right) >> 1, my = (e.top + e.bottom) >> 1;
  const Rectangle q[4] = {{e.left, e.top, mx, my},
                          {mx, e.top, e.right, my},
                          {e.left, my, mx, e.bottom},
                          {mx, my, e.right, e.bottom}};
  // Quarters without a strong enough response, or for which no room is left, are simply not added.
  for (int i = 0; i < 4; ++i)
    kvx_qnl_FeatPntList_addFeatPnt(list, &q[i], featImage, cellSize, 1, sensitivity);
  // The last entry fills the slot of the split one. With 5 entries, k = 1 and three quarters
  // added, entry 7 moves to slot 1 and 7 remain. If no quarter was added, the point is lost and
  // the list shrinks by one.
  list->entries[k] = list->entries[list->count - 1];
  --list->count;
  return KVX_QNL_OK;
}

KVX_API KvxResult kvx_qnl_MvecDetectMulti2_FeatPntList_copy(FeatPntList* dst,
                                                            const FeatPntList* src) {
  if (dst == nullptr || src == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  int32_t n = src->count < 0 ? 0 : src->count;
  KvxResult r = KVX_QNL_OK;
  // A destination that is too small receives the leading entries and reports an error state, so
  // the copy is partial but usable. If src was stripped, those are the strongest.
  if (n > dst->capacity) {
    n = dst->capacity;
    r = KVX_QNL_ERROR_STATE;
  }
  if (dst != src)
    for (int32_t i = 0; i < n; ++i) dst->entries[i] = src->entries[i];
  dst->count = n;
  return r;
}
