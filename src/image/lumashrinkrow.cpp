/*
 * Drives the shrink over the output rows and holds the scalar rule for each output. The driver
 * either copies a row outright, or lets the vector routine write the first outputs and has the
 * scalar routine continue from the returned count. The scalar side pairs a sample type, which
 * reads one column of a source row, with commonRow and a scaling type, or with greenRow for
 * mosaics. The plan is read but not changed, and must already describe a valid rectangle, since
 * positions outside the source are not caught here.
 */
#include "image/lumashrinkrow.h"

#include <string.h>

#include "image/lumashrink_neon.h"

namespace {

// ---- samples -------------------------------------------------------------------------------

struct ByteSample {
  int32_t bpp;
  int32_t off;
  uint32_t operator()(const uint8_t* row, int32_t c) const { return row[c * bpp + off]; }
};

struct Yuv422Sample {
  int32_t off0;
  int32_t off1;
  uint32_t operator()(const uint8_t* row, int32_t c) const {
    // Two pixels share a four-byte group, counted from the start of the row and not from the
    // rectangle. With off0 = 1 and off1 = 3, column 5 is byte 2 * 4 + 3 = 11.
    return row[(c >> 1) * 4 + ((c & 1) ? off1 : off0)];
  }
};

// Little-endian 16-bit word; memcpy keeps the read legal at any address.
inline uint32_t wordAt(const uint8_t* row, int32_t c) {
  uint16_t v;
  memcpy(&v, row + 2 * static_cast<intptr_t>(c), sizeof(v));
  return v;
}

struct WordSample {
  uint32_t operator()(const uint8_t* row, int32_t c) const { return wordAt(row, c); }
};

struct Rgb565Sample {
  uint32_t operator()(const uint8_t* row, int32_t c) const { return (wordAt(row, c) >> 5) & 63u; }
};

// Four pixels in five bytes: their top bytes, then one byte of their low bits.
struct Packed10Sample {
  // Column 6 is byte 5 * 1 + 2 = 7. The fifth byte of a group is not read, so a sample is the top
  // 8 of its 10 bits, already at output scale.
  uint32_t operator()(const uint8_t* row, int32_t c) const { return row[5 * (c >> 2) + (c & 3)]; }
};

// ---- scaling of the common rule: one sample, a sum of two, a sum of four -----------------

struct ByteScale {
  uint8_t one(uint32_t v) const { return static_cast<uint8_t>(v); }
  uint8_t two(uint32_t sum) const { return static_cast<uint8_t>(sum >> 1); }
  uint8_t four(uint32_t sum) const { return static_cast<uint8_t>(sum >> 2); }
};

// Averaging and dropping the low byte share one shift: 8 + 1 bits for two samples, 8 + 2 for four.
struct Uint16Scale {
  uint8_t one(uint32_t v) const { return static_cast<uint8_t>(v >> 8); }
  uint8_t two(uint32_t sum) const { return static_cast<uint8_t>(sum >> 9); }
  uint8_t four(uint32_t sum) const { return static_cast<uint8_t>(sum >> 10); }
};

// The sample is the 6-bit green g; 4g, 2(g1 + g2) and the plain sum of four all fit 8 bits.
struct Rgb565Scale {
  uint8_t one(uint32_t g) const { return static_cast<uint8_t>(g << 2); }
  uint8_t two(uint32_t sum) const { return static_cast<uint8_t>(sum << 1); }
  uint8_t four(uint32_t sum) const { return static_cast<uint8_t>(sum); }
};

struct Yuv10Scale {
  // Rounds to the nearest 8-bit step: 5 gives 1 and 6 gives 2. The test also sends words above
  // 1023 to 255.
  static uint8_t round(uint32_t m) { return m < 1022u ? static_cast<uint8_t>((m + 2) >> 2) : 255; }
  uint8_t one(uint32_t v) const { return round(v); }
  uint8_t two(uint32_t sum) const { return round(sum >> 1); }
  uint8_t four(uint32_t sum) const { return round(sum >> 2); }
};

// ---- the common sampling rule --------------------------------------------------------------

template <class Sample, class Scale>
void commonRow(const LumaShrinkPlan* p, int32_t y, uint8_t* out, int32_t x0, Sample S, Scale f) {
  // Outputs below x0 are already written and stay untouched, so a change to a formula here must be
  // mirrored in the vector rows.
  const LumaShrinkRows rows(p, y);
  const int32_t s = rows.s, w = rows.w, left = rows.left;
  const uint8_t* a = rows.row(0);
  if (s == 1) {
    for (int32_t x = x0; x < w; ++x) out[x] = f.one(S(a, left + x));
  } else if (s == 2) {
    const uint8_t* b = rows.row(1);
    for (int32_t x = x0; x < w; ++x) {
      const int32_t c0 = left + 2 * x;
      out[x] = f.two(S(a, c0) + S(b, c0 + 1));
    }
  } else if (s <= 4 && !p->topLeftOnly3) {
    const uint8_t* c = rows.row(2);
    for (int32_t x = x0; x < w; ++x) {
      const int32_t c0 = left + s * x;
      // For factor 3 these are the block's corners. For factor 4 the last row and column of the
      // block are skipped: with left = 0 and x = 2, columns 8 and 10 are read.
      out[x] = f.four(S(a, c0) + S(a, c0 + 2) + S(c, c0) + S(c, c0 + 2));
    }
  } else {
    // Serves factors above 4, and also 3 and 4 when topLeftOnly3 is set.
    for (int32_t x = x0; x < w; ++x) out[x] = f.one(S(a, left + s * x));
  }
}

// ---- the green rule of the Bayer members ---------------------------------------------------

// Offset of the green in the pixel pair starting at column c of row r.
inline int32_t greenOffset(int32_t parity, int32_t c, int32_t r) { return (parity ^ c ^ r) & 1; }

// 8-bit mosaics use the dedicated rule for factor 5; the others take the block mean there.
// 10-bit packed mosaics take, for factor 1, the first green at or right of each column.
template <class Sample>
void greenRow(const LumaShrinkPlan* p, int32_t y, uint8_t* out, int32_t x0, Sample S) {
  const LumaShrinkRows rows(p, y);
  const int32_t s = rows.s, w = rows.w, left = rows.left, r0 = rows.r0;
  const int32_t par = p->parity;
  const uint32_t shift = p->shift;
  const uint8_t* a = rows.row(0);
  if (s == 1) {
    // A green past the rectangle's last column (odd widths) repeats the last pixel inside.
    const int32_t last = p->right - 1;
    // The two rules differ when greens fall on even columns: for left = 0 and right = 5, this
    // branch reads columns 0, 2, 2, 4, 4 and the pairwise one 0, 0, 2, 2, 4. With greens on odd
    // columns both read 1, 1, 3, 3, 4, the last being the clamp.
    if (p->kind == KVX_QNL_LUMA_BAYER10P) {
      for (int32_t x = x0; x < w; ++x) {
        int32_t c = left + x;
        c += greenOffset(par, c, r0);
        out[x] = static_cast<uint8_t>(S(a, c < last ? c : last));
      }
    } else {
      for (int32_t x = x0; x < w; ++x) {
        const int32_t pc = left + (x & ~1);
        const int32_t c = pc + greenOffset(par, pc, r0);
        out[x] = static_cast<uint8_t>(S(a, c < last ? c : last) >> shift);
      }
    }
    return;
  }
  // Fetched once factor 1 has returned, because a block of one row has no second row; the third
  // row likewise waits until factor 2 is done.
  const uint8_t* b = rows.row(1);
  if (s == 2) {
    for (int32_t x = x0; x < w; ++x) {
      const int32_t c0 = left + 2 * x;
      const int32_t g = greenOffset(par, c0, r0);
      out[x] = static_cast<uint8_t>(((S(a, c0 + g) + S(b, c0 + 1 - g)) >> 1) >> shift);
    }
    return;
  }
  const uint8_t* c = rows.row(2);
  if (s == 3) {
    for (int32_t x = x0; x < w; ++x) {
      const int32_t c0 = left + 3 * x;
      // A block with a green top-left has five greens, the corners and the centre; the centre is
      // left out so that both cases average four samples.
      const uint32_t sum = greenOffset(par, c0, r0) == 0
                               ? S(a, c0) + S(a, c0 + 2) + S(c, c0) + S(c, c0 + 2)
                               : S(a, c0 + 1) + S(b, c0) + S(b, c0 + 2) + S(c, c0 + 1);
      out[x] = static_cast<uint8_t>((sum >> 2) >> shift);
    }
    return;
  }
  if (s == 4) {
    const int32_t g0 = greenOffset(par, left, p->top);
    for (int32_t x = x0; x < w; ++x) {
      const int32_t c0 = left + 4 * x + g0;
      const uint32_t sum = S(a, c0) + S(a, c0 + 2) + S(c, c0) + S(c, c0 + 2);
      out[x] = static_cast<uint8_t>((sum >> 2) >> shift);
    }
    return;
  }
  if (s == 5 && p->kind == KVX_QNL_LUMA_BAYER8) {
    const uint8_t* d = rows.row(3);
    for (int32_t x = x0; x < w; ++x) {
      const int32_t c0 = left + 5 * x;
      // Both patterns lie in the block's rows 1 and 3 and are centred on its middle pixel. If
      // column 0 of row 1 is green, row 1 gives columns 0 and 2 and row 3 gives 2 and 4; otherwise
      // both rows give 1 and 3.
      const uint32_t sum = greenOffset(par, c0, r0 + 1) == 0
                               ? S(b, c0) + S(b, c0 + 2) + S(d, c0 + 2) + S(d, c0 + 4)
                               : S(b, c0 + 1) + S(b, c0 + 3) + S(d, c0 + 1) + S(d, c0 + 3);
      out[x] = static_cast<uint8_t>(sum >> 2);
    }
    return;
  }
  // Mean of every green of the block; 64-bit sums keep large factors on 16-bit samples exact.
  for (int32_t x = x0; x < w; ++x) {
    const int32_t c0 = left + s * x;
    uint64_t sum = 0;
    uint32_t count = 0;
    for (int32_t r = r0; r < r0 + s; ++r) {
      const uint8_t* row = kvx_qnl_LumaShrink_sourceRow(p, r);
      // The start column alternates from row to row, so a 5 x 5 block has 13 or 12 greens,
      // depending on its top-left pixel. From s = 363 on, full-scale 16-bit greens can exceed a
      // 32-bit sum.
      for (int32_t o = greenOffset(par, c0, r); o < s; o += 2) {
        sum += S(row, c0 + o);
        ++count;
      }
    }
    // Shifting before dividing gives the same truncated result as the reverse order, and count is
    // not 0 because s is at least 5 here.
    out[x] = static_cast<uint8_t>((sum >> shift) / count);
  }
}

}  // namespace

