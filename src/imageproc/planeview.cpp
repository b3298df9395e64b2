/*
 * Builds one-plane views over another image's memory and divides a plane's rows among work items.
 * A view stays valid only as long as the memory it points to.
 */
#include "imageproc/planeview.h"

KvxResult kvx_imgops_planeView(Image* view, uint8_t* p, int32_t pitch, int32_t w, int32_t h,
                               ImageFormat format) {
  ImagePlanes1 planes = {p, pitch};
  return kvx_qnl_Image_initWithPitch(view, w, h, &planes, format);
}

KvxResult kvx_imgops_chromaView(Image* view, const Image* img, ImgopsChroma which,
                                ImageFormat format) {
  uint8_t* p = which == kImgopsChromaV ? img->p2 : img->p1;
  int32_t pitch = which == kImgopsChromaV ? img->pitch2 : img->pitch1;
  // Width 5 gives 3 samples; widening first keeps the + 1 from overflowing at INT32_MAX.
  int32_t w = (int32_t)(((int64_t)img->width + 1) >> 1);
  int32_t h = (int32_t)(((int64_t)img->height + 1) >> 1);
  // An empty image may come without a chroma plane.
  if (w > 0 && h > 0 && (p == nullptr || pitch < 1)) return KVX_QNL_ERROR_ARGUMENT;
  return kvx_imgops_planeView(view, p, pitch, w, h, format);
}

bool kvx_imgops_planeUsable(const Image* img, int32_t bytes) {
  if (img->width <= 0 || img->height <= 0) return true;
  return img->p0 != nullptr && img->pitch0 >= (int64_t)img->width * bytes;
}

ImgopsRows kvx_imgops_floorRows(int32_t h, int32_t i, int32_t n) {
  if (n < 1) n = 1;
  // Ten rows over 4 items split as 2, 3, 2, 3; each item ends where the next begins, so no row is
  // skipped or done twice.
  int64_t a = (int64_t)h * i / n, b = (int64_t)h * (i + 1) / n;
  if (a < 0) a = 0;
  if (b > h) b = h;
  ImgopsRows r = {(int32_t)a, (int32_t)(b > a ? b : a)};
  return r;
}

ImgopsRows kvx_imgops_ceilRows(int32_t h, int32_t i, int32_t n) {
  if (n < 1) n = 1;
  // The same ten rows split as 3, 2, 3, 2 here.
  int64_t a = (n - 1 + (int64_t)h * i) / n, b = (n - 1 + (int64_t)h * (i + 1)) / n;
  if (a < 0) a = 0;
  if (a > h) a = h;
  if (b > h) b = h;
  ImgopsRows r = {(int32_t)a, (int32_t)(b > a ? b : a)};
  return r;
}
