#include "imageproc/filtermax3x3.h"

#include "image/imageformat.h"

namespace {

typedef Filter3x3Rows<Filter3x3MaxOp> Max;

}  // namespace

// ---- kernels ------------------------------------------------------------------------------------

KVX_FILTER3X3_VARIANT_BOTH(kvx_qnl_ImageProc2_filterMax3x3_rgb888, kRgb888, Max::rgb888, 3);
KVX_FILTER3X3_VARIANT_BOTH(kvx_qnl_ImageProc2_filterMax3x3_uint8, kUint8, Max::u8, 1);
KVX_FILTER3X3_VARIANT_IN_PLACE(kvx_qnl_ImageProc2_filterMax3x3_yuv422Yuyv, kYuv422Yuyv,
                               (Max::yuv422<0>), 2);
KVX_FILTER3X3_VARIANT_IN_PLACE(kvx_qnl_ImageProc2_filterMax3x3_yuv422Uyvy, kYuv422Uyvy,
                               (Max::yuv422<1>), 2);
KVX_FILTER3X3_VARIANT_IN_PLACE(kvx_qnl_ImageProc2_filterMax3x3_yuv444Yuv, kYuv444Yuv,
                               Max::yuv444<0>, 3);
KVX_FILTER3X3_VARIANT_IN_PLACE(kvx_qnl_ImageProc2_filterMax3x3_yuv444Uyv, kYuv444Uyv,
                               Max::yuv444<1>, 3);
KVX_FILTER3X3_VARIANT_IN_PLACE(kvx_qnl_ImageProc2_filterMax3x3_yuv444Uvy, kYuv444Uvy,
                               Max::yuv444<2>, 3);
KVX_FILTER3X3_VARIANT_BOTH(kvx_qnl_ImageProc2_filterMax3x3_uint16, kUint16, Max::u16, 2);
KVX_FILTER3X3_VARIANT_BOTH(kvx_qnl_ImageProc2_filterMax3x3_int32, kInt32, Max::s32, 4);
KVX_FILTER3X3_VARIANT_BOTH(kvx_qnl_ImageProc2_filterMax3x3_float, kFloat, Max::f32<>, 4);
KVX_FILTER3X3_VARIANT_TO_UINT8(kvx_qnl_ImageProc2_filterMax3x3_uint8FromYuv422Yuyv, kU8From422Yuyv,
                               (Max::u8From422<0>), 2);
KVX_FILTER3X3_VARIANT_TO_UINT8(kvx_qnl_ImageProc2_filterMax3x3_uint8FromYuv422Uyvy, kU8From422Uyvy,
                               (Max::u8From422<1>), 2);
KVX_FILTER3X3_VARIANT_TO_UINT8(kvx_qnl_ImageProc2_filterMax3x3_uint8FromYuv444Yuv, kU8From444Yuv,
                               Max::u8From444<0>, 3);
KVX_FILTER3X3_VARIANT_TO_UINT8(kvx_qnl_ImageProc2_filterMax3x3_uint8FromYuv444Uyv, kU8From444Uyv,
                               Max::u8From444<1>, 3);
KVX_FILTER3X3_VARIANT_TO_UINT8(kvx_qnl_ImageProc2_filterMax3x3_uint8FromYuv444Uvy, kU8From444Uvy,
                               Max::u8From444<2>, 3);

const Filter3x3Family kMaxFamily = {
    &kRgb888,        &kUint8,         &kYuv422Yuyv,   &kYuv422Uyvy,   &kYuv444Yuv,
    &kYuv444Uyv,     &kYuv444Uvy,     &kUint16,       &kInt32,        &kFloat,
    &kU8From422Yuyv, &kU8From422Uyvy, &kU8From444Yuv, &kU8From444Uyv, &kU8From444Uvy};

// ---- entries ------------------------------------------------------------------------------------

#define ENTRY(v, variant) \
  KVX_FILTERMAX3X3_ENTRY(v) { return kvx_filter3x3_run(obj, dst, src, &variant); }
ENTRY(rgb888, kRgb888)
ENTRY(uint8, kUint8)
ENTRY(yuv422Yuyv, kYuv422Yuyv)
ENTRY(yuv422Uyvy, kYuv422Uyvy)
ENTRY(yuv444Yuv, kYuv444Yuv)
ENTRY(yuv444Uyv, kYuv444Uyv)
ENTRY(yuv444Uvy, kYuv444Uvy)
ENTRY(uint16, kUint16)
ENTRY(int32, kInt32)
ENTRY(float, kFloat)
ENTRY(uint8FromYuv422Yuyv, kU8From422Yuyv)
ENTRY(uint8FromYuv422Uyvy, kU8From422Uyvy)
ENTRY(uint8FromYuv444Yuv, kU8From444Yuv)
ENTRY(uint8FromYuv444Uyv, kU8From444Uyv)
ENTRY(uint8FromYuv444Uvy, kU8From444Uvy)
ENTRY(yuyv, kYuv422Yuyv)
ENTRY(uyvy, kYuv422Uyvy)
ENTRY(uint8FromYuyv, kU8From422Yuyv)
ENTRY(uint8FromUyvy, kU8From422Uyvy)
#undef ENTRY

// ---- dispatcher ---------------------------------------------------------------------------------

KVX_API KvxResult kvx_qnl_ImageProc2_filterMax3x3(ImageProc2* obj, Image* dst, Image* src) {
  return kvx_filter3x3_dispatch(obj, dst, src, &kMaxFamily);
}
