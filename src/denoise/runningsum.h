// Window sums along rows, columns and diagonals, square-window sums and separable box blurs of
// single-plane images, run as Pel kernels (rows or column strips as items; the diagonal sums in
// the calling thread).
//
// Every output at (x, y) sums the 2r + 1 samples (x + k dx, y + k dy), k = -r .. r, on one line
// through the pixel; a position outside the image takes the line's end sample on that side. The
// sums are raw and wrap modulo the destination element (16 or 32 bits); the box blurs return the
// rounded window mean.
//
// Element types by format: UINT8 (60), UINT16 (64), INT32 (61, summed as unsigned 32-bit) and,
// for the box blur only, UINT88 (67). Results: 0; 0x80000001 for a null pointer, a negative
// radius, images of different sizes, a plane missing or narrower than its width, overlapping
// source and destination, a short scratch row, or a vertical box-blur radius the column
// accumulators cannot hold; 0x80000010 for an unsupported pair of formats (an image whose element
// size differs from what the function reads, for the typed entry points); or the code of
// kvx_qnl_Pel_execute.
#ifndef KVX_QNL_DENOISE_RUNNINGSUM_H
#define KVX_QNL_DENOISE_RUNNINGSUM_H

#include <stdint.h>

#include "base/pel.h"
#include "base/result.h"
#include "image/image.h"

// Directional sums. dst INT32 or UINT16; src INT32, UINT16 (and UINT8 into UINT16). The diagonal
// ones also take UINT8 into INT32.
KVX_API KvxResult kvx_qnl_sum_hori(Image* dst, Image* src, int32_t r, Pel* pel);
KVX_API KvxResult kvx_qnl_sum_vert(Image* dst, Image* src, int32_t r, Pel* pel);
KVX_API KvxResult kvx_qnl_sum_diag(Image* dst, Image* src, int32_t r);
KVX_API KvxResult kvx_qnl_sum_anti(Image* dst, Image* src, int32_t r);

KVX_API KvxResult kvx_qnl_sum_hori_u8_to_u16(Image* dst, Image* src, int32_t r, Pel* pel);
KVX_API KvxResult kvx_qnl_sum_hori_u16_to_u16(Image* dst, Image* src, int32_t r, Pel* pel);
KVX_API KvxResult kvx_qnl_sum_hori_u16_to_u32(Image* dst, Image* src, int32_t r, Pel* pel);
KVX_API KvxResult kvx_qnl_sum_hori_u32_to_u32(Image* dst, Image* src, int32_t r, Pel* pel);
KVX_API KvxResult kvx_qnl_sum_vert_u8_to_u16(Image* dst, Image* src, int32_t r, Pel* pel);
KVX_API KvxResult kvx_qnl_sum_vert_u16_to_u16(Image* dst, Image* src, int32_t r, Pel* pel);
KVX_API KvxResult kvx_qnl_sum_vert_u16_to_u32(Image* dst, Image* src, int32_t r, Pel* pel);
KVX_API KvxResult kvx_qnl_sum_vert_u32_to_u32(Image* dst, Image* src, int32_t r, Pel* pel);
KVX_API KvxResult kvx_qnl_sum_diag_u8_to_u16(Image* dst, Image* src, int32_t r);
KVX_API KvxResult kvx_qnl_sum_diag_u16_to_u16(Image* dst, Image* src, int32_t r);
KVX_API KvxResult kvx_qnl_sum_diag_u8_to_u32(Image* dst, Image* src, int32_t r);
KVX_API KvxResult kvx_qnl_sum_diag_u16_to_u32(Image* dst, Image* src, int32_t r);
KVX_API KvxResult kvx_qnl_sum_diag_u32_to_u32(Image* dst, Image* src, int32_t r);
KVX_API KvxResult kvx_qnl_sum_anti_u8_to_u16(Image* dst, Image* src, int32_t r);
KVX_API KvxResult kvx_qnl_sum_anti_u16_to_u16(Image* dst, Image* src, int32_t r);
KVX_API KvxResult kvx_qnl_sum_anti_u8_to_u32(Image* dst, Image* src, int32_t r);
KVX_API KvxResult kvx_qnl_sum_anti_u16_to_u32(Image* dst, Image* src, int32_t r);
KVX_API KvxResult kvx_qnl_sum_anti_u32_to_u32(Image* dst, Image* src, int32_t r);

// Sum over the (2r + 1)^2 square: a horizontal pass from src into tmp (an image of dst's element
// type and src's size), then a vertical pass from tmp into dst.
KVX_API KvxResult kvx_qnl_sum_sqre(Image* dst, Image* src, Image* tmp, int32_t r, Pel* pel);
KVX_API KvxResult kvx_qnl_sum_sqre_u8_to_u16(Image* dst, Image* src, Image* tmp, int32_t r,
                                             Pel* pel);
KVX_API KvxResult kvx_qnl_sum_sqre_u16_to_u16(Image* dst, Image* src, Image* tmp, int32_t r,
                                              Pel* pel);
KVX_API KvxResult kvx_qnl_sum_sqre_u8_to_u32(Image* dst, Image* src, Image* tmp, int32_t r,
                                             Pel* pel);
KVX_API KvxResult kvx_qnl_sum_sqre_u16_to_u32(Image* dst, Image* src, Image* tmp, int32_t r,
                                              Pel* pel);
KVX_API KvxResult kvx_qnl_sum_sqre_u32_to_u32(Image* dst, Image* src, Image* tmp, int32_t r,
                                              Pel* pel);

// Box blur over (2 (wx >> 1) + 1) x (2 (wy >> 1) + 1) windows: a horizontal mean from src into
// tmp, then a vertical mean from tmp into dst through the column accumulators in plane 0 of
// scratch (one u16 per column for u8, two for u88, one u32 for u16). dst may be src. wx and wy
// must not be negative; wx >> 1 is at most 16383 (the Q15 reciprocal stays nonzero), wy >> 1 at
// most 128 for u8 and u88 and 32768 for u16 (the column sums fit their accumulators).
KVX_API KvxResult kvx_qnl_box_blur_u8(Image* dst, Image* src, Image* tmp, Image* scratch,
                                      int32_t wx, int32_t wy, Pel* pel);
KVX_API KvxResult kvx_qnl_box_blur_u88(Image* dst, Image* src, Image* tmp, Image* scratch,
                                       int32_t wx, int32_t wy, Pel* pel);
KVX_API KvxResult kvx_qnl_box_blur_u16(Image* dst, Image* src, Image* tmp, Image* scratch,
                                       int32_t wx, int32_t wy, Pel* pel);

#endif
