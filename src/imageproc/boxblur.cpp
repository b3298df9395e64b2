/*
 * Blurs in two passes that each average along rows and write the result as columns, so the second
 * pass covers the image's columns and restores its orientation. The pair of formats selects a
 * table entry naming the temporary's format and both passes. twoPasses runs them for the first
 * plane and, where the entry asks for it, again for the chroma pairs, reusing the same temporary.
 */
#include "imageproc/boxblur.h"

#include "imageproc/planeview.h"
#include "imageproc/transpass.h"

namespace {

struct Road {
  uint32_t key;  // dst.format << 8 | src.format
  ImageFormat temp;
  TransMember first;
  TransMember second;
  bool chroma;  // the 4:2:0 chroma pairs follow the luma
};

const Road kRoads[] = {
    {0x0202, KVX_QNL_FORMAT_RGB161616, kTransRgb8to16, kTransRgb16to8, false},
    {0x1B1B, KVX_QNL_FORMAT_UINT16, kTrans8to16, kTrans16to8, true},
    {0x1D1D, KVX_QNL_FORMAT_UINT16, kTrans8to16, kTrans16to8, true},
    {0x3C1B, KVX_QNL_FORMAT_UINT16, kTrans8to16, kTrans16to8, false},
    {0x3C1D, KVX_QNL_FORMAT_UINT16, kTrans8to16, kTrans16to8, false},
    {0x3C3C, KVX_QNL_FORMAT_UINT16, kTrans8to16, kTrans16to8, false},
    {0x3D3D, KVX_QNL_FORMAT_INT32, kTrans32to32, kTrans32to32, false},
    {0x4040, KVX_QNL_FORMAT_UINT16, kTrans16to16, kTrans16to16, false},
    {0x4242, KVX_QNL_FORMAT_FLOAT, kTransFloat, kTransFloat, false},
};

KvxResult twoPasses(ImageProc2* obj, Image* out, const Image* in, Image* t, ImageFormat tFormat,
                    TransMember first, TransMember second, int32_t n) {
  // The 8-bit routine is tried first. Only its unsupported code falls through to the two passes;
  // its other results, errors included, are final.
  if ((first == kTrans8to16 && second == kTrans16to8) ||
      (first == kTransPair8to32 && second == kTrans32toPair8)) {
    KvxResult d = kvx_imgops_boxBlur8(obj, out, in, t, first, n);
    if (d != KVX_QNL_ERROR_UNSUPPORTED) return d;
  }
  // Sides are swapped because t holds the image transposed. The first pass has read all of in
  // before the second writes out, which lets both be the same image.
  KvxResult r = kvx_qnl_Image_init(t, in->height, in->width, nullptr, tFormat);
  if (r == KVX_QNL_OK) r = kvx_imgops_transposePass(obj, t, in, first, n, nullptr);
  if (r == KVX_QNL_OK) r = kvx_imgops_transposePass(obj, out, t, second, n, nullptr);
  return r;
}

}  // namespace

KVX_API KvxResult kvx_qnl_ImageProc2_boxBlur(ImageProc2* obj, Image* dst, const Image* src,
                                             int32_t n) {
  if (obj == nullptr || dst == nullptr || src == nullptr || dst->width < 1 || dst->height < 1)
    return KVX_QNL_ERROR_ARGUMENT;
  if (dst->width != src->width || dst->height != src->height) return KVX_QNL_ERROR_UNSUPPORTED;
  // An even box has no centre. A box below 1 or wider than the image has no meaning either:
  // a negative half width would sum backwards, and a huge one overflow the running sum.
  if ((n & 1) == 0 || n < 1 || n > dst->width || n > dst->height) return KVX_QNL_ERROR_ARGUMENT;
  uint32_t key = dst->format << 8 | src->format;
  const Road* road = nullptr;
  for (const Road& candidate : kRoads)
    if (candidate.key == key) road = &candidate;
  // A format above 0xFF would spill into the other byte of the key: dst 0x02 with src 0x0202 also
  // gives 0x0202.
  if (road == nullptr || dst->format > 0xFF || src->format > 0xFF) return KVX_QNL_ERROR_UNSUPPORTED;
  Image t;
  kvx_qnl_construct_Image(&t, obj->env);
  KvxResult r = twoPasses(obj, dst, src, &t, road->temp, road->first, road->second, n);
  if (r == KVX_QNL_OK && road->chroma) {
    Image dv, sv;
    kvx_qnl_construct_Image(&dv, obj->env);
    kvx_qnl_construct_Image(&sv, obj->env);
    // Each chroma byte pair is viewed as one UINT16 pixel. The box passed below stays odd: n of 1,
    // 3, 5 and 7 gives 1, 3, 3 and 5.
    r = kvx_imgops_chromaView(&dv, dst, kImgopsChromaUV, KVX_QNL_FORMAT_UINT16);
    if (r == KVX_QNL_OK) r = kvx_imgops_chromaView(&sv, src, kImgopsChromaUV, KVX_QNL_FORMAT_UINT16);
    // The chroma plane has half the samples each way: an odd box of about half the size.
    if (r == KVX_QNL_OK)
      r = twoPasses(obj, &dv, &sv, &t, KVX_QNL_FORMAT_INT32, kTransPair8to32, kTrans32toPair8,
                    ((n >> 1) + 1) | 1);
    r |= kvx_qnl_destruct_Image(&dv);
    r |= kvx_qnl_destruct_Image(&sv);
  }
  return r | kvx_qnl_destruct_Image(&t);
}
