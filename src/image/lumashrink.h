// Luminance shrink: a rectangle of an image of almost any pixel format becomes a UINT8 image of
// its luminance (Y of YUV, G of RGB and Bayer mosaics, the value of single-channel images),
// reduced by an integer factor s. The dispatcher picks the member for the source format; every
// member re-initialises dst as UINT8 of ((right - left) / s) x ((bottom - top) / s) at the
// minimum pitch (keeping its block when the size is unchanged) and fills it.
//
// Every function returns 0, or before touching dst: 0x80000001 for a null argument, s below 1,
// dst being src or owning the pixels src reads, a rectangle that is inverted, leaves the source
// or gives an empty result, a source without plane 0, or a source format the member cannot
// read; 0x80000004 when dst's heap cannot hold the result (dst then has no pixels). The
// dispatcher returns 0x80000010 for a format no member serves.
#ifndef KVX_QNL_IMAGE_LUMASHRINK_H
#define KVX_QNL_IMAGE_LUMASHRINK_H

#include <stdint.h>

#include "base/result.h"
#include "image/image.h"

KVX_API KvxResult kvx_qnl_Image_toYUint8Shrink(Image* dst, const Image* src,
                                               const Rectangle* rect, int32_t s);

// Members. Each reads plane 0 only. Samples, with c0 = left + s * x, r0 = top + s * y:
// s = 1 the pixel itself, s = 2 the mean of (c0, r0) and (c0 + 1, r0 + 1), s = 3 and 4 the mean
// of (c0, r0), (c0 + 2, r0), (c0, r0 + 2), (c0 + 2, r0 + 2), larger s the top-left pixel; means
// truncate.
KVX_API KvxResult kvx_qnl_ImageRgb565_toYUint8Shrink(Image* dst, const Image* src,
                                                     const Rectangle* rect, int32_t s);
KVX_API KvxResult kvx_qnl_ImageRgb888_toYUint8Shrink(Image* dst, const Image* src,
                                                     const Rectangle* rect, int32_t s);
KVX_API KvxResult kvx_qnl_ImageUint8888_toYUint8Shrink(Image* dst, const Image* src,
                                                       const Rectangle* rect, int32_t s);
// Columns are counted from left rounded down to even.
KVX_API KvxResult kvx_qnl_ImageYuv422Interleaved_toYUint8Shrink(Image* dst, const Image* src,
                                                                const Rectangle* rect, int32_t s);
KVX_API KvxResult kvx_qnl_ImageYuvPlanarSemiplanar_toYUint8Shrink(Image* dst, const Image* src,
                                                                  const Rectangle* rect,
                                                                  int32_t s);
KVX_API KvxResult kvx_qnl_ImageYuv444Interleaved_toYUint8Shrink(Image* dst, const Image* src,
                                                                const Rectangle* rect, int32_t s);
// Not used by the dispatcher; s = 3 and 4 take the top-left pixel.
KVX_API KvxResult kvx_qnl_ImageYuv444Planar_toYUint8Shrink(Image* dst, const Image* src,
                                                           const Rectangle* rect, int32_t s);
KVX_API KvxResult kvx_qnl_ImageYuv10b420Semiplanar_toYUint8Shrink(Image* dst, const Image* src,
                                                                  const Rectangle* rect,
                                                                  int32_t s);
KVX_API KvxResult kvx_qnl_ImageUint8_toYUint8Shrink(Image* dst, const Image* src,
                                                    const Rectangle* rect, int32_t s);
KVX_API KvxResult kvx_qnl_ImageUint16_toYUint8Shrink(Image* dst, const Image* src,
                                                     const Rectangle* rect, int32_t s);

// Bayer members: greens only. A Bayer member refuses a source outside its four codes.
KVX_API KvxResult kvx_qnl_ImageBayer8_toYUint8Shrink(Image* dst, const Image* src,
                                                     const Rectangle* rect, int32_t s);
KVX_API KvxResult kvx_qnl_ImageBayer10Unpacked_toYUint8Shrink(Image* dst, const Image* src,
                                                              const Rectangle* rect, int32_t s);
KVX_API KvxResult kvx_qnl_ImageBayer10M8L2Packed_toYUint8Shrink(Image* dst, const Image* src,
                                                                const Rectangle* rect,
                                                                int32_t s);
KVX_API KvxResult kvx_qnl_ImageBayer12Unpacked_toYUint8Shrink(Image* dst, const Image* src,
                                                              const Rectangle* rect, int32_t s);
KVX_API KvxResult kvx_qnl_ImageBayer16_toYUint8Shrink(Image* dst, const Image* src,
                                                      const Rectangle* rect, int32_t s);
// The common routine of the unpacked Bayer members: src holds one 16-bit word per site, a pixel
// (c, r) is green when c + r + parity is even, and each green mean is shifted right by `shift`
// (0 to 15) before its low 8 bits are stored.
KVX_API KvxResult kvx_qnl_ImageBayerUnpacked_shrinkGreen(Image* dst, const Image* src,
                                                         const Rectangle* rect, int32_t s,
                                                         int32_t parity, int32_t shift);

#endif
