// Bayer mosaics: fills of unpacked mosaics, RGB888 into 8- and 16-bit mosaics, and demosaicing
// of 8- and 16-bit mosaics into RGB888. The colour order of a mosaic is its code modulo 4: RGGB,
// GRBG, GBRG, BGGR, naming the 2x2 cell's top-left, top-right, bottom-left and bottom-right
// sites; the cell repeats from the image's top-left pixel.
#ifndef KVX_QNL_IMAGE_BAYER_H
#define KVX_QNL_IMAGE_BAYER_H

#include <stdint.h>

#include "base/result.h"
#include "image/convrgb.h"
#include "image/image.h"

// Colour handling of the 16-bit demosaic, all values Q15 (32768 = 1.0), applied in this order
// to the demosaiced samples of each pixel:
// 1. black: black level of R, G, B as a fraction of the 16-bit range (32768 = 65536), taken
//    off the sample (a sample below it is 0), through a 4096-entry table of its top 12 bits;
// 2. whiteBalance: gains of R, G, B after the black level (linear values limited to 0..65535);
// 3. matrix: 3x3 colour matrix, row-major, rows giving output R, G, B from the balanced R, G, B
//    (negative results become 0, results above 65535 become 65535);
// 4. gain: output gains of R, G, B, limited again to 0..65535; the top 8 bits are the output.
// The defaults (kvx_qnl_ImageBayer16ConvParam_init) give each output channel the top byte of
// its demosaiced sample.
struct ImageBayer16ConvParam {
  int32_t black[3];
  int32_t whiteBalance[3];
  int32_t gain[3];
  int32_t matrix[9];
};

// Sets the width samples of each of the height rows to the low 16 bits of value and returns 0;
// KVX_QNL_ERROR_UNSUPPORTED, nothing written, for a format without 16 bits a sample.
KVX_API KvxResult kvx_qnl_ImageBayerUnpacked_clear(Image* img, uint32_t value);

// RGB888 (or BGR888, in its own channel order) into the destination's 16-bit mosaic
// (BAYER16_*), each site's channel times 256: the very conversion of
// kvx_qnl_ImageRgb888_toBayer16, so that both routes give one mosaic. KVX_QNL_ERROR_ARGUMENT
// for another destination, another source, or a source lying in the block the destination owns
// (which the re-initialisation frees). The destination is re-initialised to the source's size
// rounded down to even, with its own block; KVX_QNL_ERROR_MEMORY (nothing written) when its
// heap cannot supply it.
KVX_API KvxResult kvx_qnl_Image_conv_Rgb888ToBayer16(Image* dst, const Image* src);

// Demosaics an 8-bit mosaic (BAYER8_*, else KVX_QNL_ERROR_ARGUMENT) into RGB888: each site keeps
// its own colour, and a missing colour is the rounded mean of the two or four nearest sites of
// that colour in the 3x3 neighbourhood, edges mirrored (row -1 is row 1, column -1 column 1; an
// image one pixel wide or high mirrors onto itself). A destination that is not already RGB888
// of the source's size is re-initialised to it from its own heap (KVX_QNL_ERROR_MEMORY when
// that fails, nothing written).
KVX_API KvxResult kvx_qnl_ImageBayer8_toRgb888(Image* dst, const Image* src);

// The same for a 16-bit mosaic (BAYER16_*), through the colour handling of `param` (null: the
// defaults). The tables come from the destination's heap and are freed before returning.
KVX_API KvxResult kvx_qnl_ImageBayer16_toRgb888(Image* dst, const Image* src);
KVX_API KvxResult kvx_qnl_ImageBayer16_toRgb888WithParam(Image* dst, const Image* src,
                                                         const ImageBayer16ConvParam* param);
// Black levels 0, gains 1.0, identity matrix. KVX_QNL_ERROR_ARGUMENT for a null record.
KVX_API KvxResult kvx_qnl_ImageBayer16ConvParam_init(ImageBayer16ConvParam* param);

// Entry points into Bayer formats: KVX_QNL_ERROR_ARGUMENT for a source already in the family
// or a destination outside it, KVX_QNL_ERROR_UNSUPPORTED for a source other than RGB888, else
// the RGB888 conversion into the destination's mosaic.
KVX_API KvxResult kvx_qnl_Image_conv_toBayer8(Image* dst, const Image* src);
KVX_API KvxResult kvx_qnl_Image_conv_toBayer16(Image* dst, const Image* src);

// ---- inside the library -----------------------------------------------------------------------

// Re-initialises dst (a BAYER8_* or BAYER16_* image) to src's size rounded down to even and
// fills its sites from the source channels at `order`, shifted left by `shift`.
// KVX_QNL_ERROR_ARGUMENT when src is not RGB888 or BGR888, is dst, or lies in dst's own block;
// the re-initialisation's failure otherwise.
KvxResult kvx_qnl_ImageBayer_fromRgb(Image* dst, const Image* src, ImageRgbOrder order,
                                     unsigned shift);

#endif
