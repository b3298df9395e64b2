// Image: the one image record of the library. An image either owns one heap block holding all
// its planes at their minimum pitches, or is external: its planes belong to the caller or to
// another image (a view) and it frees nothing.
#ifndef KVX_QNL_IMAGE_IMAGE_H
#define KVX_QNL_IMAGE_IMAGE_H

#include <stdint.h>

#include "api/kavex_quarnel.h"
#include "base/env.h"
#include "base/result.h"
#include "image/imageformat.h"

// Row y of plane k starts at p_k + y * pitch_k. With external 0 and p0 non-null the three planes
// lie one after the other in one block of the format's total size, taken from `heap`.
struct Image {
  int32_t width;
  int32_t height;
  ImageFormat format;
  int32_t external;  // 1: the planes are the caller's or another image's; 0: own block or none
  uint8_t* p0;
  uint8_t* p1;
  uint8_t* p2;
  int32_t pitch0;
  int32_t pitch1;
  int32_t pitch2;
  Env* heap;  // the Env whose heap supplies the block; set at construction
};

// Left, top, right, bottom; right and bottom exclusive.
struct Rectangle {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
};

// Caller's planes for kvx_qnl_Image_initWithPitch: as many plane pointers as the format has
// planes, followed by as many pitches. The three records below are the three shapes.
struct ImagePlanes1 {
  uint8_t* p0;
  int32_t pitch0;
};
struct ImagePlanes2 {
  uint8_t* p0;
  uint8_t* p1;
  int32_t pitch0;
  int32_t pitch1;
};
struct ImagePlanes3 {
  uint8_t* p0;
  uint8_t* p1;
  uint8_t* p2;
  int32_t pitch0;
  int32_t pitch1;
  int32_t pitch2;
};

KVX_API KvxResult kvx_qnl_construct_Image(Image* img, Env* heap);
KVX_API KvxResult kvx_qnl_destruct_Image(Image* img);

// Sets the image up as width x height of the format. With planes null it owns a block at the
// minimum pitches (kept when the total size is unchanged); otherwise it is external over the
// caller's planes (an ImagePlanes1/2/3 by the format's plane count).
KVX_API KvxResult kvx_qnl_Image_initWithPitch(Image* img, int32_t width, int32_t height,
                                              const void* planes, ImageFormat format);
// The same with minimum pitches. data is null (own block), the pixel pointer of a one-plane
// format, or an array of two or three plane pointers.
KVX_API KvxResult kvx_qnl_Image_init(Image* img, int32_t width, int32_t height, void* data,
                                     ImageFormat format);

// dst becomes an external view of the rectangle (x, y, w, h) of src, in src's format and
// pitches. dst must not be src, nor own the block src points into.
KVX_API KvxResult kvx_qnl_Image_initSubImage(Image* dst, const Image* src, int32_t x, int32_t y,
                                             int32_t w, int32_t h);
// Single-plane views of the luma, U, V or interleaved chroma plane; the rectangle is in luma
// pixels.
KVX_API KvxResult kvx_qnl_Image_initSubImageY(Image* dst, const Image* src, int32_t x, int32_t y,
                                              int32_t w, int32_t h);
KVX_API KvxResult kvx_qnl_Image_initSubImageU(Image* dst, const Image* src, int32_t x, int32_t y,
                                              int32_t w, int32_t h);
KVX_API KvxResult kvx_qnl_Image_initSubImageV(Image* dst, const Image* src, int32_t x, int32_t y,
                                              int32_t w, int32_t h);
KVX_API KvxResult kvx_qnl_Image_initSubImageUV(Image* dst, const Image* src, int32_t x, int32_t y,
                                               int32_t w, int32_t h);

// Copies the pixels of src into dst; a dst that is not external is (re)allocated to src's size
// and format, an external one must already match them. Overlapping planes are copied as by
// memmove.
KVX_API KvxResult kvx_qnl_Image_copy(Image* dst, const Image* src);
// Copies rect of src to (dstX, dstY) of dst; both must have the same format.
KVX_API KvxResult kvx_qnl_Image_partialCopy(Image* dst, const Image* src, int32_t dstX,
                                            int32_t dstY, const Rectangle* rect);

// ---- inside the library -----------------------------------------------------------------------

// Whether a plane of `other` lies in the block `owner` owns: re-initialising `owner` to another
// size would free memory that `other` still reads.
bool kvx_qnl_Image_pointsIntoBlockOf(const Image* owner, const Image* other);

// Whether a byte of a pixel of any plane of a (from the first byte of its first row to the last
// pixel byte of its last row, at the image's pitch) lies in the same span of any plane of b.
// Images of unknown formats or without pixels overlap nothing.
bool kvx_image_planesOverlap(const Image* a, const Image* b);

#endif
