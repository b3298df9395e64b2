// The frame shared by the 3x3 rank filters (maximum, minimum): the kernel argument block, the
// out-of-place row item (one destination row per item), the in-place band item (one band of
// rows per worker, filtered over a ring of three unfiltered rows while its first and last output
// rows are held back in scratch until every band is done), and the variant entry that sets up a
// run and writes the held-back rows back. A format group plugs in only its row filter.
//
// A filter family defines each variant's exported kernels, descriptors and Filter3x3Variant
// with the macros at the end (its own name prefix and row filters of its Op), fills a
// Filter3x3Family with them, and routes its calls with kvx_filter3x3_dispatch.
#ifndef KVX_QNL_IMAGEPROC_FILTER3X3_H
#define KVX_QNL_IMAGEPROC_FILTER3X3_H

#include <stdint.h>

#include "base/pel.h"
#include "base/pelkernel.h"
#include "base/result.h"
#include "image/image.h"
#include "imageproc/filter3x3row.h"
#include "imageproc/imageproc2.h"

// The argument block of every kernel of the family, filled by the variant entry and only read
// by the kernels. Out of place only dst and src are set.
struct Filter3x3KernelArgs {
  Image* dst;
  Image* src;
  Image* edgeRows;    // 2 rows per band: its held-back first and last output rows
  Image* rowRing;     // 3 rows per band: its ring of unfiltered rows
  int32_t bandCount;  // n, the number of bands and of in-place items
};
#if defined(__arm__)
static_assert(sizeof(Filter3x3KernelArgs) == 5 * 4, "five 32-bit words");
#endif

// A variant: its kernels (null for a form the dispatcher never selects), the bytes per pixel of
// plane 0 of the destination and the source, and its in-place band item for the one-band path.
struct Filter3x3Variant {
  const PelKernel* rowKernel;
  const PelKernel* bandKernel;
  PelItemFn bandItem;
  int32_t dstBytes;
  int32_t srcBytes;
  int32_t align;  // alignment of the samples' plane pointers and pitches
};

// The variants of a filter family, one per plane-0 layout.
struct Filter3x3Family {
  const Filter3x3Variant* rgb888;
  const Filter3x3Variant* uint8;
  const Filter3x3Variant* yuv422Yuyv;
  const Filter3x3Variant* yuv422Uyvy;
  const Filter3x3Variant* yuv444Yuv;
  const Filter3x3Variant* yuv444Uyv;
  const Filter3x3Variant* yuv444Uvy;
  const Filter3x3Variant* uint16;
  const Filter3x3Variant* int32;
  const Filter3x3Variant* float32;
  const Filter3x3Variant* uint8FromYuv422Yuyv;
  const Filter3x3Variant* uint8FromYuv422Uyvy;
  const Filter3x3Variant* uint8FromYuv444Yuv;
  const Filter3x3Variant* uint8FromYuv444Uyv;
  const Filter3x3Variant* uint8FromYuv444Uvy;
};

// The dispatcher of a family: 0x80000001 for a null argument; 0x80000010 for a destination
// below 1 x 1, sizes that differ, or a format pair outside the routes: in place (equal plane-0
// pointers) every routed format into itself; out of place RGB888, UINT8, UINT16, INT32 and FLOAT
// into themselves and every YUV format's luma into UINT8. Otherwise the variant's result.
KvxResult kvx_filter3x3_dispatch(ImageProc2* obj, Image* dst, Image* src,
                                 const Filter3x3Family* family);

// Rows [*begin, *end) of band k of n over h rows: begin = (h k + n div 2) div n.
void kvx_filter3x3_bandBounds(int32_t h, int32_t n, int32_t k, int32_t* begin, int32_t* end);

// Output row y of dst from source rows y - 1, y, y + 1 (clamped); returns 0.
uint32_t kvx_filter3x3_rowItem(const Filter3x3KernelArgs* a, int32_t y, Filter3x3RowFn row);
// Band k in place: its inner rows into dst, its first and last rows into its edge rows. Returns
// 0 or the code of a view that could not be made (then nothing is written).
uint32_t kvx_filter3x3_bandItem(const Filter3x3KernelArgs* a, int32_t k, Filter3x3RowFn row,
                                int32_t bytes);

