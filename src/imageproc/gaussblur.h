// General Gaussian blur of any sigma, and the pyramid Gaussian blur. Up to sigma 1.8 a plane goes
// to the 7x7 blur; above it a kernel of up to 201 taps runs as two transposing passes through a
// temporary image. The pyramid blur halves the image, blurs the small image and interpolates it
// back, for large sigmas at a fraction of the cost.
#ifndef KVX_QNL_IMAGEPROC_GAUSSBLUR_H
#define KVX_QNL_IMAGEPROC_GAUSSBLUR_H

#include <stdint.h>

#include "base/result.h"
#include "image/image.h"
#include "imageproc/imageproc2.h"

// Formats: YUV420_SEMIPLANAR, YVU420_SEMIPLANAR, UINT8, UINT16, UINT88, UINT1616. dst and src
// of equal size and format; dst may be src.
KVX_API KvxResult kvx_qnl_ImageProc2_gaussBlur(ImageProc2* obj, Image* dst, const Image* src,
                                               double sigma);
KVX_API KvxResult kvx_qnl_ImageProc2_pgaussBlur(ImageProc2* obj, Image* dst, const Image* src,
                                                double sigma);

// Largest radius of the transposing road, and the size of the weight table around its centre.
#define KVX_GAUSS_MAX_RADIUS 100
#define KVX_GAUSS_TABLE 203

// The Q15 table of the transposing road for sigma and an image of the given size: q[-R..R]
// around table + 101, zero elsewhere. Returns R. The float kernel (f[0..100], normalised) is
// written to `f` when it is not null.
int32_t kvx_gauss_table(double sigma, int32_t dstHeight, int32_t srcWidth, int32_t* table,
                        float* f);
// The chroma table of the 4:2:0 formats: every other tap of the float kernel, normalised.
int32_t kvx_gauss_chromaTable(const float* f, int32_t radius, int32_t* table);

#endif
