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

// The second names of the FLOAT variant and of the five variants into UINT8: the entries
// kvx_qnl_ImageProc2_filterMin3x3_<v> for <v> yuv422YuyvToUint8, yuv422UyvyToUint8,
// yuv444YuvToUint8, yuv444UyvToUint8 and yuv444UvyToUint8 (the variants uint8FromYuyv,
// uint8FromUyvy and uint8FromYuv444Yuv, _Uyv, _Uvy), and for these and float the item functions
// <v>_rowKernelItem and <v>_bandKernelItem (_row, _band), the batch functions <v>_rowKernel and
// <v>_bandKernel, and the descriptors <v>_rowKernelDesc and <v>_bandKernelDesc: forwarders onto
// the first names and aliases of the same descriptors.
#define KVX_FILTERMIN3X3_SECOND_NAMES_DECL(v)                                   \
  KVX_FILTER3X3_ITEM_DECL(kvx_qnl_ImageProc2_filterMin3x3_##v##_rowKernelItem); \
  KVX_FILTER3X3_ITEM_DECL(kvx_qnl_ImageProc2_filterMin3x3_##v##_bandKernelItem); \
  KVX_FILTER3X3_DESC_DECL(kvx_qnl_ImageProc2_filterMin3x3_##v##_rowKernelDesc); \
  KVX_FILTER3X3_DESC_DECL(kvx_qnl_ImageProc2_filterMin3x3_##v##_bandKernelDesc)
#define KVX_FILTERMIN3X3_RENAMED_DECL(v)                                        \
  KVX_FILTER3X3_ENTRY_DECL(kvx_qnl_ImageProc2_filterMin3x3, v);                  \
  KVX_FILTER3X3_BATCH_DECL(kvx_qnl_ImageProc2_filterMin3x3_##v##_rowKernel);     \
  KVX_FILTER3X3_BATCH_DECL(kvx_qnl_ImageProc2_filterMin3x3_##v##_bandKernel);    \
  KVX_FILTERMIN3X3_SECOND_NAMES_DECL(v)
KVX_FILTERMIN3X3_SECOND_NAMES_DECL(float);
KVX_FILTERMIN3X3_RENAMED_DECL(yuv422YuyvToUint8);
KVX_FILTERMIN3X3_RENAMED_DECL(yuv422UyvyToUint8);
KVX_FILTERMIN3X3_RENAMED_DECL(yuv444YuvToUint8);
KVX_FILTERMIN3X3_RENAMED_DECL(yuv444UyvToUint8);
KVX_FILTERMIN3X3_RENAMED_DECL(yuv444UvyToUint8);

#endif