// The variant entry. It refuses what would make the kernels touch memory outside the planes or
// overwrite rows still to be read: null images (0x80000001), sizes below 1 or unequal
// (0x80000010), a missing plane 0, a pitch shorter than a row or misaligned samples, one plane
// described with two pitches in place, and partly overlapping planes out of place
// (0x80000001). Out of place it runs the row kernel over the rows; in place it runs the band kernel
// over min(workers, processors the scratch is sized for, rows) bands and then writes the
// held-back rows back, only when every band succeeded. The scratch lives for the call.
KvxResult kvx_filter3x3_run(ImageProc2* obj, Image* dst, Image* src, const Filter3x3Variant* v);

// ---- definitions of the exported kernels -----------------------------------------------------
// A family names a variant's item and batch functions by pasting suffixes to the variant's
// prefix: the macros take the row form's (item, batch) or the band form's suffixes.

#define KVX_FILTER3X3_ROW_FORM_DECL_NAMED(prefix, item, batch)                               \
  KVX_API uint32_t prefix##item(void* args, int32_t y, PelContext* ctx);                     \
  KVX_API uint32_t prefix##batch(PelContext* ctx, void* args, int32_t* counter, int32_t end, \
                                 uint32_t mask, int32_t* state)
#define KVX_FILTER3X3_BAND_FORM_DECL_NAMED(prefix, item, batch) \
  KVX_FILTER3X3_ROW_FORM_DECL_NAMED(prefix, item, batch)

// The row item, its batch function (the claim loop with the item's steps inline) and the descriptor
// `desc`, an internal object with C linkage so that a second name can be an alias of it.
#define KVX_FILTER3X3_ROW_FORM_NAMED(prefix, item, batch, desc, rowFn)                       \
  KVX_API uint32_t prefix##item(void* args, int32_t y, PelContext* ctx) {                    \
    (void)ctx;                                                                               \
    return kvx_filter3x3_rowItem(static_cast<Filter3x3KernelArgs*>(args), y, rowFn);         \
  }                                                                                          \
  KVX_API uint32_t prefix##batch(PelContext* ctx, void* args, int32_t* counter, int32_t end, \
                                 uint32_t mask, int32_t* state) {                            \
    const Filter3x3KernelArgs* a = static_cast<Filter3x3KernelArgs*>(args);                  \
    return kvx_pel::claimLoop<true>(ctx, counter, end, mask, state, [a](int32_t y) {         \
      return kvx_filter3x3_rowItem(a, y, rowFn);                                             \
    });                                                                                      \
  }                                                                                          \
  extern "C" const PelKernel desc = {prefix##batch, reinterpret_cast<PelAnyFn>(prefix##item), \
                                     KVX_QNL_PEL_KIND_ITEMS}

#define KVX_FILTER3X3_BAND_FORM_NAMED(prefix, item, batch, desc, rowFn, bytes)               \
  KVX_API uint32_t prefix##item(void* args, int32_t k, PelContext* ctx) {                    \
    (void)ctx;                                                                               \
    return kvx_filter3x3_bandItem(static_cast<Filter3x3KernelArgs*>(args), k, rowFn, bytes); \
  }                                                                                          \
  KVX_API uint32_t prefix##batch(PelContext* ctx, void* args, int32_t* counter, int32_t end, \
                                 uint32_t mask, int32_t* state) {                            \
    const Filter3x3KernelArgs* a = static_cast<Filter3x3KernelArgs*>(args);                  \
    return kvx_pel::claimLoop<true>(ctx, counter, end, mask, state, [a](int32_t k) {         \
      return kvx_filter3x3_bandItem(a, k, rowFn, bytes);                                     \
    });                                                                                      \
  }                                                                                          \
  extern "C" const PelKernel desc = {prefix##batch, reinterpret_cast<PelAnyFn>(prefix##item), \
                                     KVX_QNL_PEL_KIND_ITEMS}

