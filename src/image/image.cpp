/*
 * Sets up image records, makes views of them, copies pixels between them and tests them for
 * overlap. Both initialisers, every view and the destructor end in setUp, which decides whether a
 * record owns a heap block or borrows planes, and which frees or allocates as that changes. The
 * size of an owned block is not stored: ownedSize works it out again from width, height and
 * format, so those fields and the block must change together. A record has to be constructed
 * before any other call, because setUp reads its old state first. A partial copy is built from two
 * temporary views and a full copy between them.
 */
#include "image/image.h"

#include <stddef.h>

#if defined(__arm__)
// Four 32-bit fields, three plane pointers, three pitches and the heap pointer: 4 + 3 + 3 + 1 =
// 11.
static_assert(sizeof(Image) == 11 * 4, "Image is eleven 32-bit words");
#endif
// initWithPitch reads the caller's planes as n pointers followed by n pitches.
static_assert(offsetof(ImagePlanes1, pitch0) == 1 * sizeof(uint8_t*), "ImagePlanes1 layout");
static_assert(offsetof(ImagePlanes2, pitch0) == 2 * sizeof(uint8_t*), "ImagePlanes2 layout");
static_assert(offsetof(ImagePlanes3, pitch0) == 3 * sizeof(uint8_t*), "ImagePlanes3 layout");

