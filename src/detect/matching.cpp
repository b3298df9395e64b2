/*
 * Refines predicted point positions by comparing a small stored block with every candidate
 * position of a spiral in another image. The list half copies a block, its sum and a subpixel flag
 * for each point; the matcher half copies the searched area into a compact patch, prepares box
 * sums if zero-mean comparison is on, searches whole-pixel offsets and then fits a parabola. A
 * matcher has to be constructed, initialised and given an image before process runs. Patch, box
 * sums and mode live in the matcher and are rewritten by each search, so one matcher serves one
 * search at a time.
 */
#include "detect/matching.h"

#include <stddef.h>

#include "base/neon.h"

namespace {

inline int32_t absI(int32_t v) { return v < 0 ? -v : v; }

// The side covers the block at both extreme offsets: half search 8 and half block 3 give 23, the
// largest patch the buffer holds.
int32_t patchSide(const MvecDetectMulti2_Matching* m) {
  return 2 * (m->halfSearch + m->halfBlock) + 1;
}

// Difference of the block and the patch block at offset (dx, dy) (|d| <= halfSearch): plain,
// or of zero-mean blocks scaled by the pixel count, Σ |N (a - b) - (Sa - Sb)|, which stays
// below 2^21 for 7 x 7 blocks.
template <int HB>
KvxResult sadAt(const MvecDetectMulti2_Matching* m, const MatchingFeatPnt* f, int32_t dx,
                int32_t dy, int32_t* sad) {
  const int B = 2 * HB + 1, N = B * B;
  const int32_t hs = m->halfSearch;
  // Offsets beyond the half search would index outside the patch and the box sums.
  if (sad == nullptr || f == nullptr || absI(dx) > hs || absI(dy) > hs)
    return KVX_QNL_ERROR_ARGUMENT;
  const int32_t P = patchSide(m);
  // The centre block starts at (hs, hs), so p is the top left pixel of the candidate block. With
  // hs 4 and a 5 x 5 block, P is 13 and offset (0, 0) starts at byte 56.
  const uint8_t* p = m->patch + (hs + dy) * P + (hs + dx);
  int32_t s = 0;
  if (m->zeroMean) {
    // This is the difference of the two pixel sums, not yet divided by N; scaling each pixel
    // difference by N instead keeps everything in exact integers. A block brighter by 10
    // throughout gives 25 * 10 - 250 = 0 for each pixel. The box sums must belong to the patch now
    // loaded.
    const int32_t mean = f->blockSum - m->boxSums[(dy + hs) * (2 * hs + 1) + (dx + hs)];
    for (int y = 0; y < B; ++y)
      for (int x = 0; x < B; ++x)
        s += absI(N * ((int32_t)f->block[y * B + x] - p[y * P + x]) - mean);
  } else {
    for (int y = 0; y < B; ++y)
      for (int x = 0; x < B; ++x) s += absI((int32_t)f->block[y * B + x] - p[y * P + x]);
  }
  *sad = s;
  return KVX_QNL_OK;
}

// The 5 x 5 difference in vector lanes, one row of the block a vector: eight bytes are read
// from each row (the block's 49 bytes and the patch's rows hold them; lanes 5 .. 7 are masked
// off), the zero-mean terms |25 (a - b) - mean| stay below 2^14 and their sum over the block
// below 2^16.
KvxResult sad5Neon(const MvecDetectMulti2_Matching* m, const MatchingFeatPnt* f, int32_t dx,
                   int32_t dy, int32_t* sad) {
  const int32_t hs = m->halfSearch;
  if (sad == nullptr || f == nullptr || absI(dx) > hs || absI(dy) > hs)
    return KVX_QNL_ERROR_ARGUMENT;
  const int32_t P = patchSide(m);
  // At the largest offset the eight-byte loads run three bytes past the patch row. For half search
  // 8 the last load ends at byte 444, still within the 529 bytes of the patch array.
  const uint8_t* p = m->patch + (hs + dy) * P + (hs + dx);
  static const uint16_t kMask[8] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0, 0, 0};
  const uint16x8_t mask = vld1q_u16(kMask);
  uint16x8_t acc = vdupq_n_u16(0);
  if (m->zeroMean) {
    // Both sums are at most 25 * 255 = 6375, so their difference fits a signed 16-bit lane.
    const int16x8_t mean =
        vdupq_n_s16((int16_t)(f->blockSum - m->boxSums[(dy + hs) * (2 * hs + 1) + (dx + hs)]));
    for (int y = 0; y < 5; ++y) {
      // The widening subtraction wraps for negative results, and reading the lanes as signed
      // restores them: 3 - 5 gives 65534, which is -2.
      int16x8_t d = vreinterpretq_s16_u16(vsubl_u8(vld1_u8(f->block + 5 * y), vld1_u8(p + y * P)));
      int16x8_t v = vabsq_s16(vsubq_s16(vmulq_n_s16(d, 25), mean));
      acc = vaddq_u16(acc, vandq_u16(vreinterpretq_u16_s16(v), mask));
    }
  } else {
    for (int y = 0; y < 5; ++y)
      acc = vaddq_u16(acc, vandq_u16(vabdl_u8(vld1_u8(f->block + 5 * y), vld1_u8(p + y * P)), mask));
  }
  // The lanes are widened before they are added together, so the total is formed in 32 bits.
  uint32x4_t s4 = vpaddlq_u16(acc);
  uint32x2_t s2 = vadd_u32(vget_low_u32(s4), vget_high_u32(s4));
  *sad = (int32_t)(vget_lane_u32(s2, 0) + vget_lane_u32(s2, 1));
  return KVX_QNL_OK;
}

