// YUV 4:2:0 semi-planar images between sample depths and layouts: 8-bit YUV420_SEMIPLANAR (and
// YVU420_SEMIPLANAR), 10-bit samples in little-endian 16-bit containers (YUV10B420_SEMIPLANAR,
// YVU10B420_SEMIPLANAR) and 10-bit samples packed three to a little-endian 32-bit word
// (YUV10B_PACKED_LE_420S, fields at bits 0, 10 and 20); the repack of 8-bit YUV420_SEMIPLANAR
// into the 4:2:2 interleaved orders; and the fill of 10-bit semi-planar images.
//
// Samples move in their stored order, so each repack serves the U-first and V-first codes
// alike. Every row of the image is converted: width luma samples on each of height rows and
// 2 * ceil(width / 2) chroma samples (every pair) on each of ceil(height / 2) chroma rows. The
// alignment padding (an odd height's extra row) is neither read nor written. Images are not
// checked; both must have the same size.
#ifndef KVX_QNL_IMAGE_YUV10B_H
#define KVX_QNL_IMAGE_YUV10B_H

#include <stdint.h>

#include "base/result.h"
#include "image/image.h"

// 10 to 8 bits, rounded and saturated: (v + 2) >> 2, 255 from v = 1022 up.
KVX_API KvxResult kvx_qnl_ImageYuv10b420Semiplanar_toYuv420Semiplanar(Image* dst,
                                                                      const Image* src);
// 10 to 8 bits, truncated: the field's top 8 bits.
KVX_API KvxResult kvx_qnl_ImageYuv10bPacked420Semiplanar_toYuv420Semiplanar(Image* dst,
                                                                            const Image* src);
// 8 to 10 bits: v << 2.
KVX_API KvxResult kvx_qnl_ImageYuv420Semiplanar_toYuv10b420Semiplanar(Image* dst,
                                                                      const Image* src);
KVX_API KvxResult kvx_qnl_ImageYuv420Semiplanar_toYuv10bPacked420Semiplanar(Image* dst,
                                                                            const Image* src);
// 10 bits unchanged; containers are packed through their low 10 bits.
KVX_API KvxResult kvx_qnl_ImageYuv10b420Semiplanar_toYuv10bPacked420Semiplanar(Image* dst,
                                                                               const Image* src);
KVX_API KvxResult kvx_qnl_ImageYuv10bPacked420Semiplanar_toYuv10b420Semiplanar(Image* dst,
                                                                               const Image* src);
// Each row's groups of pixels (x, x + 1) with both rows of a block repeating its chroma pair;
// an odd width's last group repeats its one luma. 0x80000010 for a destination outside 16 to 23.
KVX_API KvxResult kvx_qnl_ImageYuv420Semiplanar_toYuv422Interleaved(Image* dst, const Image* src);

// width containers of y on every luma row, ceil(width / 2) pairs u, v on every chroma row;
// values through their low 16 bits.
KVX_API KvxResult kvx_qnl_ImageYuv10b420Semiplanar_clear(Image* img, uint32_t y, uint32_t u,
                                                         uint32_t v);

#endif
