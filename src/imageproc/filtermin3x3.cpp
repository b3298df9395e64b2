#include "imageproc/filtermin3x3.h"

namespace {

typedef Filter3x3Rows<Filter3x3MinOp> Min;

}  // namespace

// The fifteen variants with the minimum's row filters, kernels named _row, _rowKernel, _band and
// _bandKernel, and their entries. The variants into UINT8 also filter in place when called
// directly (the dispatcher routes them out of place only).
KVX_FILTER3X3_FAMILY(kvx_qnl_ImageProc2_filterMin3x3, Min, _row, _rowKernel, _band, _bandKernel,
                     uint8FromYuyv, uint8FromUyvy, KVX_FILTER3X3_VARIANT_TO_UINT8_BOTH_NAMED, kMin)

KVX_API KvxResult kvx_qnl_ImageProc2_filterMin3x3(ImageProc2* obj, Image* dst, Image* src) {
  return kvx_filter3x3_dispatch(obj, dst, src, &kMin);
}

// The second names: variant `to` (v) of the variant `from` (o) whose descriptors are `desc`Row
// and `desc`Band.
#define KVX_FILTERMIN3X3_SECOND_NAMES(v, o, desc)                                              \
  KVX_FILTER3X3_ITEM_FORWARD(kvx_qnl_ImageProc2_filterMin3x3_##v##_rowKernelItem,             \
                             kvx_qnl_ImageProc2_filterMin3x3_##o##_row)                       \
  KVX_FILTER3X3_ITEM_FORWARD(kvx_qnl_ImageProc2_filterMin3x3_##v##_bandKernelItem,            \
                             kvx_qnl_ImageProc2_filterMin3x3_##o##_band)                      \
  KVX_FILTER3X3_DESC_ALIAS(kvx_qnl_ImageProc2_filterMin3x3_##v##_rowKernelDesc, desc##Row);   \
  KVX_FILTER3X3_DESC_ALIAS(kvx_qnl_ImageProc2_filterMin3x3_##v##_bandKernelDesc, desc##Band);
#define KVX_FILTERMIN3X3_RENAMED(v, o, desc)                                                   \
  KVX_FILTER3X3_ENTRY_FORWARD(kvx_qnl_ImageProc2_filterMin3x3, v, o)                          \
  KVX_FILTER3X3_BATCH_FORWARD(kvx_qnl_ImageProc2_filterMin3x3_##v##_rowKernel,                \
                              kvx_qnl_ImageProc2_filterMin3x3_##o##_rowKernel)                \
  KVX_FILTER3X3_BATCH_FORWARD(kvx_qnl_ImageProc2_filterMin3x3_##v##_bandKernel,               \
                              kvx_qnl_ImageProc2_filterMin3x3_##o##_bandKernel)               \
  KVX_FILTERMIN3X3_SECOND_NAMES(v, o, desc)

KVX_FILTERMIN3X3_SECOND_NAMES(float, float, kMinFloat)
KVX_FILTERMIN3X3_RENAMED(yuv422YuyvToUint8, uint8FromYuyv, kMinU8FromYuyv)
KVX_FILTERMIN3X3_RENAMED(yuv422UyvyToUint8, uint8FromUyvy, kMinU8FromUyvy)
KVX_FILTERMIN3X3_RENAMED(yuv444YuvToUint8, uint8FromYuv444Yuv, kMinU8FromYuv)
KVX_FILTERMIN3X3_RENAMED(yuv444UyvToUint8, uint8FromYuv444Uyv, kMinU8FromUyv)
KVX_FILTERMIN3X3_RENAMED(yuv444UvyToUint8, uint8FromYuv444Uvy, kMinU8FromUvy)