// Box sums of every block of the patch by running sums: column sums of B rows, then B columns.
template <int HB>
KvxResult prepareBoxes(MvecDetectMulti2_Matching* m, const MatchingFeatPnt*) {
  const int B = 2 * HB + 1;
  const int32_t P = patchSide(m), S = 2 * m->halfSearch + 1;
  // Sixteen bits are enough for whole boxes as well: 49 pixels of 255 sum to 12495.
  uint16_t col[KVX_QNL_MATCH_MAX_PATCH];
  for (int32_t oy = 0; oy < S; ++oy) {
    for (int32_t x = 0; x < P; ++x) {
      uint16_t c = 0;
      for (int y = 0; y < B; ++y) c = (uint16_t)(c + m->patch[(oy + y) * P + x]);
      col[x] = c;
    }
    uint16_t run = 0;
    for (int x = 0; x < B; ++x) run = (uint16_t)(run + col[x]);
    m->boxSums[oy * S] = run;
    for (int32_t ox = 1; ox < S; ++ox) {
      // Moving one column right adds the column that enters and drops the one that leaves; for B =
      // 5 the step to ox = 1 adds col[5] and drops col[0]. Since P = S + B - 1, the last step ends
      // on the patch's last column.
      run = (uint16_t)(run + col[ox + B - 1] - col[ox - 1]);
      m->boxSums[oy * S + ox] = run;
    }
  }
  return KVX_QNL_OK;
}

