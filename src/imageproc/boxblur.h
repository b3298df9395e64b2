// Box blur: every sample becomes the mean of the n x n square around it, the border sample
// repeated outward. Two transposing passes with a running sum: along the rows into a transposed
// temporary, then along its rows (the image's columns) back into the destination.
#ifndef KVX_QNL_IMAGEPROC_BOXBLUR_H
#define KVX_QNL_IMAGEPROC_BOXBLUR_H

#include <stdint.h>

#include "base/result.h"
#include "image/image.h"
#include "imageproc/imageproc2.h"

// Pairs of (dst, src) formats: (RGB888, RGB888), (YUV420_SEMIPLANAR or YVU420_SEMIPLANAR, the
// same), (UINT8, UINT8, YUV420_SEMIPLANAR or YVU420_SEMIPLANAR: the luma only), (INT32, INT32),
// (UINT16, UINT16), (FLOAT, FLOAT). n odd, from 1 to the smaller side of the image. dst may be
// src.
KVX_API KvxResult kvx_qnl_ImageProc2_boxBlur(ImageProc2* obj, Image* dst, const Image* src,
                                             int32_t n);

#endif
