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

// ---- definitions of the exported kernels -------------------------------------------------------

#define KVX_FILTER3X3_ROW_FORM_DECL(prefix)                                                \
  KVX_API uint32_t prefix##_filterRow(void* args, int32_t y, PelContext* ctx);             \
  KVX_API uint32_t prefix##_filterRowKernel(PelContext* ctx, void* args, int32_t* counter, \
                                            int32_t end, uint32_t mask, int32_t* state)
#define KVX_FILTER3X3_BAND_FORM_DECL(prefix)                                                \
  KVX_API uint32_t prefix##_filterBand(void* args, int32_t k, PelContext* ctx);             \
  KVX_API uint32_t prefix##_filterBandKernel(PelContext* ctx, void* args, int32_t* counter, \
                                             int32_t end, uint32_t mask, int32_t* state)

// The row item, its batch function (the claim loop with the item's steps inline) and the
// descriptor `desc`.
#define KVX_FILTER3X3_ROW_FORM(prefix, desc, rowFn)                                        \
  KVX_API uint32_t prefix##_filterRow(void* args, int32_t y, PelContext* ctx) {            \
    (void)ctx;                                                                             \
    return kvx_filter3x3_rowItem(static_cast<Filter3x3KernelArgs*>(args), y, rowFn);       \
  }                                                                                        \
  KVX_API uint32_t prefix##_filterRowKernel(PelContext* ctx, void* args, int32_t* counter, \
                                            int32_t end, uint32_t mask, int32_t* state) {  \
    const Filter3x3KernelArgs* a = static_cast<Filter3x3KernelArgs*>(args);                \
    return kvx_pel::claimLoop<true>(ctx, counter, end, mask, state, [a](int32_t y) {       \
      return kvx_filter3x3_rowItem(a, y, rowFn);                                           \
    });                                                                                    \
  }                                                                                        \
  const PelKernel desc = {prefix##_filterRowKernel,                                        \
                          reinterpret_cast<PelAnyFn>(prefix##_filterRow), KVX_QNL_PEL_KIND_ITEMS}

#define KVX_FILTER3X3_BAND_FORM(prefix, desc, rowFn, bytes)                                  \
  KVX_API uint32_t prefix##_filterBand(void* args, int32_t k, PelContext* ctx) {             \
    (void)ctx;                                                                               \
    return kvx_filter3x3_bandItem(static_cast<Filter3x3KernelArgs*>(args), k, rowFn, bytes); \
  }                                                                                          \
  KVX_API uint32_t prefix##_filterBandKernel(PelContext* ctx, void* args, int32_t* counter,  \
                                             int32_t end, uint32_t mask, int32_t* state) {   \
    const Filter3x3KernelArgs* a = static_cast<Filter3x3KernelArgs*>(args);                  \
    return kvx_pel::claimLoop<true>(ctx, counter, end, mask, state, [a](int32_t k) {         \
      return kvx_filter3x3_bandItem(a, k, rowFn, bytes);                                     \
    });                                                                                      \
  }                                                                                          \
  const PelKernel desc = {prefix##_filterBandKernel,                                         \
                          reinterpret_cast<PelAnyFn>(prefix##_filterBand), KVX_QNL_PEL_KIND_ITEMS}

// A variant in both forms, in place only, or out of place only (into one byte per pixel).
#define KVX_FILTER3X3_VARIANT_BOTH(prefix, name, rowFn, bytes)                 \
  KVX_FILTER3X3_ROW_FORM(prefix, name##Row, rowFn);                            \
  KVX_FILTER3X3_BAND_FORM(prefix, name##Band, rowFn, bytes);                   \
  const Filter3x3Variant name = {&name##Row, &name##Band, prefix##_filterBand, \
                                 bytes,      bytes,       bytes == 3 ? 1 : bytes}
#define KVX_FILTER3X3_VARIANT_IN_PLACE(prefix, name, rowFn, bytes) \
  KVX_FILTER3X3_BAND_FORM(prefix, name##Band, rowFn, bytes);       \
  const Filter3x3Variant name = {nullptr, &name##Band, prefix##_filterBand, bytes, bytes, 1}
#define KVX_FILTER3X3_VARIANT_TO_UINT8(prefix, name, rowFn, srcBytes) \
  KVX_FILTER3X3_ROW_FORM(prefix, name##Row, rowFn);                   \
  const Filter3x3Variant name = {&name##Row, nullptr, nullptr, 1, srcBytes, 1}

#endif
