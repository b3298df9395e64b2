// Conversion entry points by destination family. Each checks, in this order, that the
// destination has a format of its family (else KVX_QNL_ERROR_ARGUMENT) and that the source's
// format is the destination's or has a routine (else KVX_QNL_ERROR_UNSUPPORTED). Then
// KVX_QNL_ERROR_ARGUMENT, nothing written, for a negative size, a missing plane of either image
// (an image with no pixels needs none), a rectangle that leaves the source, or images of
// different sizes (except where the routine re-initialises its destination to the source's
// size: the Bayer demosaics). A source of the destination's very format is copied into it;
// any other goes to its routine, whose result is returned. The images must be valid records.
//
// The plain forms give the routines that take a rectangle the whole source {0, 0, width,
// height}; the _withRect forms pass the caller's rectangle through unchanged (routines into
// subsampled layouts round it in place; null means the whole source). Routines without a
// rectangle convert the whole image either way.
//
// The 10-bit semi-planar sources reach the 8-bit semi-planar destination of the other chroma
// order (YVU10B420 into YUV420, YUV10B420 into YVU420) with their chroma pairs swapped, so that
// the destination's order holds.
#ifndef KVX_QNL_IMAGE_CONVDISPATCH_H
#define KVX_QNL_IMAGE_CONVDISPATCH_H

#include "base/result.h"
#include "image/image.h"

// Destination 4 to 15 (an 8888 order); sources RGB565, RGB888, the 4:2:2 and 4:2:0 layouts.
KVX_API KvxResult kvx_qnl_Image_conv_toUint8888(Image* dst, const Image* src);
KVX_API KvxResult kvx_qnl_Image_conv_toUint8888_withRect(Image* dst, const Image* src,
                                                         Rectangle* rect);
KVX_API KvxResult kvx_qnl_Image_conv_toRgb565(Image* dst, const Image* src);
KVX_API KvxResult kvx_qnl_Image_conv_toRgb565_withRect(Image* dst, const Image* src,
                                                       Rectangle* rect);
KVX_API KvxResult kvx_qnl_Image_conv_toRgb888(Image* dst, const Image* src);
KVX_API KvxResult kvx_qnl_Image_conv_toRgb888_withRect(Image* dst, const Image* src,
                                                       Rectangle* rect);
// Destination 16 to 23 (a 4:2:2 interleaved order).
KVX_API KvxResult kvx_qnl_Image_conv_toYuv422Interleaved(Image* dst, const Image* src);
KVX_API KvxResult kvx_qnl_Image_conv_toYuv422Interleaved_withRect(Image* dst, const Image* src,
                                                                  Rectangle* rect);
KVX_API KvxResult kvx_qnl_Image_conv_toYuv422Planar(Image* dst, const Image* src);
KVX_API KvxResult kvx_qnl_Image_conv_toYuv422Planar_withRect(Image* dst, const Image* src,
                                                             Rectangle* rect);
KVX_API KvxResult kvx_qnl_Image_conv_toYuv422Semiplanar(Image* dst, const Image* src);
KVX_API KvxResult kvx_qnl_Image_conv_toYuv422Semiplanar_withRect(Image* dst, const Image* src,
                                                                 Rectangle* rect);
KVX_API KvxResult kvx_qnl_Image_conv_toYuv420Planar(Image* dst, const Image* src);
KVX_API KvxResult kvx_qnl_Image_conv_toYuv420Planar_withRect(Image* dst, const Image* src,
                                                             Rectangle* rect);
KVX_API KvxResult kvx_qnl_Image_conv_toYuv420Semiplanar(Image* dst, const Image* src);
KVX_API KvxResult kvx_qnl_Image_conv_toYuv420Semiplanar_withRect(Image* dst, const Image* src,
                                                                 Rectangle* rect);
KVX_API KvxResult kvx_qnl_Image_conv_toYvu422Semiplanar(Image* dst, const Image* src);
KVX_API KvxResult kvx_qnl_Image_conv_toYvu422Semiplanar_withRect(Image* dst, const Image* src,
                                                                 Rectangle* rect);
KVX_API KvxResult kvx_qnl_Image_conv_toYvu420Semiplanar(Image* dst, const Image* src);
KVX_API KvxResult kvx_qnl_Image_conv_toYvu420Semiplanar_withRect(Image* dst, const Image* src,
                                                                 Rectangle* rect);

KVX_API KvxResult kvx_qnl_Image_conv_toYuv10bPacked420Semiplanar(Image* dst, const Image* src);
KVX_API KvxResult kvx_qnl_Image_conv_toYuv10b420Semiplanar(Image* dst, const Image* src);
KVX_API KvxResult kvx_qnl_Image_conv_toYvu10b420Semiplanar(Image* dst, const Image* src);
KVX_API KvxResult kvx_qnl_Image_conv_toUint8(Image* dst, const Image* src);
KVX_API KvxResult kvx_qnl_Image_conv_toUint16(Image* dst, const Image* src);
KVX_API KvxResult kvx_qnl_Image_conv_toRgb161616(Image* dst, const Image* src);

#endif