// The 5 x 5 box sums in vector lanes: the column sums of the five rows from each offset row
// (24 columns in three vectors, the columns past the patch unused), kept by adding the row
// entering and taking off the row leaving, then each offset's five columns. The sums are below
// 2^13, so every step is exact as in the scalar form.
KvxResult prepare5Neon(MvecDetectMulti2_Matching* m, const MatchingFeatPnt*) {
  const int32_t P = patchSide(m), S = 2 * m->halfSearch + 1;
  const uint8_t* p = m->patch;
  // Sized beyond the 24 columns stored, because the loads below start as far as 16 + 4 and take
  // eight values, reaching index 27. The zeros keep those extra values defined.
  uint16_t col[32] = {0};
  uint16x8_t c[3];
  for (int k = 0; k < 3; ++k) {
    c[k] = vaddl_u8(vld1_u8(p + 8 * k), vld1_u8(p + P + 8 * k));
    for (int y = 2; y < 5; ++y) c[k] = vaddw_u8(c[k], vld1_u8(p + y * P + 8 * k));
  }
  for (int32_t oy = 0; oy < S; ++oy) {
    // The vectors carry over from the previous offset row, so the rows must be visited in order:
    // at oy = 1 row 5 enters and row 0 leaves.
    if (oy > 0)
      for (int k = 0; k < 3; ++k)
        c[k] = vsubw_u8(vaddw_u8(c[k], vld1_u8(p + (oy + 4) * P + 8 * k)),
                        vld1_u8(p + (oy - 1) * P + 8 * k));
    for (int k = 0; k < 3; ++k) vst1q_u16(col + 8 * k, c[k]);
    // The sums are written eight at a time, so 17 offsets fill 24 slots. Going through this buffer
    // keeps the surplus from spilling past the S values of the row, which for the last row could
    // leave boxSums.
    uint16_t box[24];
    for (int32_t ox = 0; ox < S; ox += 8) {
      uint16x8_t b = vld1q_u16(col + ox);
      for (int d = 1; d < 5; ++d) b = vaddq_u16(b, vld1q_u16(col + ox + d));
      vst1q_u16(box + ox, b);
    }
    __builtin_memcpy(m->boxSums + oy * S, box, sizeof(uint16_t) * (size_t)S);
  }
  return KVX_QNL_OK;
}

// Parabola through the differences at d - 1, d, d + 1 on each axis: offset = (s- - s+) /
// (2 (s- - 2 s0 + s+)) pixels, in Q15. An axis at the edge of the search (no neighbour in
// the patch) or without a minimum there gets 0.
template <int HB>
KvxResult subpixelAt(const MvecDetectMulti2_Matching* m, const MatchingFeatPnt* f, int32_t dx,
                     int32_t dy, int32_t* ox, int32_t* oy) {
  if (ox == nullptr || oy == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  const int32_t hs = m->halfSearch;
  auto sad = [m, f](int32_t x, int32_t y, int32_t* v) {
    // Both block sizes share the parabola code; only the 5 x 5 case has a vector form to call.
    return HB == 2 ? sad5Neon(m, f, x, y, v) : sadAt<HB>(m, f, x, y, v);
  };
  int32_t s0;
  KvxResult r = sad(dx, dy, &s0);
  if (r != KVX_QNL_OK) return r;
  int32_t* out[2] = {ox, oy};
  for (int axis = 0; axis < 2; ++axis) {
    *out[axis] = 0;
    const int32_t d = axis == 0 ? dx : dy;
    // The zero stored above stands as the result whenever an axis is skipped.
    if (d - 1 < -hs || d + 1 > hs) continue;
    int32_t sm, sp;
    r |= sad(axis == 0 ? dx - 1 : dx, axis == 0 ? dy : dy - 1, &sm);
    r |= sad(axis == 0 ? dx + 1 : dx, axis == 0 ? dy : dy + 1, &sp);
    const int64_t den = (int64_t)sm - 2 * (int64_t)s0 + sp;
    // Zero here means the three differences lie on a line, which would divide by zero; a negative
    // value means the curve has a maximum instead.
    if (den <= 0) continue;
    // 16384 is half of the Q15 unit, so it covers both the scale and the 2 in the denominator.
    // Differences 30, 10, 20 give 10 * 16384 / 30 = 5461, about a sixth of a pixel towards d + 1.
    const int64_t num = ((int64_t)sm - sp) * 16384;
    // In 32 bits when both fit (the same truncated quotient).
    *out[axis] = num >= INT32_MIN && num <= INT32_MAX && den <= INT32_MAX
                     ? (int32_t)num / (int32_t)den
                     : (int32_t)(num / den);
  }
  return r;
}

}  // namespace

