// Format modules of the RGB and plain numeric pixel formats: RGB565, RGB888 and BGR888,
// RGB161616, FLOAT, INT16 and INT32. Fills with one value, and conversions of RGB565, RGB888 and
// RGB161616 into the other RGB layouts, the 8888 orders, the Bayer mosaics and YUV 4:4:4 and
// 4:2:2 interleaved.
#ifndef KVX_QNL_IMAGE_CONVRGB_H
#define KVX_QNL_IMAGE_CONVRGB_H

#include <stdint.h>

#include "base/result.h"
#include "image/image.h"
#include "image/imageformat.h"

// ---- fills ----------------------------------------------------------------------------------
// Each sets every pixel of plane 0 (width pixels on each of height rows, at the image's pitch)
// and returns 0; an empty image is left alone. The only check: a format whose rows cannot hold
// width pixels of the fill's size gives KVX_QNL_ERROR_UNSUPPORTED, nothing written.

KVX_API KvxResult kvx_qnl_ImageFloat_clear(Image* img, float value);
KVX_API KvxResult kvx_qnl_ImageInt16_clear(Image* img, int32_t value);  // low 16 bits
KVX_API KvxResult kvx_qnl_ImageInt32_clear(Image* img, int32_t value);
KVX_API KvxResult kvx_qnl_ImageRgb565_clear(Image* img, uint32_t value);  // low 16 bits
KVX_API KvxResult kvx_qnl_ImageRgb161616_clear(Image* img, uint32_t c0, uint32_t c1,
                                               uint32_t c2);  // low 16 bits of each
// r, g and b at the channel positions of the image's code; for a code other than RGB888 or
// BGR888 all three go in turn to byte 0 of each 3-byte pixel, which keeps b.
KVX_API KvxResult kvx_qnl_ImageRgb888_clear(Image* img, uint8_t r, uint8_t g, uint8_t b);

// Byte positions of R, G and B in a pixel of the image's code: 0 for RGB888 and BGR888;
// KVX_QNL_ERROR_UNSUPPORTED, with the three outputs set to 0, for any other code;
// KVX_QNL_ERROR_ARGUMENT for a null argument.
KVX_API KvxResult kvx_qnl_ImageRgb888_getRgbIndex(const Image* img, uint32_t* r, uint32_t* g,
                                                  uint32_t* b);

// ---- conversions ----------------------------------------------------------------------------
// Destination first. Source and destination are expected to have the same size; rectangles
// must lie inside both images. Only the checks named below are made.

// RGB565 to RGB888 over the destination's extent; channels widened by a left shift.
KVX_API KvxResult kvx_qnl_ImageRgb565_toRgb888(Image* dst, const Image* src);
// RGB565 to an 8888 order (else KVX_QNL_ERROR_UNSUPPORTED), source rows of destination width.
KVX_API KvxResult kvx_qnl_ImageRgb565_toUint8888(Image* dst, const Image* src);
// RGB565 to a 4:2:2 interleaved order (else KVX_QNL_ERROR_UNSUPPORTED), written from the first
// byte of the destination, one destination row (at its pitch) per converted row. A null
// rectangle is the whole source: pairs up to the width rounded down to even, and for an odd
// width a last group of the last pixel paired with itself, so rows fill the minimum pitch. A
// given rectangle writes 4 * ceil(w / 2) bytes a row; its odd last pixel pairs as in the RGB888
// member.
KVX_API KvxResult kvx_qnl_ImageRgb565_toYuv422Interleaved(Image* dst, const Image* src,
                                                          const Rectangle* rect);
// RGB161616 to RGB888 (high bytes) and RGB888 to RGB161616 (bytes << 8), destination's extent.
KVX_API KvxResult kvx_qnl_ImageRgb161616_toRgb888(Image* dst, const Image* src);
KVX_API KvxResult kvx_qnl_ImageRgb888_toRgb161616(Image* dst, const Image* src);
// RGB888 (read as R, G, B) to RGB565, truncating; whole source or a rectangle (null: whole).
KVX_API KvxResult kvx_qnl_ImageRgb888_toRgb565(Image* dst, const Image* src);
KVX_API KvxResult kvx_qnl_ImageRgb888_toRgb565_withRect(Image* dst, const Image* src,
                                                        const Rectangle* rect);
// RGB888 (read as R, G, B) to an 8888 order (else KVX_QNL_ERROR_UNSUPPORTED), A = 255. The plain
// form converts source rows of destination width; the rectangle form the rectangle (null:
// the whole source).
KVX_API KvxResult kvx_qnl_ImageRgb888_toUint8888(Image* dst, const Image* src);
KVX_API KvxResult kvx_qnl_ImageRgb888_toUint8888_withRect(Image* dst, const Image* src,
                                                          const Rectangle* rect);
// RGB888 or BGR888 to a Bayer mosaic without filtering: the destination (BAYER8_* for the
// first, BAYER16_* for the second, else KVX_QNL_ERROR_ARGUMENT with the destination untouched)
// is re-initialised to the source's size rounded down to even, in its own code, with a block
// from its own heap; each site takes its colour from the source pixel at the same position, as
// the byte itself in 8 bits and times 256 in 16 bits (255 becomes 65280, as
// kvx_qnl_Image_conv_Rgb888ToBayer16 stores it and the 16-bit demosaic reads it).
// KVX_QNL_ERROR_MEMORY when the block cannot be had (nothing written); KVX_QNL_ERROR_ARGUMENT,
// nothing changed, for a source other than RGB888 or BGR888, for dst and src the same record,
// and for a source lying in the block the destination owns.
KVX_API KvxResult kvx_qnl_ImageRgb888_toBayer8(Image* dst, const Image* src);
KVX_API KvxResult kvx_qnl_ImageRgb888_toBayer16(Image* dst, const Image* src);
// RGB888 or BGR888 to YUV 4:4:4 (formula A on each pixel) over the source's size: an
// interleaved order (else KVX_QNL_ERROR_UNSUPPORTED), or YUV444_PLANAR, reading the source as
// R, G, B; every row of either image at its own pitch.
KVX_API KvxResult kvx_qnl_ImageRgb888_toYuv444Interleaved(Image* dst, const Image* src);
KVX_API KvxResult kvx_qnl_ImageRgb888_toYuv444Planar(Image* dst, const Image* src);

// ---- inside the library -----------------------------------------------------------------------

// Byte positions of R, G and B in a 3-byte pixel of a code: RGB888 0, 1, 2; BGR888 2, 1, 0;
// every other code 0, 0, 0.
struct ImageRgbOrder {
  uint8_t r, g, b;
};
ImageRgbOrder kvx_qnl_ImageRgb888_getOrder(ImageFormat code);

#endif
