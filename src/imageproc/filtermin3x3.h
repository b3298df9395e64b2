// The 3x3 minimum filter (grey-scale erosion with a 3x3 square): every output sample is the
// smallest source sample of the 3x3 window around it, rows and columns clamped to the image.
//
// It is the maximum filter's frame with the minimum operation: the same routes by (destination
// format, source format) and in place / out of place, the same plane checks and results, the same
// band scheme in place with its scratch from obj's Env. FLOAT samples follow the rule of the row
// filters in every column: a NaN in the window gives the default NaN, -0 ranks below +0, a
// subnormal counts as a zero of its sign.
#ifndef KVX_QNL_IMAGEPROC_FILTERMIN3X3_H
#define KVX_QNL_IMAGEPROC_FILTERMIN3X3_H

#include "imageproc/filter3x3.h"

KVX_API KvxResult kvx_qnl_ImageProc2_filterMin3x3(ImageProc2* obj, Image* dst, Image* src);

// Variant entries kvx_qnl_ImageProc2_filterMin3x3_<variant>, named by the plane-0 layout they
// filter (the luma of packed 4:2:2 into UINT8: uint8FromYuyv, uint8FromUyvy), and their kernels:
// row kernels _row / _rowKernel, band kernels _band / _bandKernel.
KVX_FILTER3X3_FAMILY_DECL(kvx_qnl_ImageProc2_filterMin3x3, _row, _rowKernel, _band, _bandKernel,
                          uint8FromYuyv, uint8FromUyvy, KVX_FILTER3X3_TO_UINT8_BOTH_DECL);

#endif