KVX_API KvxResult kvx_qnl_MvecDetectMulti2_Matching_sadAtOffset5(const MvecDetectMulti2_Matching* m,
                                                                const MatchingFeatPnt* f,
                                                                int32_t dx, int32_t dy,
                                                                int32_t* sad) {
  // The null test sits in the wrapper because the kernel reads m before it checks its other
  // arguments.
  return m == nullptr ? KVX_QNL_ERROR_ARGUMENT : sad5Neon(m, f, dx, dy, sad);
}
// Unlike the exported entry, this one expects a valid m, as both kernels dereference it at once.
KvxResult kvx_match_sadAt5(const MvecDetectMulti2_Matching* m, const MatchingFeatPnt* f,
                           int32_t dx, int32_t dy, int32_t* sad, bool neon) {
  return neon ? sad5Neon(m, f, dx, dy, sad) : sadAt<2>(m, f, dx, dy, sad);
}
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_Matching_sadAtOffset7(const MvecDetectMulti2_Matching* m,
                                                                const MatchingFeatPnt* f,
                                                                int32_t dx, int32_t dy,
                                                                int32_t* sad) {
  return m == nullptr ? KVX_QNL_ERROR_ARGUMENT : sadAt<3>(m, f, dx, dy, sad);
}
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_Matching_prepare5(MvecDetectMulti2_Matching* m,
                                                            const MatchingFeatPnt* f) {
  return m == nullptr ? KVX_QNL_ERROR_ARGUMENT : prepare5Neon(m, f);
}
KvxResult kvx_match_prepare5(MvecDetectMulti2_Matching* m, bool neon) {
  // The box sums depend on the patch alone, so no point is passed.
  return neon ? prepare5Neon(m, nullptr) : prepareBoxes<2>(m, nullptr);
}
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_Matching_prepare7(MvecDetectMulti2_Matching* m,
                                                            const MatchingFeatPnt* f) {
  return m == nullptr ? KVX_QNL_ERROR_ARGUMENT : prepareBoxes<3>(m, f);
}
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_Matching_subpixel5(const MvecDetectMulti2_Matching* m,
                                                             const MatchingFeatPnt* f, int32_t dx,
                                                             int32_t dy, int32_t* ox, int32_t* oy) {
  return m == nullptr ? KVX_QNL_ERROR_ARGUMENT : subpixelAt<2>(m, f, dx, dy, ox, oy);
}
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_Matching_subpixel7(const MvecDetectMulti2_Matching* m,
                                                             const MatchingFeatPnt* f, int32_t dx,
                                                             int32_t dy, int32_t* ox, int32_t* oy) {
  return m == nullptr ? KVX_QNL_ERROR_ARGUMENT : subpixelAt<3>(m, f, dx, dy, ox, oy);
}

