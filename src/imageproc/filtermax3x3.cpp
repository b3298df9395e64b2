#include "imageproc/filtermax3x3.h"

namespace {

typedef Filter3x3Rows<Filter3x3MaxOp> Max;

}  // namespace

// The fifteen variants with the maximum's row filters and their entries. The luma-of-YUV444 row
// kernels are named _row and _rowKernel, the others _filterRow, _filterRowKernel, _filterBand and
// _filterBandKernel.
KVX_FILTER3X3_FAMILY(kvx_qnl_ImageProc2_filterMax3x3, Max, _filterRow, _filterRowKernel,
                     _filterBand, _filterBandKernel, uint8FromYuv422Yuyv, uint8FromYuv422Uyvy,
                     KVX_FILTER3X3_VARIANT_TO_UINT8_NAMED, kMax)

// The packed 4:2:2 entries under their short names.
KVX_FILTER3X3_ENTRY_DEF(kvx_qnl_ImageProc2_filterMax3x3, yuyv, kMaxYuyv)
KVX_FILTER3X3_ENTRY_DEF(kvx_qnl_ImageProc2_filterMax3x3, uyvy, kMaxUyvy)
KVX_FILTER3X3_ENTRY_DEF(kvx_qnl_ImageProc2_filterMax3x3, uint8FromYuyv, kMaxU8FromYuyv)
KVX_FILTER3X3_ENTRY_DEF(kvx_qnl_ImageProc2_filterMax3x3, uint8FromUyvy, kMaxU8FromUyvy)

KVX_API KvxResult kvx_qnl_ImageProc2_filterMax3x3(ImageProc2* obj, Image* dst, Image* src) {
  return kvx_filter3x3_dispatch(obj, dst, src, &kMax);
}
