// Rotation by orientation code: writes a source image into a destination of the same format,
// mirrored and turned by quarter turns as one of the eight TIFF/Exif orientation codes says.
// With x to the right and y down, W x H the source size, code c sends source pixel (x, y) to:
//   1 (x, y)   2 (W-1-x, y)   3 (W-1-x, H-1-y)   4 (x, H-1-y)            (W x H)
//   5 (y, x)   6 (y, W-1-x)   7 (H-1-y, W-1-x)   8 (H-1-y, x)            (H x W)
// Each plane is a kernel over bands of 64 source rows; the planes' kernels are queued together
// and waited for together. No heap memory is taken.
#ifndef KVX_QNL_IMAGEPROC_ROTATE_H
#define KVX_QNL_IMAGEPROC_ROTATE_H

#include <stdint.h>

#include "base/pel.h"
#include "base/result.h"
#include "image/image.h"
#include "imageproc/imageproc2.h"

// a: the orientation wanted in dst; b: the orientation src is in; both 1 to 8. dst must already
// describe its planes (size, format, pointers, pitches); only its pixels are written. Every
// plane is turned whole, the 4:2:0 chroma planes as ceil(width / 2) by ceil(height / 2)
// samples. KVX_QNL_ERROR_ARGUMENT, nothing written, for a plane of either image without a
// pointer or with a pitch below its row of pixels.
KVX_API KvxResult kvx_qnl_ImageProc2_rotateImageEx(ImageProc2* obj, Image* dst, const Image* src,
                                                   int32_t a, int32_t b);

// The code that undoes b and then applies a; 0 when either is outside 1 to 8.
int32_t kvx_rotate_compose(int32_t a, int32_t b);

// The argument record of one plane's kernel: views of the destination and source planes.
struct RotateKernelArgs {
  Image dst;
  Image src;
  int32_t code;
};

// Band functions by pixel size: source rows [64 begin, min(64 end, height)).
KVX_API uint32_t kvx_qnl_ImageProc2_rotateBandsUint8(RotateKernelArgs* args, int32_t begin,
                                                     int32_t end, PelContext* ctx);
KVX_API uint32_t kvx_qnl_ImageProc2_rotateBandsUint88(RotateKernelArgs* args, int32_t begin,
                                                      int32_t end, PelContext* ctx);
KVX_API uint32_t kvx_qnl_ImageProc2_rotateBandsUint888(RotateKernelArgs* args, int32_t begin,
                                                       int32_t end, PelContext* ctx);
KVX_API uint32_t kvx_qnl_ImageProc2_rotateBandsUint8888(RotateKernelArgs* args, int32_t begin,
                                                        int32_t end, PelContext* ctx);

// Moves a source rectangle of width x rows pixels to the destination rectangle at dst under
// one code; nothing for a width or row count below 1.
typedef void (*RotateRectFunc)(uint8_t* dst, int32_t dstPitch, const uint8_t* src,
                               int32_t srcPitch, int32_t width, int32_t rows);
// The same for exactly 64 x 64 pixels (codes 5 to 8 only).
typedef void (*RotateTileFunc)(uint8_t* dst, int32_t dstPitch, const uint8_t* src,
                               int32_t srcPitch);

// Tables of eight, indexed by code - 1, for pixels of 1 to 4 bytes. The tile tables have
// entries for codes 5 to 8 only; the scalar ones move a tile as one rectangle.
const RotateRectFunc* rotateRectFuncs(int32_t pixelBytes);
const RotateTileFunc* rotateTileFuncs(int32_t pixelBytes);
const RotateTileFunc* rotateTileFuncsScalar(int32_t pixelBytes);

#endif