// Zeroing leaves image, params and kernels null, which makes process answer with a state error
// until init and setImage have run.
KVX_API KvxResult kvx_qnl_construct_MvecDetectMulti2_Matching(MvecDetectMulti2_Matching* m) {
  if (m == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  __builtin_memset(m, 0, sizeof(*m));
  return KVX_QNL_OK;
}

// The matcher owns no memory; it only lets go of the pointers it was lent.
KVX_API KvxResult kvx_qnl_destruct_MvecDetectMulti2_Matching(MvecDetectMulti2_Matching* m) {
  if (m == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  m->image = nullptr;
  m->params = nullptr;
  return KVX_QNL_OK;
}

KVX_API KvxResult kvx_qnl_MvecDetectMulti2_Matching_init(MvecDetectMulti2_Matching* m,
                                                        const MvecDetectMulti2_Params* params) {
  if (m == nullptr || params == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  const int32_t hb = params->halfBlockMatchSize;
  if (hb == 2) {
    m->sadAtOffset = kvx_qnl_MvecDetectMulti2_Matching_sadAtOffset5;
    m->prepare = kvx_qnl_MvecDetectMulti2_Matching_prepare5;
    m->subpixel = kvx_qnl_MvecDetectMulti2_Matching_subpixel5;
  } else if (hb == 3) {
    m->sadAtOffset = kvx_qnl_MvecDetectMulti2_Matching_sadAtOffset7;
    m->prepare = kvx_qnl_MvecDetectMulti2_Matching_prepare7;
    m->subpixel = kvx_qnl_MvecDetectMulti2_Matching_subpixel7;
  } else {
    return KVX_QNL_ERROR_UNSUPPORTED;
  }
  // The patch and box-sum buffers are sized for half searches up to 8.
  if ((uint32_t)params->halfSearchSize > KVX_QNL_MATCH_MAX_HALF_SEARCH)
    return KVX_QNL_ERROR_ARGUMENT;
  // The two sizes are copied, but process reads simpleSad and subpixelMatching through the kept
  // pointer. The parameters must therefore outlive the matcher's use, and changes to those two
  // switches take effect on the next search.
  m->halfBlock = hb;
  m->halfSearch = params->halfSearchSize;
  m->params = params;
  return KVX_QNL_OK;
}

// Keeps the pointer rather than the pixels, so the image must stay alive through later calls to
// process. A null image is accepted and detaches the current one.
KVX_API KvxResult kvx_qnl_MvecDetectMulti2_Matching_setImage(MvecDetectMulti2_Matching* m,
                                                            const Image* image) {
  if (m == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (image != nullptr && (image->format != KVX_QNL_FORMAT_UINT8 || image->p0 == nullptr))
    return KVX_QNL_ERROR_ARGUMENT;
  m->image = image;
  return KVX_QNL_OK;
}

KVX_API KvxResult kvx_qnl_MvecDetectMulti2_Matching_process(MvecDetectMulti2_Matching* m,
                                                           const MatchingFeatPnt* mfp,
                                                           FeatPnt* fp) {
  if (m == nullptr || mfp == nullptr || fp == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (m->image == nullptr || m->params == nullptr || m->sadAtOffset == nullptr)
    return KVX_QNL_ERROR_STATE;
  const Image* im = m->image;
  const int32_t hs = m->halfSearch, R = hs + m->halfBlock, P = 2 * R + 1;
  // Rounds the Q15 prediction to the nearest pixel: 347680, about 10.61, becomes 11. Adding the
  // half in 64 bits avoids overflow near the top of the 32-bit range.
  const int64_t px = ((int64_t)fp->mx + 16384) >> 15, py = ((int64_t)fp->my + 16384) >> 15;
  // Besides the image bounds, the limit of 0xFFFF keeps results in 32 bits: 65535 << 15 plus a
  // fraction of 32767 is exactly INT32_MAX.
  if (px - R < 0 || py - R < 0 || px + R >= im->width || py + R >= im->height ||
      px + hs > 0xFFFF || py + hs > 0xFFFF) {
    // The search would read outside the image: the point stays unmatched.
    fp->mx = fp->my = KVX_QNL_FEATPNT_UNMATCHED;
    // Leaving the image is an ordinary outcome, reported through the point and not through the
    // result code.
    return KVX_QNL_OK;
  }
  // Packs the rows without the image's pitch, so the kernels can address the patch by P alone.
  for (int32_t y = 0; y < P; ++y)
    __builtin_memcpy(m->patch + y * P, im->p0 + (intptr_t)(py - R + y) * im->pitch0 + (px - R),
                     (size_t)P);
  KvxResult r = KVX_QNL_OK;
  m->zeroMean = m->params->simpleSad ? 0 : 1;
  // Must follow the patch copy, whose blocks it sums, and precede the first difference. The plain
  // mode never reads the box sums.
  if (m->zeroMean) r |= m->prepare(m, mfp);
  // Spiral: the centre, then square rings at distance 1, 2, ... until the half search is
  // covered or the last ring improved nothing.
  int32_t best = 0x40000000, bx = 0, by = 0, sad = 0;
  r |= m->sadAtOffset(m, mfp, 0, 0, &sad);
  if (sad < best) best = sad;
  // ring takes the odd values 1, 3, 5, so half is the distance already covered (0, 1, 2) and d the
  // next one.
  for (int32_t ring = 1;; ring += 2) {
    const int32_t half = ring / 2;
    // Stops once the best offset lies strictly inside the last ring, meaning that ring brought no
    // gain. In the first pass half is 0, so only a half search of 0 ends the loop there.
    if (half >= hs || (absI(bx) < half && absI(by) < half)) break;
    const int32_t d = half + 1;
    for (int32_t k = 0; k < 8 * d; ++k) {
      int32_t dx, dy;
      kvx_match_ringOffset(d, k, &dx, &dy);
      r |= m->sadAtOffset(m, mfp, dx, dy, &sad);
      // The strict comparison lets the earlier offset win a tie, which favours the one nearer the
      // centre.
      if (sad < best) {
        best = sad;
        bx = dx;
        by = dy;
      }
    }
  }
  // The prediction's own fraction is dropped here; px = 11 with bx = -1 gives 10 << 15 = 327680,
  // and any new fraction comes from the parabola.
  int32_t mx = (int32_t)((px + bx) << 15), my = (int32_t)((py + by) << 15);
  if (m->params->subpixelMatching && mfp->subpixel) {
    int32_t ox = 0, oy = 0;
    r |= m->subpixel(m, mfp, bx, by, &ox, &oy);
    if (absI(ox) < 32768 && absI(oy) < 32768) {
      mx += ox;
      my += oy;
    } else {
      mx = my = KVX_QNL_FEATPNT_UNMATCHED;
    }
  }
  fp->mx = mx;
  fp->my = my;
  return r;
}

KVX_API int32_t kvx_qnl_MvecDetectMulti2_MatchingFeatPntList_getBufferSize(int32_t,
                                                                         int32_t maxFeatPntsNum) {
  // The upper limit leaves room for the 32 bytes added below, so the sum still fits int32_t. An
  // entry takes 60 bytes, so 100 entries report 6032.
  if (maxFeatPntsNum < 0 || (int64_t)maxFeatPntsNum * sizeof(MatchingFeatPnt) > 0x7FFFFF00)
    return -1;
  return (int32_t)(maxFeatPntsNum * sizeof(MatchingFeatPnt) + 32);
}

KVX_API KvxResult kvx_qnl_construct_MvecDetectMulti2_MatchingFeatPntList(
    MatchingFeatPntList* list, Env* env) {
  if (list == nullptr || env == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  __builtin_memset(list, 0, sizeof(*list));
  // Kept because init allocates and destruct frees through it; destruct leaves it in place so the
  // list can be initialised again.
  list->env = env;
  return KVX_QNL_OK;
}

KVX_API KvxResult kvx_qnl_destruct_MvecDetectMulti2_MatchingFeatPntList(MatchingFeatPntList* list) {
  if (list == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (list->entries != nullptr) {
    // When the free fails, the list keeps its pointer and counts unchanged.
    KvxResult r = kvx_qnl_Heap2_free(list->env, list->entries);
    if (KVX_QNL_FAILED(r)) return r;
  }
  list->entries = nullptr;
  list->capacity = list->count = 0;
  return KVX_QNL_OK;
}

KVX_API KvxResult kvx_qnl_MvecDetectMulti2_MatchingFeatPntList_init(
    MatchingFeatPntList* list, const MvecDetectMulti2_Params* params) {
  if (list == nullptr || params == nullptr || list->env == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  if (params->halfBlockMatchSize != 2 && params->halfBlockMatchSize != 3)
    return KVX_QNL_ERROR_UNSUPPORTED;
  // Serves as a range check only: a negative or excessive count is refused before the old entries
  // are released.
  const int32_t size = kvx_qnl_MvecDetectMulti2_MatchingFeatPntList_getBufferSize(
      params->halfBlockMatchSize, params->maxFeatPntsNum);
  if (size < 0) return KVX_QNL_ERROR_ARGUMENT;
  // Releases the entries of an earlier init, so repeating init does not leak them. If the
  // allocation below fails, the list is left empty.
  KvxResult r = kvx_qnl_destruct_MvecDetectMulti2_MatchingFeatPntList(list);
  if (r != KVX_QNL_OK) return r;
  void* p = kvx_qnl_Heap2_malloc(list->env,
                                 (uint32_t)(params->maxFeatPntsNum * sizeof(MatchingFeatPnt)));
  if (p == nullptr) return KVX_QNL_ERROR_MEMORY;
  // Zeroed, so that the bytes no block size writes are defined too.
  __builtin_memset(p, 0, params->maxFeatPntsNum * sizeof(MatchingFeatPnt));
  list->entries = static_cast<MatchingFeatPnt*>(p);
  list->capacity = params->maxFeatPntsNum;
  list->params = params;
  return KVX_QNL_OK;
}

KVX_API KvxResult kvx_qnl_MvecDetectMulti2_MatchingFeatPntList_set(MatchingFeatPntList* list,
                                                                  const Image* image,
                                                                  const FeatPntList* featPnts) {
  if (list == nullptr || image == nullptr || featPnts == nullptr || list->params == nullptr ||
      image->format != KVX_QNL_FORMAT_UINT8 || image->p0 == nullptr || image->width < 1 ||
      image->height < 1)
    return KVX_QNL_ERROR_ARGUMENT;
  const int32_t hb = list->params->halfBlockMatchSize;
  if (hb != 2 && hb != 3) return KVX_QNL_ERROR_UNSUPPORTED;
  const int32_t B = 2 * hb + 1;
  int32_t n = featPnts->count;
  KvxResult r = KVX_QNL_OK;
  // A surplus of points is reported, yet the first capacity entries are still filled and counted.
  if (n > list->capacity) {
    n = list->capacity;  // entries beyond the list's room get no block
    r = KVX_QNL_ERROR_STATE;
  }
  for (int32_t k = 0; k < n; ++k) {
    const FeatPnt& p = featPnts->entries[k];
    MatchingFeatPnt& e = list->entries[k];
    // With hb = 2 and a width of 640, columns 2 to 637 qualify.
    bool inside = p.x - hb >= 0 && p.y - hb >= 0 && p.x + hb < image->width &&
                  p.y + hb < image->height;
    // Starting from the opposite extremes lets the first pixel set both bounds.
    int32_t sum = 0, lo = 255, hi = 0;
    if (inside) {
      // No clamping: the rows straight.
      for (int32_t y = 0; y < B; ++y)
        __builtin_memcpy(e.block + y * B,
                         image->p0 + (intptr_t)(p.y - hb + y) * image->pitch0 + (p.x - hb),
                         (size_t)B);
      for (int32_t i = 0; i < B * B; ++i) {
        const uint8_t v = e.block[i];
        sum += v;
        lo = v < lo ? v : lo;
        hi = v > hi ? v : hi;
      }
      e.blockSum = sum;
      // Equal extremes mean a flat block, for which process skips the subpixel step.
      e.subpixel = hi > lo ? 1 : 0;
      continue;
    }
    for (int32_t y = 0; y < B; ++y) {
      int32_t sy = p.y - hb + y;
      sy = sy < 0 ? 0 : sy >= image->height ? image->height - 1 : sy;
      const uint8_t* row = image->p0 + (intptr_t)sy * image->pitch0;
      for (int32_t x = 0; x < B; ++x) {
        int32_t sx = p.x - hb + x;
        // Clamping repeats the border pixel: a point at x = 0 with hb = 2 reads columns 0, 0, 0,
        // 1, 2.
        sx = sx < 0 ? 0 : sx >= image->width ? image->width - 1 : sx;
        const uint8_t v = row[sx];
        e.block[y * B + x] = v;
        sum += v;
        lo = v < lo ? v : lo;
        hi = v > hi ? v : hi;
      }
    }
    e.blockSum = sum;
    e.subpixel = inside && hi > lo ? 1 : 0;
  }
  // Entry k stays paired with point k, since points near the border are filled too and none is
  // skipped.
  list->count = n;
  return r;
}
