// The 3x3 maximum filter (grey-scale dilation with a 3x3 square): every output sample is the
// largest source sample of the 3x3 window around it, rows and columns clamped to the image.
//
// kvx_qnl_ImageProc2_filterMax3x3 routes a call by the pair (destination format, source format)
// and by whether it is in place (the two plane-0 pointers are equal) to one of the variants
// below. YUV images are filtered on their luma: in place they keep their chroma, out of place
// the filtered luma goes into a UINT8 image. RGB888, UINT8, UINT16, INT32 and FLOAT work both
// ways into their own format. Results: 0x80000001 for a null argument, 0x80000010 for an empty
// or unequal size or a format pair outside the tables; then the variant's result (see
// kvx_filter3x3_run for the plane checks). An in-place call takes its scratch from obj's Env.
#ifndef KVX_QNL_IMAGEPROC_FILTERMAX3X3_H
#define KVX_QNL_IMAGEPROC_FILTERMAX3X3_H

#include "imageproc/filter3x3.h"

KVX_API KvxResult kvx_qnl_ImageProc2_filterMax3x3(ImageProc2* obj, Image* dst, Image* src);

// Variant entries kvx_qnl_ImageProc2_filterMax3x3_<variant>, named by the plane-0 layout they
// filter, and their kernels in the forms the dispatcher selects: _filterRow / _filterRowKernel and
// _filterBand / _filterBandKernel, the luma-of-YUV444 row kernels _row / _rowKernel.
KVX_FILTER3X3_FAMILY_DECL(kvx_qnl_ImageProc2_filterMax3x3, _filterRow, _filterRowKernel,
                          _filterBand, _filterBandKernel, uint8FromYuv422Yuyv, uint8FromYuv422Uyvy,
                          KVX_FILTER3X3_TO_UINT8_DECL);
// The packed 4:2:2 entries under their short names.
KVX_FILTER3X3_ENTRY_DECL(kvx_qnl_ImageProc2_filterMax3x3, yuyv);
KVX_FILTER3X3_ENTRY_DECL(kvx_qnl_ImageProc2_filterMax3x3, uyvy);
KVX_FILTER3X3_ENTRY_DECL(kvx_qnl_ImageProc2_filterMax3x3, uint8FromYuyv);
KVX_FILTER3X3_ENTRY_DECL(kvx_qnl_ImageProc2_filterMax3x3, uint8FromUyvy);

#endif