// A variant in both forms, in place only, or out of place only (into one byte per pixel).
#define KVX_FILTER3X3_VARIANT_BOTH_NAMED(prefix, ri, rb, bi, bb, name, rowFn, bytes) \
  KVX_FILTER3X3_ROW_FORM_NAMED(prefix, ri, rb, name##Row, rowFn);                    \
  KVX_FILTER3X3_BAND_FORM_NAMED(prefix, bi, bb, name##Band, rowFn, bytes);           \
  const Filter3x3Variant name = {&name##Row, &name##Band, prefix##bi,                \
                                 bytes,      bytes,       bytes == 3 ? 1 : bytes}
#define KVX_FILTER3X3_VARIANT_IN_PLACE_NAMED(prefix, bi, bb, name, rowFn, bytes) \
  KVX_FILTER3X3_BAND_FORM_NAMED(prefix, bi, bb, name##Band, rowFn, bytes);       \
  const Filter3x3Variant name = {nullptr, &name##Band, prefix##bi, bytes, bytes, 1}
// Into one byte per pixel: out of place only (bi, bb unused), or also in place, where the UINT8
// destination shares plane 0 and its pitch with the source and each output row overwrites the
// first bytes of its source row.
#define KVX_FILTER3X3_VARIANT_TO_UINT8_NAMED(prefix, ri, rb, bi, bb, name, rowFn, srcBytes) \
  KVX_FILTER3X3_ROW_FORM_NAMED(prefix, ri, rb, name##Row, rowFn);                           \
  const Filter3x3Variant name = {&name##Row, nullptr, nullptr, 1, srcBytes, 1}
#define KVX_FILTER3X3_VARIANT_TO_UINT8_BOTH_NAMED(prefix, ri, rb, bi, bb, name, rowFn, srcBytes) \
  KVX_FILTER3X3_ROW_FORM_NAMED(prefix, ri, rb, name##Row, rowFn);                                \
  KVX_FILTER3X3_BAND_FORM_NAMED(prefix, bi, bb, name##Band, rowFn, srcBytes);                    \
  const Filter3x3Variant name = {&name##Row, &name##Band, prefix##bi, 1, srcBytes, 1}
#define KVX_FILTER3X3_TO_UINT8_DECL(prefix, ri, rb, bi, bb) \
  KVX_FILTER3X3_ROW_FORM_DECL_NAMED(prefix, ri, rb)
#define KVX_FILTER3X3_TO_UINT8_BOTH_DECL(prefix, ri, rb, bi, bb) \
  KVX_FILTER3X3_ROW_FORM_DECL_NAMED(prefix, ri, rb);             \
  KVX_FILTER3X3_BAND_FORM_DECL_NAMED(prefix, bi, bb)

// A whole family: the fifteen variants of prefix P with the row filters `R` (a Filter3x3Rows<Op>),
// their kernels named by the suffixes ri, rb, bi, bb, the exported variant entries P_<variant> (the
// two luma-of-4:2:2 variants under the names y422 and u422), and the Filter3x3Family `family` that
// routes to them. TO_U8 is the macro that makes the five variants into UINT8 (out of place only,
// or both forms); TO_U8_DECL below declares what it makes.
#define KVX_FILTER3X3_ENTRY_DEF(P, v, variant)                         \
  KVX_API KvxResult P##_##v(ImageProc2* obj, Image* dst, Image* src) { \
    return kvx_filter3x3_run(obj, dst, src, &variant);                 \
  }
#define KVX_FILTER3X3_FAMILY(P, R, ri, rb, bi, bb, y422, u422, TO_U8, family)                     \
  KVX_FILTER3X3_VARIANT_BOTH_NAMED(P##_rgb888, ri, rb, bi, bb, family##Rgb888, R::rgb888, 3);     \
  KVX_FILTER3X3_VARIANT_BOTH_NAMED(P##_uint8, ri, rb, bi, bb, family##Uint8, R::u8<>, 1);         \
  KVX_FILTER3X3_VARIANT_IN_PLACE_NAMED(P##_yuv422Yuyv, bi, bb, family##Yuyv, (R::yuv422<0>), 2);  \
  KVX_FILTER3X3_VARIANT_IN_PLACE_NAMED(P##_yuv422Uyvy, bi, bb, family##Uyvy, (R::yuv422<1>), 2);  \
  KVX_FILTER3X3_VARIANT_IN_PLACE_NAMED(P##_yuv444Yuv, bi, bb, family##Yuv, R::yuv444<0>, 3);      \
  KVX_FILTER3X3_VARIANT_IN_PLACE_NAMED(P##_yuv444Uyv, bi, bb, family##Uyv, R::yuv444<1>, 3);      \
  KVX_FILTER3X3_VARIANT_IN_PLACE_NAMED(P##_yuv444Uvy, bi, bb, family##Uvy, R::yuv444<2>, 3);      \
  KVX_FILTER3X3_VARIANT_BOTH_NAMED(P##_uint16, ri, rb, bi, bb, family##Uint16, R::u16, 2);        \
  KVX_FILTER3X3_VARIANT_BOTH_NAMED(P##_int32, ri, rb, bi, bb, family##Int32, R::s32, 4);          \
  KVX_FILTER3X3_VARIANT_BOTH_NAMED(P##_float, ri, rb, bi, bb, family##Float, R::f32<>, 4);        \
  TO_U8(P##_##y422, ri, rb, bi, bb, family##U8FromYuyv, (R::u8From422<0>), 2);                    \
  TO_U8(P##_##u422, ri, rb, bi, bb, family##U8FromUyvy, (R::u8From422<1>), 2);                    \
  TO_U8(P##_uint8FromYuv444Yuv, _row, _rowKernel, bi, bb, family##U8FromYuv, R::u8From444<0>, 3); \
  TO_U8(P##_uint8FromYuv444Uyv, _row, _rowKernel, bi, bb, family##U8FromUyv, R::u8From444<1>, 3); \
  TO_U8(P##_uint8FromYuv444Uvy, _row, _rowKernel, bi, bb, family##U8FromUvy, R::u8From444<2>, 3); \
  const Filter3x3Family family = {&family##Rgb888,    &family##Uint8,      &family##Yuyv,         \
                                  &family##Uyvy,      &family##Yuv,        &family##Uyv,          \
                                  &family##Uvy,       &family##Uint16,     &family##Int32,        \
                                  &family##Float,     &family##U8FromYuyv, &family##U8FromUyvy,   \
                                  &family##U8FromYuv, &family##U8FromUyv,  &family##U8FromUvy};   \
  KVX_FILTER3X3_ENTRY_DEF(P, rgb888, family##Rgb888)                                              \
  KVX_FILTER3X3_ENTRY_DEF(P, uint8, family##Uint8)                                                \
  KVX_FILTER3X3_ENTRY_DEF(P, yuv422Yuyv, family##Yuyv)                                            \
  KVX_FILTER3X3_ENTRY_DEF(P, yuv422Uyvy, family##Uyvy)                                            \
  KVX_FILTER3X3_ENTRY_DEF(P, yuv444Yuv, family##Yuv)                                              \
  KVX_FILTER3X3_ENTRY_DEF(P, yuv444Uyv, family##Uyv)                                              \
  KVX_FILTER3X3_ENTRY_DEF(P, yuv444Uvy, family##Uvy)                                              \
  KVX_FILTER3X3_ENTRY_DEF(P, uint16, family##Uint16)                                              \
  KVX_FILTER3X3_ENTRY_DEF(P, int32, family##Int32)                                                \
  KVX_FILTER3X3_ENTRY_DEF(P, float, family##Float)                                                \
  KVX_FILTER3X3_ENTRY_DEF(P, y422, family##U8FromYuyv)                                            \
  KVX_FILTER3X3_ENTRY_DEF(P, u422, family##U8FromUyvy)                                            \
  KVX_FILTER3X3_ENTRY_DEF(P, uint8FromYuv444Yuv, family##U8FromYuv)                               \
  KVX_FILTER3X3_ENTRY_DEF(P, uint8FromYuv444Uyv, family##U8FromUyv)                               \
  KVX_FILTER3X3_ENTRY_DEF(P, uint8FromYuv444Uvy, family##U8FromUvy)

// Second names of a family's exported symbols, for callers that know the variants and kernels
// by them: an entry, an item function or a batch function under a second name forwards to the
// first, and a kernel descriptor's second name is an exported alias of the same constant object.
#define KVX_FILTER3X3_ENTRY_FORWARD(P, alias, v)                           \
  KVX_API KvxResult P##_##alias(ImageProc2* obj, Image* dst, Image* src) { \
    return P##_##v(obj, dst, src);                                         \
  }
#define KVX_FILTER3X3_ITEM_FORWARD(alias, item)                         \
  KVX_API uint32_t alias(void* args, int32_t i, PelContext* ctx) {      \
    return item(args, i, ctx);                                          \
  }
#define KVX_FILTER3X3_BATCH_FORWARD(alias, batch)                                             \
  KVX_API uint32_t alias(PelContext* ctx, void* args, int32_t* counter, int32_t end,          \
                         uint32_t mask, int32_t* state) {                                     \
    return batch(ctx, args, counter, end, mask, state);                                       \
  }
#define KVX_FILTER3X3_DESC_ALIAS(name, desc) \
  KVX_API const PelKernel name __attribute__((alias(#desc)))
#define KVX_FILTER3X3_ITEM_DECL(name) KVX_API uint32_t name(void* args, int32_t i, PelContext* ctx)
#define KVX_FILTER3X3_BATCH_DECL(name)                                                   \
  KVX_API uint32_t name(PelContext* ctx, void* args, int32_t* counter, int32_t end, \
                        uint32_t mask, int32_t* state)
#define KVX_FILTER3X3_DESC_DECL(name) KVX_API const PelKernel name

// The declarations of what KVX_FILTER3X3_FAMILY defines: the variant entries and the kernels of the
// forms the dispatcher selects.
#define KVX_FILTER3X3_ENTRY_DECL(P, v) \
  KVX_API KvxResult P##_##v(ImageProc2* obj, Image* dst, Image* src)
#define KVX_FILTER3X3_FAMILY_DECL(P, ri, rb, bi, bb, y422, u422, TO_U8_DECL) \
  KVX_FILTER3X3_ENTRY_DECL(P, rgb888);                                       \
  KVX_FILTER3X3_ENTRY_DECL(P, uint8);                                        \
  KVX_FILTER3X3_ENTRY_DECL(P, yuv422Yuyv);                                   \
  KVX_FILTER3X3_ENTRY_DECL(P, yuv422Uyvy);                                   \
  KVX_FILTER3X3_ENTRY_DECL(P, yuv444Yuv);                                    \
  KVX_FILTER3X3_ENTRY_DECL(P, yuv444Uyv);                                    \
  KVX_FILTER3X3_ENTRY_DECL(P, yuv444Uvy);                                    \
  KVX_FILTER3X3_ENTRY_DECL(P, uint16);                                       \
  KVX_FILTER3X3_ENTRY_DECL(P, int32);                                        \
  KVX_FILTER3X3_ENTRY_DECL(P, float);                                        \
  KVX_FILTER3X3_ENTRY_DECL(P, y422);                                         \
  KVX_FILTER3X3_ENTRY_DECL(P, u422);                                         \
  KVX_FILTER3X3_ENTRY_DECL(P, uint8FromYuv444Yuv);                           \
  KVX_FILTER3X3_ENTRY_DECL(P, uint8FromYuv444Uyv);                           \
  KVX_FILTER3X3_ENTRY_DECL(P, uint8FromYuv444Uvy);                           \
  KVX_FILTER3X3_ROW_FORM_DECL_NAMED(P##_rgb888, ri, rb);                     \
  KVX_FILTER3X3_BAND_FORM_DECL_NAMED(P##_rgb888, bi, bb);                    \
  KVX_FILTER3X3_ROW_FORM_DECL_NAMED(P##_uint8, ri, rb);                      \
  KVX_FILTER3X3_BAND_FORM_DECL_NAMED(P##_uint8, bi, bb);                     \
  KVX_FILTER3X3_BAND_FORM_DECL_NAMED(P##_yuv422Yuyv, bi, bb);                \
  KVX_FILTER3X3_BAND_FORM_DECL_NAMED(P##_yuv422Uyvy, bi, bb);                \
  KVX_FILTER3X3_BAND_FORM_DECL_NAMED(P##_yuv444Yuv, bi, bb);                 \
  KVX_FILTER3X3_BAND_FORM_DECL_NAMED(P##_yuv444Uyv, bi, bb);                 \
  KVX_FILTER3X3_BAND_FORM_DECL_NAMED(P##_yuv444Uvy, bi, bb);                 \
  KVX_FILTER3X3_ROW_FORM_DECL_NAMED(P##_uint16, ri, rb);                     \
  KVX_FILTER3X3_BAND_FORM_DECL_NAMED(P##_uint16, bi, bb);                    \
  KVX_FILTER3X3_ROW_FORM_DECL_NAMED(P##_int32, ri, rb);                      \
  KVX_FILTER3X3_BAND_FORM_DECL_NAMED(P##_int32, bi, bb);                     \
  KVX_FILTER3X3_ROW_FORM_DECL_NAMED(P##_float, ri, rb);                      \
  KVX_FILTER3X3_BAND_FORM_DECL_NAMED(P##_float, bi, bb);                     \
  TO_U8_DECL(P##_##y422, ri, rb, bi, bb);                                    \
  TO_U8_DECL(P##_##u422, ri, rb, bi, bb);                                    \
  TO_U8_DECL(P##_uint8FromYuv444Yuv, _row, _rowKernel, bi, bb);              \
  TO_U8_DECL(P##_uint8FromYuv444Uyv, _row, _rowKernel, bi, bb);              \
  TO_U8_DECL(P##_uint8FromYuv444Uvy, _row, _rowKernel, bi, bb)

#endif
