// Helpers shared by the filtering operations of ImageProc2: single-plane views over another
// image's memory, the split of rows among the items of a kernel, and the plane check every
// kernel relies on.
#ifndef KVX_QNL_IMAGEPROC_PLANEVIEW_H
#define KVX_QNL_IMAGEPROC_PLANEVIEW_H

#include <stdint.h>

#include "base/result.h"
#include "image/image.h"

// view becomes an external one-plane image of w x h in `format` over (p, pitch).
KvxResult kvx_imgops_planeView(Image* view, uint8_t* p, int32_t pitch, int32_t w, int32_t h,
                               ImageFormat format);

// Which chroma plane of a 4:2:0 image a view shows.
enum ImgopsChroma { kImgopsChromaU, kImgopsChromaV, kImgopsChromaUV };

// view becomes a view of a chroma plane of a 4:2:0 image, `format` elements of
// ceil(width / 2) x ceil(height / 2): the whole plane, so the last column and row of an
// odd-sized image are processed too.
KvxResult kvx_imgops_chromaView(Image* view, const Image* img, ImgopsChroma which,
                                ImageFormat format);

// Whether plane 0 of img can be walked with `bytes` per pixel: an empty image always; else a
// pixel pointer and rows at least a pixel row apart.
bool kvx_imgops_planeUsable(const Image* img, int32_t bytes);

// Rows [first, last) of item i of n for a plane of h rows, the floor split h i / n.
struct ImgopsRows {
  int32_t first;
  int32_t last;
};
ImgopsRows kvx_imgops_floorRows(int32_t h, int32_t i, int32_t n);
// The same with the ceiling split (n - 1 + h i) / n, clamped to [0, h].
ImgopsRows kvx_imgops_ceilRows(int32_t h, int32_t i, int32_t n);

// Row y of plane 0.
static inline uint8_t* kvx_imgops_row(const Image* img, int32_t y) {
  return img->p0 + (intptr_t)y * img->pitch0;
}

#endif
