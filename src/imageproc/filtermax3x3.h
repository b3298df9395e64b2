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

// Variant entries, named by the plane-0 layout they filter.
#define KVX_FILTERMAX3X3_ENTRY(v) \
  KVX_API KvxResult kvx_qnl_ImageProc2_filterMax3x3_##v(ImageProc2* obj, Image* dst, Image* src)
KVX_FILTERMAX3X3_ENTRY(rgb888);
KVX_FILTERMAX3X3_ENTRY(uint8);
KVX_FILTERMAX3X3_ENTRY(yuv422Yuyv);
KVX_FILTERMAX3X3_ENTRY(yuv422Uyvy);
KVX_FILTERMAX3X3_ENTRY(yuv444Yuv);
KVX_FILTERMAX3X3_ENTRY(yuv444Uyv);
KVX_FILTERMAX3X3_ENTRY(yuv444Uvy);
KVX_FILTERMAX3X3_ENTRY(uint16);
KVX_FILTERMAX3X3_ENTRY(int32);
KVX_FILTERMAX3X3_ENTRY(float);
KVX_FILTERMAX3X3_ENTRY(uint8FromYuv422Yuyv);
KVX_FILTERMAX3X3_ENTRY(uint8FromYuv422Uyvy);
KVX_FILTERMAX3X3_ENTRY(uint8FromYuv444Yuv);
KVX_FILTERMAX3X3_ENTRY(uint8FromYuv444Uyv);
KVX_FILTERMAX3X3_ENTRY(uint8FromYuv444Uvy);
// The packed 4:2:2 entries under their short names.
KVX_FILTERMAX3X3_ENTRY(yuyv);
KVX_FILTERMAX3X3_ENTRY(uyvy);
KVX_FILTERMAX3X3_ENTRY(uint8FromYuyv);
KVX_FILTERMAX3X3_ENTRY(uint8FromUyvy);

// The kernels of each variant, in the forms the dispatcher selects.
KVX_FILTER3X3_ROW_FORM_DECL(kvx_qnl_ImageProc2_filterMax3x3_rgb888);
KVX_FILTER3X3_BAND_FORM_DECL(kvx_qnl_ImageProc2_filterMax3x3_rgb888);
KVX_FILTER3X3_ROW_FORM_DECL(kvx_qnl_ImageProc2_filterMax3x3_uint8);
KVX_FILTER3X3_BAND_FORM_DECL(kvx_qnl_ImageProc2_filterMax3x3_uint8);
KVX_FILTER3X3_BAND_FORM_DECL(kvx_qnl_ImageProc2_filterMax3x3_yuv422Yuyv);
KVX_FILTER3X3_BAND_FORM_DECL(kvx_qnl_ImageProc2_filterMax3x3_yuv422Uyvy);
KVX_FILTER3X3_BAND_FORM_DECL(kvx_qnl_ImageProc2_filterMax3x3_yuv444Yuv);
KVX_FILTER3X3_BAND_FORM_DECL(kvx_qnl_ImageProc2_filterMax3x3_yuv444Uyv);
KVX_FILTER3X3_BAND_FORM_DECL(kvx_qnl_ImageProc2_filterMax3x3_yuv444Uvy);
KVX_FILTER3X3_ROW_FORM_DECL(kvx_qnl_ImageProc2_filterMax3x3_uint16);
KVX_FILTER3X3_BAND_FORM_DECL(kvx_qnl_ImageProc2_filterMax3x3_uint16);
KVX_FILTER3X3_ROW_FORM_DECL(kvx_qnl_ImageProc2_filterMax3x3_int32);
KVX_FILTER3X3_BAND_FORM_DECL(kvx_qnl_ImageProc2_filterMax3x3_int32);
KVX_FILTER3X3_ROW_FORM_DECL(kvx_qnl_ImageProc2_filterMax3x3_float);
KVX_FILTER3X3_BAND_FORM_DECL(kvx_qnl_ImageProc2_filterMax3x3_float);
KVX_FILTER3X3_ROW_FORM_DECL(kvx_qnl_ImageProc2_filterMax3x3_uint8FromYuv422Yuyv);
KVX_FILTER3X3_ROW_FORM_DECL(kvx_qnl_ImageProc2_filterMax3x3_uint8FromYuv422Uyvy);
KVX_FILTER3X3_ROW_FORM_DECL(kvx_qnl_ImageProc2_filterMax3x3_uint8FromYuv444Yuv);
KVX_FILTER3X3_ROW_FORM_DECL(kvx_qnl_ImageProc2_filterMax3x3_uint8FromYuv444Uyv);
KVX_FILTER3X3_ROW_FORM_DECL(kvx_qnl_ImageProc2_filterMax3x3_uint8FromYuv444Uvy);

#endif