void kvx_qnl_LumaShrink_rowScalar(const LumaShrinkPlan* p, int32_t y, uint8_t* out, int32_t x0) {
  switch (p->kind) {
    case KVX_QNL_LUMA_BYTES:
      commonRow(p, y, out, x0, ByteSample{p->bpp, p->off0}, ByteScale{});
      break;
    case KVX_QNL_LUMA_YUV422:
      commonRow(p, y, out, x0, Yuv422Sample{p->off0, p->off1}, ByteScale{});
      break;
    case KVX_QNL_LUMA_UINT16:
      commonRow(p, y, out, x0, WordSample{}, Uint16Scale{});
      break;
    case KVX_QNL_LUMA_RGB565:
      commonRow(p, y, out, x0, Rgb565Sample{}, Rgb565Scale{});
      break;
    case KVX_QNL_LUMA_YUV10:
      commonRow(p, y, out, x0, WordSample{}, Yuv10Scale{});
      break;
    case KVX_QNL_LUMA_BAYER8:
      greenRow(p, y, out, x0, ByteSample{1, 0});
      break;
    case KVX_QNL_LUMA_BAYER16:
      greenRow(p, y, out, x0, WordSample{});
      break;
    case KVX_QNL_LUMA_BAYER10P:
      greenRow(p, y, out, x0, Packed10Sample{});
      break;
    default:
      break;
  }
}

void kvx_qnl_LumaShrink_run(const LumaShrinkPlan* p, uint8_t* dst, int32_t dstPitch,
                            int32_t vector) {
  // At factor 1 a plain byte plane needs no arithmetic, so its rows are copied whole, whatever the
  // vector flag says.
  const bool copy = p->factor == 1 && p->kind == KVX_QNL_LUMA_BYTES && p->bpp == 1;
  for (int32_t y = 0; y < p->height; ++y) {
    uint8_t* out = dst + static_cast<intptr_t>(y) * dstPitch;
    if (copy) {
      memcpy(out, kvx_qnl_LumaShrink_sourceRow(p, p->top + y) + p->left + p->off0,
             static_cast<size_t>(p->width));
      continue;
    }
    // With vector at 0 the scalar code does the whole row; otherwise it fills the outputs from
    // done on.
    const int32_t done = vector ? kvx_qnl_LumaShrink_rowVector(p, y, out) : 0;
    if (done < p->width) kvx_qnl_LumaShrink_rowScalar(p, y, out, done);
  }
}
