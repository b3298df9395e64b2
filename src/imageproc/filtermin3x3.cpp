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
