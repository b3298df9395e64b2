// The blurs, the averaging shrink and rotation on Pel workers: the bytes do not depend on the
// worker count, with or without work stealing, and in place where the operation allows it.
#include <functional>

#include "imageproc/avgshrink.h"
#include "imageproc/boxblur.h"
#include "imageproc/gauss7x7.h"
#include "imageproc/gaussblur.h"
#include "imageproc/rotate.h"
#include "imgops_fixture.h"

namespace {

using imgops_test::PlaneImage;
using imgops_test::Proc;

// The operation as a function of (obj, dst, src).
typedef std::function<KvxResult(ImageProc2*, Image*, const Image*)> Op;

// One operation with its image format and its source and destination sizes. Extra parameters such
// as sigma are fixed inside op, so run can call every case in the same way.
struct Case {
  const char* name;
  ImageFormat f;
  int32_t sw, sh, dw, dh;
  Op op;
};

// The blurs keep the size, the shrink reduces it, and the rotations swap width and height, so
// 200x131 becomes 131x200.
const Case kCases[] = {
    {"7x7 uint8", KVX_QNL_FORMAT_UINT8, 123, 77, 123, 77,
     [](ImageProc2* o, Image* d, const Image* s) { return kvx_qnl_ImageProc2_filterGaussianBlur7x7_uint8(o, d, s, 1.2); }},
    {"7x7 uint1616", KVX_QNL_FORMAT_UINT1616, 61, 90, 61, 90,
     [](ImageProc2* o, Image* d, const Image* s) { return kvx_qnl_ImageProc2_filterGaussianBlur7x7_uint1616(o, d, s, 0.8); }},
    {"gauss nv21", KVX_QNL_FORMAT_YVU420_SEMIPLANAR, 100, 66, 100, 66,
     [](ImageProc2* o, Image* d, const Image* s) { return kvx_qnl_ImageProc2_gaussBlur(o, d, s, 3.3); }},
    {"pgauss uint8", KVX_QNL_FORMAT_UINT8, 160, 120, 160, 120,
     [](ImageProc2* o, Image* d, const Image* s) { return kvx_qnl_ImageProc2_pgaussBlur(o, d, s, 9.0); }},
    {"box rgb", KVX_QNL_FORMAT_RGB888, 90, 50, 90, 50,
     [](ImageProc2* o, Image* d, const Image* s) { return kvx_qnl_ImageProc2_boxBlur(o, d, s, 7); }},
    {"shrink i420", KVX_QNL_FORMAT_YUV420_PLANAR, 301, 203, 97, 61,
     [](ImageProc2* o, Image* d, const Image* s) { return kvx_qnl_ImageProc2_averageShrink(o, d, s); }},
    {"rotate nv12 8", KVX_QNL_FORMAT_YUV420_SEMIPLANAR, 200, 131, 131, 200,
     [](ImageProc2* o, Image* d, const Image* s) { return kvx_qnl_ImageProc2_rotateImageEx(o, d, s, 8, 1); }},
    {"rotate bgra 7", KVX_QNL_FORMAT_BGRA8888, 129, 70, 70, 129,
     [](ImageProc2* o, Image* d, const Image* s) { return kvx_qnl_ImageProc2_rotateImageEx(o, d, s, 7, 1); }},
};

// workers 0: no Pel; -1: a Pel constructed but never started (its kernels run inline).
std::vector<std::vector<uint8_t>> run(const Case& c, int32_t workers, bool stealing) {
  // Proc is made without workers of its own, because run needs a rig it can leave unstarted or
  // start with stealing switched on.
  Proc p(16u << 20);
  std::unique_ptr<PelRig> rig;
  if (workers != 0) rig.reset(new PelRig);
  if (workers > 0) {
    PelOptions o;
    o.workers = workers;
    o.stealing = stealing;
    EXPECT_EQ(rig->init(o), KVX_QNL_OK);
  }
  if (rig) kvx_qnl_ImageProc2_setPel(&p.ip, rig->pel);
  PlaneImage s(p.env(), c.sw, c.sh, c.f), d(p.env(), c.dw, c.dh, c.f);
  // The seed depends only on the source size, so each run of a case filters the same input and the
  // outputs can be compared byte for byte.
  s.randomize(uint32_t(c.sw * c.sh));
  EXPECT_EQ(c.op(&p.ip, &d.img, &s.img), KVX_QNL_OK) << c.name;
  std::vector<std::vector<uint8_t>> out;
  // All planes are copied out, so a difference in chroma counts as much as one in luma.
  for (int k = 0; k < d.n; ++k) out.push_back(d.extent(k));
  EXPECT_EQ(p.used(), 0u) << c.name;
  return out;
}

TEST(ImgopsThreads, SameBytesOnAnyNumberOfWorkers) {
  for (const Case& c : kCases) {
    // The run without a Pel is the yardstick. Each case is then repeated on an idle Pel and on 2,
    // 4 and 7 workers with stealing off and on, eight runs in all; a result that depends on where
    // the work is split, or on which worker takes a piece, would differ.
    auto inline1 = run(c, 0, false);
    EXPECT_EQ(run(c, -1, false), inline1) << c.name << " on a Pel not started";
    for (int32_t workers : {2, 4, 7})
      for (bool stealing : {false, true})
        EXPECT_EQ(run(c, workers, stealing), inline1) << c.name << " on " << workers << " workers";
  }
}

TEST(ImgopsThreads, InPlaceBlursOnWorkers) {
  Proc p(16u << 20, 4);
  PlaneImage a(p.env(), 120, 95, KVX_QNL_FORMAT_UINT8), b(p.env(), 120, 95, KVX_QNL_FORMAT_UINT8);
  a.randomize(1);
  // One sigma for each road of gaussBlur: 1.1 goes through the 7x7 blur and 4.0 through the
  // transposing passes.
  for (double sigma : {1.1, 4.0}) {
    // The in-place call overwrites b, so it is loaded again from a, which is never written after
    // its random fill.
    std::memcpy(b.plane(0).data(), a.plane(0).data(), a.plane(0).size());
    PlaneImage sep(p.env(), 120, 95, KVX_QNL_FORMAT_UINT8);
    ASSERT_EQ(kvx_qnl_ImageProc2_gaussBlur(&p.ip, &sep.img, &a.img, sigma), KVX_QNL_OK);
    ASSERT_EQ(kvx_qnl_ImageProc2_gaussBlur(&p.ip, &b.img, &b.img, sigma), KVX_QNL_OK);
    EXPECT_EQ(b.extent(0), sep.extent(0)) << sigma;
  }
  // Here b still holds the result of the last Gaussian, so the box blur needs the original back
  // before its own in-place run.
  std::memcpy(b.plane(0).data(), a.plane(0).data(), a.plane(0).size());
  PlaneImage sep(p.env(), 120, 95, KVX_QNL_FORMAT_UINT8);
  ASSERT_EQ(kvx_qnl_ImageProc2_boxBlur(&p.ip, &sep.img, &a.img, 9), KVX_QNL_OK);
  ASSERT_EQ(kvx_qnl_ImageProc2_boxBlur(&p.ip, &b.img, &b.img, 9), KVX_QNL_OK);
  EXPECT_EQ(b.extent(0), sep.extent(0));
}

}  // namespace