namespace {

// A full set of plane pointers and pitches. It is created zeroed, so entries past the format's
// plane count stay null and 0.
struct Planes {
  uint8_t* p[3];
  int32_t pitch[3];
};

// Any k other than 0 or 1 yields plane 2; callers keep k within 0 to 2.
inline uint8_t* planeOf(const Image* img, int k) {
  return k == 0 ? img->p0 : k == 1 ? img->p1 : img->p2;
}
inline int32_t pitchOf(const Image* img, int k) {
  return k == 0 ? img->pitch0 : k == 1 ? img->pitch1 : img->pitch2;
}

// Writes all six fields, so a change from three planes to one leaves no stale pointer or pitch
// behind.
void storePlanes(Image* img, const Planes& pl) {
  img->p0 = pl.p[0];
  img->p1 = pl.p[1];
  img->p2 = pl.p[2];
  img->pitch0 = pl.pitch[0];
  img->pitch1 = pl.pitch[1];
  img->pitch2 = pl.pitch[2];
}

// Size of the block the image owns; 0 when it owns none.
uint32_t ownedSize(const Image* img) {
  ImageSizes s;
  // External planes and a null p0 both count as owning nothing. After a failed allocation p0 is
  // null, so the old width and height still in the record do no harm here.
  if (img->external != 0 || img->p0 == nullptr ||
      !kvx_qnl_ImageFormat_computeSizes(img->width, img->height, img->format, &s))
    return 0;
  return (uint32_t)s.total;
}

// Whether any of the n plane pointers points into the block `owner` owns, which
// re-initialising `owner` would free or re-lay.
bool intoOwnBlock(const Image* owner, uint8_t* const* planes, int n) {
  uint32_t size = ownedSize(owner);
  if (size == 0) return false;
  // The range is half open: a plane starting exactly at the end of the block is outside it. Only
  // start addresses are tested, and null planes are skipped.
  uintptr_t lo = (uintptr_t)owner->p0, hi = lo + size;
  for (int k = 0; k < n; ++k) {
    uintptr_t p = (uintptr_t)planes[k];
    if (p != 0 && p >= lo && p < hi) return true;
  }
  return false;
}

bool pointsIntoBlockOf(const Image* owner, const Image* other) {
  uint8_t* const planes[3] = {other->p0, other->p1, other->p2};
  return intoOwnBlock(owner, planes, 3);
}

// The common core of both initialisers; planes null means an owned block.
KvxResult setUp(Image* img, int32_t width, int32_t height, ImageFormat format,
                const Planes* planes) {
  ImageSizes s;
  // The sizes are computed before anything is touched, so a bad size or format leaves the image as
  // it was.
  if (img == nullptr || !kvx_qnl_ImageFormat_computeSizes(width, height, format, &s))
    return KVX_QNL_ERROR_ARGUMENT;
  // Planes inside the image's own block would be wrapped only after that block is freed.
  if (planes != nullptr && intoOwnBlock(img, planes->p, s.planes)) return KVX_QNL_ERROR_ARGUMENT;
  // This must come before width, height and format are overwritten, since the old block's size is
  // derived from them.
  uint32_t oldSize = ownedSize(img);
  // Borrowed planes need no block, so turning an owning image external gives newSize 0 and frees
  // the block below.
  uint32_t newSize = planes ? 0u : (uint32_t)s.total;
  uint8_t* block = oldSize ? img->p0 : nullptr;
  // An equal total keeps the block and only lays it out afresh: going from 4x2 to 2x4 in a
  // one-byte format stays at 8 bytes, with the pitch changing from 4 to 2.
  if (newSize != oldSize) {
    if (block != nullptr) {
      KvxResult r = kvx_qnl_Heap2_free(img->heap, block);
      // A failed free returns with the record unchanged, so the image still owns its block.
      if (KVX_QNL_FAILED(r)) return r;
      block = nullptr;
    }
    if (newSize != 0) {
      block = (uint8_t*)kvx_qnl_Heap2_malloc(img->heap, newSize);
      if (block == nullptr) {
        // No plane may keep pointing into the block just freed.
        Planes none = {};
        storePlanes(img, none);
        img->external = 0;
        return KVX_QNL_ERROR_MEMORY;
      }
    }
  }
  Planes out = {};
  if (planes != nullptr) {
    for (int k = 0; k < s.planes; ++k) {
      out.p[k] = planes->p[k];
      out.pitch[k] = planes->pitch[k];
    }
    img->external = 1;
  } else {
    // The planes follow one another without gaps, each starting where the previous one's bytes
    // end. A total of 0 leaves all plane pointers null.
    if (block != nullptr) {
      out.p[0] = block;
      if (s.planes >= 2) out.p[1] = out.p[0] + s.bytes[0];
      if (s.planes >= 3) out.p[2] = out.p[1] + s.bytes[1];
    }
    for (int k = 0; k < 3; ++k) out.pitch[k] = s.pitch[k];
    img->external = 0;
  }
  // The record is rewritten only here, after every step that can fail.
  storePlanes(img, out);
  img->width = width;
  img->height = height;
  img->format = format;
  return KVX_QNL_OK;
}

// Both initialisers run this before reading through the caller's plane argument; setUp repeats the
// checks only after that read.
inline bool validSetUpArgs(const Image* img, int32_t width, int32_t height, ImageFormat format) {
  return img != nullptr && width >= 0 && height >= 0 && format < KVX_QNL_FORMAT_COUNT;
}

// Checks common to every view: distinct records, a rectangle inside src (tested without forming
// x + w, which could overflow), a known format and a plane 0 with a pitch of at least 1.
KvxResult checkViewSource(const Image* dst, const Image* src, int32_t x, int32_t y, int32_t w,
                          int32_t h) {
  if (dst == nullptr || src == nullptr || dst == src) return KVX_QNL_ERROR_ARGUMENT;
  // Once w <= width is known, width - w cannot go negative: with width 100 and w 40, x may be at
  // most 60.
  if (x < 0 || y < 0 || w < 0 || h < 0 || w > src->width || h > src->height ||
      x > src->width - w || y > src->height - h)
    return KVX_QNL_ERROR_ARGUMENT;
  if (src->format >= KVX_QNL_FORMAT_COUNT || src->p0 == nullptr || src->pitch0 < 1)
    return KVX_QNL_ERROR_ARGUMENT;
  return KVX_QNL_OK;
}

// Views need a positive pitch, so an image set up with a zero or negative pitch cannot be viewed.
bool planePresent(const Image* img, int k) {
  return planeOf(img, k) != nullptr && pitchOf(img, k) >= 1;
}

// Byte offset of the group holding pixel (x, y) in plane k: the plane's row of image row y,
// then whole groups of the plane up to column x.
int64_t planeOffset(const ImageFormatLayout* l, int k, int32_t x, int32_t y, int32_t pitch) {
  const ImagePlaneLayout& p = l->plane[k];
  // For plane 1 of format 27, pixel (6, 4) at pitch 64 lies in row 4 >> 1 = 2 and group 6 / 2 = 3
  // of 2 bytes: 2 * 64 + 2 * 3 = 134. A position inside a group rounds down to that group's start.
  int64_t row = (int64_t)(y >> p.rowShift) * p.rowFactor;
  return row * pitch + (int64_t)p.bytesPerGroup * (x / (p.pixelsPerGroup ? p.pixelsPerGroup : 1));
}

// Formats whose groups cannot be addressed by a pixel position.
inline bool viewSupported(ImageFormat f) {
  // Only initSubImage asks this; singlePlaneView has its own lists of codes.
  return f != KVX_QNL_FORMAT_NONE && f != KVX_QNL_FORMAT_YUV10B_PACKED_LE_420S &&
         f != KVX_QNL_FORMAT_YUV9_44_UV && f != KVX_QNL_FORMAT_YUV9_44_VU;
}

// dst becomes a one-plane view of plane k of src in viewFormat, sized in plane samples.
KvxResult planeView(Image* dst, const Image* src, int k, int32_t x, int32_t y, int32_t w,
                    int32_t h, ImageFormat viewFormat, ImageFormat emptyFormat) {
  if (!planePresent(src, k)) return KVX_QNL_ERROR_ARGUMENT;
  // setUp can test only the planes it is handed. An empty rectangle hands it a null pointer, so
  // without this test dst's block could be freed while src still points into it.
  if (pointsIntoBlockOf(dst, src)) return KVX_QNL_ERROR_ARGUMENT;
  Planes pl = {};
  pl.pitch[0] = pitchOf(src, k);
  // An empty view has no plane pointer but keeps the source's pitch and is still external.
  if (w == 0 || h == 0) return setUp(dst, w, h, emptyFormat, &pl);
  const ImageFormatLayout* l = kvx_qnl_ImageFormat_getLayout(src->format);
  const ImagePlaneLayout& p = l->plane[k];
  pl.p[0] = planeOf(src, k) + planeOffset(l, k, x, y, pl.pitch[0]);
  // An 8x6 rectangle on the interleaved plane of format 27 becomes 8 / 2 = 4 by 6 >> 1 = 3 samples
  // of two bytes. Both divisions round down.
  int32_t vw = w / (p.pixelsPerGroup ? p.pixelsPerGroup : 1);
  int32_t vh = (h >> p.rowShift) * p.rowFactor;
  return setUp(dst, vw, vh, viewFormat, &pl);
}

enum ViewPlane { kViewY, kViewU, kViewV, kViewUV };

KvxResult singlePlaneView(Image* dst, const Image* src, ViewPlane which, int32_t x, int32_t y,
                          int32_t w, int32_t h) {
  KvxResult r = checkViewSource(dst, src, x, y, w, h);
  if (KVX_QNL_FAILED(r)) return r;
  // view stays 0 when the source has no such plane in a form that can be viewed, and that becomes
  // the unsupported error below.
  ImageFormat f = src->format, view = 0;
  switch (which) {
    case kViewY:
      if ((f >= 24 && f <= 29) || f == 36 || f == 60) view = KVX_QNL_FORMAT_UINT8;
      if (f == 37 || f == 38) view = KVX_QNL_FORMAT_UINT16;
      break;
    case kViewU:
    case kViewV:
      if (f == 24 || f == 26 || f == 36) view = KVX_QNL_FORMAT_UINT8;
      break;
    case kViewUV:
      if (f == 25 || f == 27 || f == 28 || f == 29) view = KVX_QNL_FORMAT_UINT88;
      if (f == 37 || f == 38) view = KVX_QNL_FORMAT_UINT1616;
      break;
  }
  if (view == 0) return KVX_QNL_ERROR_UNSUPPORTED;
  // U and UV both live in plane 1. V reaches plane 2 only for the three-plane codes 24, 26 and 36
  // let through above.
  int k = which == kViewY ? 0 : which == kViewV ? 2 : 1;
  // Used in place of view for a zero-sized rectangle: UINT88 for the interleaved plane and UINT8
  // for the others, whatever the source's sample width.
  ImageFormat empty = which == kViewUV ? KVX_QNL_FORMAT_UINT88 : KVX_QNL_FORMAT_UINT8;
  return planeView(dst, src, k, x, y, w, h, view, empty);
}

// A source to copy from: pixels in every plane of a known format.
KvxResult checkCopySource(const Image* src) {
  // An image without pixels is an argument error here, not an empty copy. The caller has already
  // ruled out a null src.
  if (src->p0 == nullptr || src->width < 1 || src->height < 1 || src->format == 0 ||
      src->format >= KVX_QNL_FORMAT_COUNT)
    return KVX_QNL_ERROR_ARGUMENT;
  int32_t n = kvx_qnl_ImageFormat_getPlaneCount(src->format);
  for (int k = 1; k < n; ++k)
    if (planeOf(src, k) == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  return KVX_QNL_OK;
}

// Copies the pixel extent of every plane (alignment padding excluded), row by row with each
// image's own pitch. Rows are visited in the direction that reads every source row before an
// overlapping destination row overwrites it, and each row moves as by memmove.
void copyPlanes(Image* dst, const Image* src) {
  const ImageFormatLayout* l = kvx_qnl_ImageFormat_getLayout(src->format);
  for (int k = 0; k < 3; ++k) {
    const ImagePlaneLayout& p = l->plane[k];
    if (p.bytesPerGroup == 0 || p.pixelsPerGroup == 0) continue;
    uint8_t* d = planeOf(dst, k);
    const uint8_t* s = planeOf(src, k);
    int64_t dp = pitchOf(dst, k), sp = pitchOf(src, k);
    // Same start and same pitch means the pixels are already in place.
    if (d == s && dp == sp) continue;
    // Rows and groups round up, so odd edges keep their chroma: 5x5 in format 27 gives (4 >> 1) +
    // 1 = 3 chroma rows of (5 + 1) / 2 * 2 = 6 bytes. The height must be at least 1, which
    // checkCopySource ensures.
    int64_t rows = ((((int64_t)src->height - 1) >> p.rowShift) + 1) * p.rowFactor;
    size_t bytes = (size_t)(((int64_t)src->width + p.pixelsPerGroup - 1) / p.pixelsPerGroup) *
                   p.bytesPerGroup;
    bool ascending = (uintptr_t)d <= (uintptr_t)s;
    // The walk starts at the low addresses when dst lies below src, otherwise at the high ones.
    // With a negative pitch row 0 has the highest address, so the row order flips.
    bool topDown = (dp >= 0) == ascending;
    for (int64_t i = 0; i < rows; ++i) {
      int64_t r = topDown ? i : rows - 1 - i;
      __builtin_memmove(d + (intptr_t)(r * dp), s + (intptr_t)(r * sp), bytes);
    }
  }
}

}  // namespace

bool kvx_qnl_Image_pointsIntoBlockOf(const Image* owner, const Image* other) {
  return owner != nullptr && other != nullptr && pointsIntoBlockOf(owner, other);
}

KVX_API KvxResult kvx_qnl_construct_Image(Image* img, Env* heap) {
  // The old contents are overwritten unread, so an image that owns a block must be destructed
  // before it is constructed again.
  if (img == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  __builtin_memset(img, 0, sizeof(*img));
  img->heap = heap;
  return KVX_QNL_OK;
}

KVX_API KvxResult kvx_qnl_destruct_Image(Image* img) {
  if (img == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  // Setting up as 0x0 of no format frees an owned block and leaves borrowed planes alone. If the
  // free fails the record is kept, and the call can be repeated.
  if (img->p0 != nullptr) {
    KvxResult r = setUp(img, 0, 0, KVX_QNL_FORMAT_NONE, nullptr);
    if (KVX_QNL_FAILED(r)) return r;
  }
  // This clears the heap pointer too, so the record needs constructing again before it can own a
  // block.
  __builtin_memset(img, 0, sizeof(*img));
  return KVX_QNL_OK;
}

KVX_API KvxResult kvx_qnl_Image_initWithPitch(Image* img, int32_t width, int32_t height,
                                              const void* planes, ImageFormat format) {
  if (!validSetUpArgs(img, width, height, format)) return KVX_QNL_ERROR_ARGUMENT;
  if (planes == nullptr) return setUp(img, width, height, format, nullptr);
  // Read only as many pointers and pitches as the format has planes: the caller's record holds
  // no more.
  int32_t n = kvx_qnl_ImageFormat_getPlaneCount(format);
  const uint8_t* raw = (const uint8_t*)planes;
  Planes pl = {};
  for (int k = 0; k < n; ++k) {
    __builtin_memcpy(&pl.p[k], raw + k * sizeof(uint8_t*), sizeof(uint8_t*));
    // The pitches start right after the n pointers: for two planes with 4-byte pointers at offsets
    // 8 and 12, with 8-byte pointers at 16 and 20. They are stored as given, zero or negative
    // included.
    __builtin_memcpy(&pl.pitch[k], raw + n * sizeof(uint8_t*) + k * sizeof(int32_t),
                     sizeof(int32_t));
  }
  return setUp(img, width, height, format, &pl);
}

KVX_API KvxResult kvx_qnl_Image_init(Image* img, int32_t width, int32_t height, void* data,
                                     ImageFormat format) {
  ImageSizes s;
  if (!validSetUpArgs(img, width, height, format) ||
      !kvx_qnl_ImageFormat_computeSizes(width, height, format, &s))
    return KVX_QNL_ERROR_ARGUMENT;
  if (data == nullptr) return setUp(img, width, height, format, nullptr);
  Planes pl = {};
  // With two or more planes data is an array of pointers; otherwise it is the pixel pointer
  // itself.
  if (s.planes >= 2) {
    for (int k = 0; k < s.planes; ++k)
      __builtin_memcpy(&pl.p[k], (const uint8_t*)data + k * sizeof(uint8_t*), sizeof(uint8_t*));
  } else {
    pl.p[0] = (uint8_t*)data;
  }
  for (int k = 0; k < 3; ++k) pl.pitch[k] = s.pitch[k];
  return setUp(img, width, height, format, &pl);
}

KVX_API KvxResult kvx_qnl_Image_initSubImage(Image* dst, const Image* src, int32_t x, int32_t y,
                                             int32_t w, int32_t h) {
  KvxResult r = checkViewSource(dst, src, x, y, w, h);
  if (KVX_QNL_FAILED(r)) return r;
  int32_t n = kvx_qnl_ImageFormat_getPlaneCount(src->format);
  for (int k = 1; k < n; ++k)
    if (!planePresent(src, k)) return KVX_QNL_ERROR_ARGUMENT;
  // Tested here for the same reason as in planeView: with an empty rectangle all of pl's pointers
  // are null.
  if (pointsIntoBlockOf(dst, src)) return KVX_QNL_ERROR_ARGUMENT;
  if (!viewSupported(src->format)) return KVX_QNL_ERROR_UNSUPPORTED;
  const ImageFormatLayout* l = kvx_qnl_ImageFormat_getLayout(src->format);
  Planes pl = {};
  for (int k = 0; k < n; ++k) {
    pl.pitch[k] = pitchOf(src, k);
    // Each plane is offset by its own group size. In format 27, x = 3 starts luma at byte 3 but
    // chroma at group 1, which covers pixels 2 and 3.
    if (w != 0 && h != 0) pl.p[k] = planeOf(src, k) + planeOffset(l, k, x, y, pl.pitch[k]);
  }
  return setUp(dst, w, h, src->format, &pl);
}

KVX_API KvxResult kvx_qnl_Image_initSubImageY(Image* dst, const Image* src, int32_t x, int32_t y,
                                              int32_t w, int32_t h) {
  return singlePlaneView(dst, src, kViewY, x, y, w, h);
}

KVX_API KvxResult kvx_qnl_Image_initSubImageU(Image* dst, const Image* src, int32_t x, int32_t y,
                                              int32_t w, int32_t h) {
  return singlePlaneView(dst, src, kViewU, x, y, w, h);
}

KVX_API KvxResult kvx_qnl_Image_initSubImageV(Image* dst, const Image* src, int32_t x, int32_t y,
                                              int32_t w, int32_t h) {
  return singlePlaneView(dst, src, kViewV, x, y, w, h);
}

KVX_API KvxResult kvx_qnl_Image_initSubImageUV(Image* dst, const Image* src, int32_t x, int32_t y,
                                               int32_t w, int32_t h) {
  return singlePlaneView(dst, src, kViewUV, x, y, w, h);
}

KVX_API KvxResult kvx_qnl_Image_copy(Image* dst, const Image* src) {
  if (dst == nullptr || src == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  KvxResult r = checkCopySource(src);
  if (KVX_QNL_FAILED(r)) return r;
  // Comes after the source check, so copying an invalid image onto itself still fails.
  if (dst == src) return KVX_QNL_OK;
  int32_t n = kvx_qnl_ImageFormat_getPlaneCount(src->format);
  bool sameShape = dst->width == src->width && dst->height == src->height &&
                   dst->format == src->format;
  // Borrowed planes cannot be reallocated, so the shape must already match. An owning dst of the
  // same shape skips setUp and keeps its block.
  if (dst->external != 0) {
    if (!sameShape) return KVX_QNL_ERROR_ARGUMENT;
    for (int k = 0; k < n; ++k)
      if (planeOf(dst, k) == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  } else if (!sameShape || dst->p0 == nullptr) {
    // Re-laying dst's block would free or move pixels that src still reads.
    if (pointsIntoBlockOf(dst, src)) return KVX_QNL_ERROR_ARGUMENT;
    r = setUp(dst, src->width, src->height, src->format, nullptr);
    if (KVX_QNL_FAILED(r)) return r;
  }
  copyPlanes(dst, src);
  return KVX_QNL_OK;
}

KVX_API KvxResult kvx_qnl_Image_partialCopy(Image* dst, const Image* src, int32_t dstX,
                                            int32_t dstY, const Rectangle* rect) {
  if (dst == nullptr || src == nullptr || rect == nullptr) return KVX_QNL_ERROR_ARGUMENT;
  KvxResult r = checkCopySource(src);
  if (KVX_QNL_FAILED(r)) return r;
  if (dst->format >= KVX_QNL_FORMAT_COUNT) return KVX_QNL_ERROR_ARGUMENT;
  // Format NONE has alignX 0, which would be a division by zero in the alignment test below.
  if (dst->format == KVX_QNL_FORMAT_NONE) return KVX_QNL_ERROR_UNSUPPORTED;
  // An empty or inverted rectangle succeeds without any test of alignment or position.
  if (rect->right <= rect->left || rect->bottom <= rect->top) return KVX_QNL_OK;
  const ImageFormatLayout* l = kvx_qnl_ImageFormat_getLayout(dst->format);
  int32_t alignY = 1 << l->alignShiftY;
  // Both corners must sit on a whole group of every plane, or chroma would be copied to a shifted
  // place. A negative multiple such as -2 passes here and is refused by initSubImage.
  if (dstY % alignY != 0 || rect->top % alignY != 0 || dstX % l->alignX != 0 ||
      rect->left % l->alignX != 0)
    return KVX_QNL_ERROR_ARGUMENT;
  // In 32 bits this could overflow: right 2147483647 with left -1 gives 2147483648, which the next
  // line rejects.
  int64_t w = (int64_t)rect->right - rect->left, h = (int64_t)rect->bottom - rect->top;
  if (w > 0x7FFFFFFF || h > 0x7FFFFFFF) return KVX_QNL_ERROR_ARGUMENT;
  // Both temporaries become external, so they never touch their null heap and need no destructing
  // on any return path.
  Image dv, sv;
  kvx_qnl_construct_Image(&dv, nullptr);
  kvx_qnl_construct_Image(&sv, nullptr);
  r = kvx_qnl_Image_initSubImage(&dv, dst, dstX, dstY, (int32_t)w, (int32_t)h);
  if (KVX_QNL_FAILED(r)) return r;
  r = kvx_qnl_Image_initSubImage(&sv, src, rect->left, rect->top, (int32_t)w, (int32_t)h);
  if (KVX_QNL_FAILED(r)) return r;
  // dv is external, so a src of another format fails the shape test in the copy. dst and src may
  // be the same image, as the two views are distinct records.
  return kvx_qnl_Image_copy(&dv, &sv);
}

namespace {

// The byte span [lo, hi) of plane k's pixels; false for a plane the image has not or no pixels.
bool planeSpan(const Image* img, int k, uintptr_t* lo, uintptr_t* hi) {
  const ImageFormatLayout* l = kvx_qnl_ImageFormat_getLayout(img->format);
  if (l == nullptr || img->width <= 0 || img->height <= 0 || planeOf(img, k) == nullptr)
    return false;
  const ImagePlaneLayout& p = l->plane[k];
  if (p.bytesPerGroup == 0 || p.pixelsPerGroup == 0) return false;
  int64_t rows = (((int64_t)img->height + (1 << p.rowShift) - 1) >> p.rowShift) * p.rowFactor;
  int64_t rowBytes = ((int64_t)img->width + p.pixelsPerGroup - 1) / p.pixelsPerGroup * p.bytesPerGroup;
  // The distance from the first row to the last. At pitch 64 with 3 rows of 50 bytes the span is
  // base to base + 178; at pitch -64 it runs from base - 128 to base + 50.
  int64_t last = (int64_t)pitchOf(img, k) * (rows - 1);
  uintptr_t base = (uintptr_t)planeOf(img, k);
  *lo = last < 0 ? base - (uintptr_t)(-last) : base;
  *hi = (last < 0 ? base : base + (uintptr_t)last) + (uintptr_t)rowBytes;
  return true;
}

}  // namespace

// Neither image may be null. Padding between rows belongs to the span, so the left and right
// halves of one image of several rows count as overlapping.
bool kvx_image_planesOverlap(const Image* a, const Image* b) {
  for (int i = 0; i < 3; ++i) {
    uintptr_t alo, ahi;
    if (!planeSpan(a, i, &alo, &ahi)) continue;
    for (int j = 0; j < 3; ++j) {
      uintptr_t blo, bhi;
      // Both ends are exclusive, so spans that merely touch do not overlap.
      if (planeSpan(b, j, &blo, &bhi) && alo < bhi && blo < ahi) return true;
    }
  }
  return false;
}
