// Row kernels of the luminance shrink on raw plane pointers: a plan that says where the
// luminance samples of a source plane lie and how they are reduced to one byte per output, the
// portable scalar rule for every output, and the driver that fills a destination plane with the
// vector blocks where they apply and the scalar rule for the rest of each row.
#ifndef KVX_QNL_IMAGE_LUMASHRINKROW_H
#define KVX_QNL_IMAGE_LUMASHRINKROW_H

#include <stdint.h>

// Where a member finds its sample S(c, r) and how it scales it (see LumaShrinkPlan).
enum : uint8_t {
  KVX_QNL_LUMA_BYTES = 0,     // byte at c * bpp + off0 of the row
  KVX_QNL_LUMA_YUV422 = 1,    // pixel pairs in 4-byte groups: Y at off0 (even c) or off1 (odd c)
  KVX_QNL_LUMA_UINT16 = 2,    // 16-bit word, scaled by >> 8
  KVX_QNL_LUMA_RGB565 = 3,    // 6-bit green of a 5-6-5 word, scaled by 4
  KVX_QNL_LUMA_YUV10 = 4,     // 16-bit word holding 10-bit Y, rounded to 8 bits, 255 on overflow
  KVX_QNL_LUMA_BAYER8 = 5,    // greens of an 8-bit mosaic
  KVX_QNL_LUMA_BAYER16 = 6,   // greens of a mosaic of 16-bit words, each mean >> shift
  KVX_QNL_LUMA_BAYER10P = 7,  // greens of a 10-bit mosaic, 4 pixels in 5 bytes, top bytes only
};

// One shrink of a source plane into `width` x `height` output bytes. Output (x, y) reduces the
// factor x factor block whose top-left source pixel is (left + factor * x, top + factor * y).
// Every row and column read lies in [left, right) x [top, top + factor * height); a pitch may
// be negative.
struct LumaShrinkPlan {
  const uint8_t* plane;  // row 0 of the source plane
  int32_t pitch;         // bytes from one source row to the next
  int32_t left;          // first source column sampled
  int32_t top;           // first source row sampled
  int32_t right;         // exclusive bound of the columns read
  int32_t width;         // outputs per row
  int32_t height;        // output rows
  int32_t factor;        // s, at least 1
  uint8_t kind;          // KVX_QNL_LUMA_*
  uint8_t bpp;           // bytes per pixel of KVX_QNL_LUMA_BYTES (1 to 4)
  uint8_t off0;          // byte of the sample in the pixel (pixel pair for 4:2:2)
  uint8_t off1;          // 4:2:2: byte of the odd pixel's Y in the pair
  uint8_t parity;        // Bayer: a pixel (c, r) is green when c + r + parity is even
  uint8_t shift;         // 16-bit Bayer: right shift of each green mean (2, 4 or 8)
  uint8_t topLeftOnly3;  // 1: factors 3 and 4 take the top-left sample like factors >= 5
  uint8_t reserved;
};

// Fills dst (rows dstPitch apart) with the plan's outputs. With vector non-zero the vector
// blocks run where they apply; the bytes are the same either way. Factor 1 on a plane of single
// bytes is a plain copy of each row.
void kvx_qnl_LumaShrink_run(const LumaShrinkPlan* plan, uint8_t* dst, int32_t dstPitch,
                            int32_t vector);

// Outputs x0 .. width - 1 of output row y by the scalar rule.
void kvx_qnl_LumaShrink_rowScalar(const LumaShrinkPlan* plan, int32_t y, uint8_t* out, int32_t x0);

// Row r of the plan's source plane.
inline const uint8_t* kvx_qnl_LumaShrink_sourceRow(const LumaShrinkPlan* plan, int32_t r) {
  return plan->plane + static_cast<intptr_t>(r) * plan->pitch;
}

// The source rows of output row y: row(k) is row k of its blocks.
struct LumaShrinkRows {
  const LumaShrinkPlan* plan;
  int32_t s;      // factor
  int32_t w;      // outputs per row
  int32_t left;   // first column sampled
  int32_t r0;     // first source row of the blocks
  LumaShrinkRows(const LumaShrinkPlan* p, int32_t y)
      : plan(p), s(p->factor), w(p->width), left(p->left), r0(p->top + p->factor * y) {}
  const uint8_t* row(int32_t k) const { return kvx_qnl_LumaShrink_sourceRow(plan, r0 + k); }
};

#endif
