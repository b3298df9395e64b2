#include "image/convdispatch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <utility>
#include <vector>

#include "image/bayer.h"
#include "image/conv8888.h"
#include "image/conv_images.h"
#include "image/convrgb.h"
#include "image/convutil.h"
#include "image/imageformat.h"
#include "image/rgb2yuv.h"
#include "image/yuv10b.h"
#include "image/yuv420rgb.h"
#include "image/yuv422src.h"

namespace {

using PlainFn = KvxResult (*)(Image*, const Image*);
using RectFn = KvxResult (*)(Image*, const Image*, Rectangle*);

// A dispatcher and the destination codes of its family.
struct Dispatcher {
  const char* name;
  PlainFn plain;
  RectFn withRect;  // null: no rectangle form
  uint32_t lo, hi;
};

enum D {
  kUint8888, kRgb565, kRgb888, kYuv422I, kYuv422P, kYuv422S, kYuv420P, kYuv420S, kYvu422S,
  kYvu420S, kPacked10, kYuv10b, kYvu10b, kUint8, kUint16, kRgb161616, kDispatcherCount
};

const Dispatcher kDispatchers[kDispatcherCount] = {
    {"Uint8888", kvx_qnl_Image_conv_toUint8888, kvx_qnl_Image_conv_toUint8888_withRect, 4, 15},
    {"Rgb565", kvx_qnl_Image_conv_toRgb565, kvx_qnl_Image_conv_toRgb565_withRect, 1, 1},
    {"Rgb888", kvx_qnl_Image_conv_toRgb888, kvx_qnl_Image_conv_toRgb888_withRect, 2, 2},
    {"Yuv422Interleaved", kvx_qnl_Image_conv_toYuv422Interleaved,
     kvx_qnl_Image_conv_toYuv422Interleaved_withRect, 16, 23},
    {"Yuv422Planar", kvx_qnl_Image_conv_toYuv422Planar, kvx_qnl_Image_conv_toYuv422Planar_withRect,
     24, 24},
    {"Yuv422Semiplanar", kvx_qnl_Image_conv_toYuv422Semiplanar,
     kvx_qnl_Image_conv_toYuv422Semiplanar_withRect, 25, 25},
    {"Yuv420Planar", kvx_qnl_Image_conv_toYuv420Planar, kvx_qnl_Image_conv_toYuv420Planar_withRect,
     26, 26},
    {"Yuv420Semiplanar", kvx_qnl_Image_conv_toYuv420Semiplanar,
     kvx_qnl_Image_conv_toYuv420Semiplanar_withRect, 27, 27},
    {"Yvu422Semiplanar", kvx_qnl_Image_conv_toYvu422Semiplanar,
     kvx_qnl_Image_conv_toYvu422Semiplanar_withRect, 28, 28},
    {"Yvu420Semiplanar", kvx_qnl_Image_conv_toYvu420Semiplanar,
     kvx_qnl_Image_conv_toYvu420Semiplanar_withRect, 29, 29},
    {"Yuv10bPacked420Semiplanar", kvx_qnl_Image_conv_toYuv10bPacked420Semiplanar, nullptr, 39, 39},
    {"Yuv10b420Semiplanar", kvx_qnl_Image_conv_toYuv10b420Semiplanar, nullptr, 37, 37},
    {"Yvu10b420Semiplanar", kvx_qnl_Image_conv_toYvu10b420Semiplanar, nullptr, 38, 38},
    {"Uint8", kvx_qnl_Image_conv_toUint8, nullptr, 60, 60},
    {"Uint16", kvx_qnl_Image_conv_toUint16, nullptr, 64, 64},
    {"Rgb161616", kvx_qnl_Image_conv_toRgb161616, nullptr, 65, 65},
};

// The direct call a route must make, with the rectangle the dispatcher hands on.
using Direct = std::function<KvxResult(Image*, const Image*, Rectangle*)>;
Direct plain(PlainFn f) {
  return [f](Image* d, const Image* s, Rectangle*) { return f(d, s); };
}
Direct rect(RectFn f) { return f; }
Direct constRect(KvxResult (*f)(Image*, const Image*, const Rectangle*)) {
  return [f](Image* d, const Image* s, Rectangle* r) { return f(d, s, r); };
}
Direct wholeOnly(KvxResult (*f)(Image*, const Image*, const Rectangle*)) {
  return [f](Image* d, const Image* s, Rectangle*) { return f(d, s, nullptr); };
}

// Sources first to last into destinations dstLo to dstHi of a dispatcher.
struct RouteCase {
  D dispatcher;
  uint32_t srcFirst, srcLast;
  Direct direct;
};

std::vector<RouteCase> routeCases() {
  return {
      {kUint8888, 1, 1, plain(kvx_qnl_ImageRgb565_toUint8888)},
      {kUint8888, 2, 2, constRect(kvx_qnl_ImageRgb888_toUint8888_withRect)},
      {kUint8888, 16, 23, plain(kvx_qnl_ImageYuv422Interleaved_toUint8888)},
      {kUint8888, 24, 24, plain(kvx_qnl_ImageYuv422Planar_toUint8888)},
      {kUint8888, 25, 25, plain(kvx_qnl_ImageYuv422Semiplanar_toUint8888)},
      {kUint8888, 26, 26, plain(kvx_qnl_ImageYuv420Planar_toUint8888)},
      {kUint8888, 27, 27, plain(kvx_qnl_ImageYuv420Semiplanar_toUint8888)},
      {kUint8888, 28, 28, plain(kvx_qnl_ImageYvu422Semiplanar_toUint8888)},
      {kUint8888, 29, 29, plain(kvx_qnl_ImageYvu420Semiplanar_toUint8888)},
      {kRgb565, 2, 2, constRect(kvx_qnl_ImageRgb888_toRgb565_withRect)},
      {kRgb565, 4, 15, plain(kvx_qnl_ImageUint8888_toRgb565)},
      {kRgb888, 4, 15, plain(kvx_qnl_ImageUint8888_toRgb888)},
      {kRgb888, 1, 1, plain(kvx_qnl_ImageRgb565_toRgb888)},
      {kRgb888, 16, 23, plain(kvx_qnl_ImageYuv422Interleaved_toRgb888)},
      {kRgb888, 24, 24, plain(kvx_qnl_ImageYuv422Planar_toRgb888)},
      {kRgb888, 25, 25, plain(kvx_qnl_ImageYuv422Semiplanar_toRgb888)},
      {kRgb888, 26, 26, rect(kvx_qnl_ImageYuv420Planar_toRgb888_withRect)},
      {kRgb888, 27, 27, rect(kvx_qnl_ImageYuv420Semiplanar_toRgb888_withRect)},
      {kRgb888, 28, 28, plain(kvx_qnl_ImageYvu422Semiplanar_toRgb888)},
      {kRgb888, 29, 29, rect(kvx_qnl_ImageYvu420Semiplanar_toRgb888_withRect)},
      {kRgb888, 30, 30, plain(kvx_qnl_ImageYuv444Interleaved_toRgb888)},
      {kRgb888, 40, 43, plain(kvx_qnl_ImageBayer8_toRgb888)},
      {kRgb888, 56, 59, plain(kvx_qnl_ImageBayer16_toRgb888)},
      {kRgb888, 65, 65, plain(kvx_qnl_ImageRgb161616_toRgb888)},
      {kYuv422I, 1, 1, wholeOnly(kvx_qnl_ImageRgb565_toYuv422Interleaved)},
      {kYuv422I, 2, 2, constRect(kvx_qnl_ImageRgb888_toYuv422Interleaved_withRect)},
      {kYuv422I, 4, 15, wholeOnly(kvx_qnl_ImageUint8888_toYuv422Interleaved)},
      {kYuv422I, 27, 27, plain(kvx_qnl_ImageYuv420Semiplanar_toYuv422Interleaved)},
      {kYuv422P, 2, 2, rect(kvx_qnl_ImageRgb888_toYuv422Planar_withRect)},
      {kYuv422P, 4, 15, plain(kvx_qnl_ImageUint8888_toYuv422Planar)},
      {kYuv422S, 2, 2, rect(kvx_qnl_ImageRgb888_toYuv422Semiplanar_withRect)},
      {kYuv422S, 4, 15, plain(kvx_qnl_ImageUint8888_toYuv422Semiplanar)},
      {kYuv420P, 2, 2, rect(kvx_qnl_ImageRgb888_toYuv420Planar_withRect)},
      {kYuv420P, 4, 15, plain(kvx_qnl_ImageUint8888_toYuv420Planar)},
      {kYuv420S, 2, 2, rect(kvx_qnl_ImageRgb888_toYuv420Semiplanar_withRect)},
      {kYuv420S, 4, 15, plain(kvx_qnl_ImageUint8888_toYuv420Semiplanar)},
      {kYuv420S, 16, 16, plain(kvx_qnl_ImageYuv422Interleaved_toYuv420Semiplanar)},
      {kYuv420S, 37, 37, plain(kvx_qnl_ImageYuv10b420Semiplanar_toYuv420Semiplanar)},
      {kYuv420S, 39, 39, plain(kvx_qnl_ImageYuv10bPacked420Semiplanar_toYuv420Semiplanar)},
      {kYvu422S, 2, 2, rect(kvx_qnl_ImageRgb888_toYvu422Semiplanar_withRect)},
      {kYvu422S, 4, 15, plain(kvx_qnl_ImageUint8888_toYvu422Semiplanar)},
      {kYvu420S, 2, 2, rect(kvx_qnl_ImageRgb888_toYvu420Semiplanar_withRect)},
      {kYvu420S, 4, 15, plain(kvx_qnl_ImageUint8888_toYvu420Semiplanar)},
      {kYvu420S, 38, 38, plain(kvx_qnl_ImageYuv10b420Semiplanar_toYuv420Semiplanar)},
      {kPacked10, 37, 37, plain(kvx_qnl_ImageYuv10b420Semiplanar_toYuv10bPacked420Semiplanar)},
      {kPacked10, 27, 27, plain(kvx_qnl_ImageYuv420Semiplanar_toYuv10bPacked420Semiplanar)},
      {kYuv10b, 39, 39, plain(kvx_qnl_ImageYuv10bPacked420Semiplanar_toYuv10b420Semiplanar)},
      {kYuv10b, 27, 27, plain(kvx_qnl_ImageYuv420Semiplanar_toYuv10b420Semiplanar)},
      {kYvu10b, 29, 29, plain(kvx_qnl_ImageYuv420Semiplanar_toYuv10b420Semiplanar)},
      {kUint8, 64, 64, plain(kvx_qnl_ImageUint16_toUint8)},
      {kUint16, 60, 60, plain(kvx_qnl_ImageUint8_toUint16)},
      {kRgb161616, 2, 2, plain(kvx_qnl_ImageRgb888_toRgb161616)},
  };
}

// The two 10-bit pairs whose chroma orders differ: converted with the pairs swapped.
const std::pair<D, uint32_t> kSwappedRoutes[] = {{kYuv420S, 38}, {kYvu420S, 37}};

// (dispatcher, source) pairs that reach a routine.
std::set<std::pair<int, uint32_t>> routedPairs() {
  std::set<std::pair<int, uint32_t>> routed;
  for (const RouteCase& c : routeCases())
    for (uint32_t s = c.srcFirst; s <= c.srcLast; ++s) routed.insert({c.dispatcher, s});
  for (const auto& p : kSwappedRoutes) routed.insert({p.first, p.second});
  return routed;
}

// A record of the given format with no planes: enough for every path that converts nothing,
// and any write through it would fault.
Image record(uint32_t fmt) {
  Image img{};
  img.width = 6;
  img.height = 4;
  img.format = fmt;
  img.external = 1;
  return img;
}

uint32_t expectedWithoutRoute(const Dispatcher& d, uint32_t dst, uint32_t src) {
  if (dst < d.lo || dst > d.hi) return KVX_QNL_ERROR_ARGUMENT;
  if (src == dst) return KVX_QNL_OK;
  return KVX_QNL_ERROR_UNSUPPORTED;
}

// Every destination and source code outside the routes: family mismatch and no route are
// decided on the formats alone, before any plane is touched (equal formats copy: below).
TEST(ConvDispatch, UnroutedPairsDecideOnFormatsAlone) {
  const auto routed = routedPairs();
  for (int k = 0; k < kDispatcherCount; ++k) {
    const Dispatcher& d = kDispatchers[k];
    for (uint32_t dst = 0; dst < KVX_QNL_FORMAT_COUNT; ++dst)
      for (uint32_t src = 0; src < KVX_QNL_FORMAT_COUNT; ++src) {
        const bool family = dst >= d.lo && dst <= d.hi;
        if (family && (src == dst || routed.count({k, src}))) continue;
        Image di = record(dst), si = record(src);
        const uint32_t want = expectedWithoutRoute(d, dst, src);
        EXPECT_EQ(d.plain(&di, &si), want) << d.name << " dst " << dst << " src " << src;
        if (d.withRect) {
          Rectangle r{1, 1, 3, 3};
          EXPECT_EQ(d.withRect(&di, &si, &r), want) << d.name << " dst " << dst << " src " << src;
          EXPECT_EQ(r.left, 1);
          EXPECT_EQ(r.right, 3);
        }
      }
  }
}

TEST(ConvDispatch, NamedCases) {
  struct Case {
    D d;
    uint32_t dst, src, want;
  };
  const Case cases[] = {
      {kRgb888, 2, 31, KVX_QNL_ERROR_UNSUPPORTED},     // YUV444_YVU: only YUV444_YUV is routed
      {kYuv420S, 27, 21, KVX_QNL_ERROR_UNSUPPORTED},   // UYVY: only YUYV is routed
      {kYuv422I, 1, 21, KVX_QNL_ERROR_ARGUMENT},       // RGB565 is no 4:2:2 order
      {kYuv422I, 1, 1, KVX_QNL_ERROR_ARGUMENT},        // ... not even from itself
      {kYuv422I, 21, 21, KVX_QNL_ERROR_ARGUMENT},      // equal orders copy: no planes to copy
      {kYuv422I, 21, 16, KVX_QNL_ERROR_UNSUPPORTED},   // another 4:2:2 order
      {kUint8888, 9, 4, KVX_QNL_ERROR_UNSUPPORTED},    // RGBA8888 from BGRA8888
      {kRgb888, 2, 3, KVX_QNL_ERROR_UNSUPPORTED},      // BGR888 is a source of none
      {kRgb565, 1, 3, KVX_QNL_ERROR_UNSUPPORTED},
      {kYvu10b, 38, 27, KVX_QNL_ERROR_UNSUPPORTED},    // into V-first 10-bit only from V-first
      {kPacked10, 39, 38, KVX_QNL_ERROR_UNSUPPORTED},  // packing keeps the U-first order only
  };
  for (const Case& c : cases) {
    Image di = record(c.dst), si = record(c.src);
    EXPECT_EQ(kDispatchers[c.d].plain(&di, &si), c.want)
        << kDispatchers[c.d].name << " dst " << c.dst << " src " << c.src;
  }
}

// A source of the destination's very format is copied into it, by both forms, for every code of
// every family; the rectangle form leaves the caller's rectangle as it was.
TEST(ConvDispatch, SameFormatCopiesTheImage) {
  for (const Dispatcher& d : kDispatchers)
    for (uint32_t f = d.lo; f <= d.hi; ++f)
      for (int form = 0; form < (d.withRect ? 2 : 1); ++form) {
        SCOPED_TRACE(testing::Message() << d.name << " " << f << (form ? " rect" : ""));
        ConvImages imgs;
        Image* src = imgs.make(7, 5, f);
        Image* dst = imgs.make(7, 5, f);
        Image* want = imgs.make(7, 5, f);
        std::memcpy(want->p0, dst->p0, ConvImages::bytes(dst).size());
        ASSERT_EQ(kvx_qnl_Image_copy(want, src), KVX_QNL_OK);
        ASSERT_NE(ConvImages::bytes(dst), ConvImages::bytes(want));
        Rectangle r{1, 1, 5, 4};
        ASSERT_EQ(form ? d.withRect(dst, src, &r) : d.plain(dst, src), KVX_QNL_OK);
        EXPECT_EQ(ConvImages::bytes(dst), ConvImages::bytes(want));
        EXPECT_EQ(r.left, 1);
        EXPECT_EQ(r.right, 5);
      }
}

// What no routine can convert safely is refused before anything is written: a destination of
// another size than the source (64 x 64 from 640 x 480 once wrote past the destination's
// block), a missing plane in either image, a rectangle leaving the source. Only the demosaics,
// which re-initialise their destination to the source's size, take one of any size.
TEST(ConvDispatch, MismatchedSizesMissingPlanesAndOutsideRectanglesAreRefused) {
  struct Pair {
    D d;
    uint32_t dst, src;
    int32_t dw, dh, sw, sh;
  };
  for (const Pair& p : {Pair{kRgb888, 2, 27, 64, 64, 640, 480}, Pair{kYuv10b, 37, 27, 64, 64, 640, 480}}) {
    ConvImages imgs;
    Image* dst = imgs.make(p.dw, p.dh, p.dst);
    Image* src = imgs.make(p.sw, p.sh, p.src);
    ASSERT_TRUE(dst && src);
    const std::vector<uint8_t> before = ConvImages::bytes(dst);
    EXPECT_EQ(kDispatchers[p.d].plain(dst, src), KVX_QNL_ERROR_ARGUMENT) << p.dst;
    EXPECT_EQ(ConvImages::bytes(dst), before);
    EXPECT_EQ(kvx_qnl_Heap2_checks(&imgs.heap.env.heap), 1);
  }
  std::vector<Pair> pairs;
  for (const RouteCase& c : routeCases())
    for (uint32_t f : {kDispatchers[c.dispatcher].lo, kDispatchers[c.dispatcher].hi})
      pairs.push_back({c.dispatcher, f, c.srcLast, 6, 4, 8, 6});
  for (int k = 0; k < kDispatcherCount; ++k)  // the copies of equal formats
    pairs.push_back({D(k), kDispatchers[k].lo, kDispatchers[k].lo, 4, 6, 4, 4});
  for (const Pair& p : pairs) {
    const Dispatcher& d = kDispatchers[p.d];
    SCOPED_TRACE(testing::Message() << d.name << " dst " << p.dst << " src " << p.src);
    const bool demosaic = p.d == kRgb888 && p.src >= 40 && p.src <= 59;
    ConvImages imgs;
    Image* dst = imgs.make(p.dw, p.dh, p.dst);
    Image* src = imgs.make(p.sw, p.sh, p.src);
    Image* same = imgs.make(p.sw, p.sh, p.dst);
    ASSERT_TRUE(dst && src && same);
    const Image dstWas = *dst;
    const std::vector<uint8_t> before = ConvImages::bytes(dst), sameBefore = ConvImages::bytes(same);
    const KvxResult sized = d.plain(dst, src);
    if (demosaic) {
      EXPECT_EQ(sized, KVX_QNL_OK);
      EXPECT_EQ(dst->width, p.sw);
      continue;
    }
    EXPECT_EQ(sized, KVX_QNL_ERROR_ARGUMENT);
    EXPECT_EQ(std::memcmp(dst, &dstWas, sizeof(Image)), 0);
    EXPECT_EQ(ConvImages::bytes(dst), before);
    // Each plane of either image missing in turn, the sizes equal.
    for (int which = 0; which < 2; ++which) {
      Image* img = which ? src : same;
      for (int k = 0; k < kvx_qnl_ImageFormat_getPlaneCount(img->format); ++k) {
        Image gap = *img;
        (k == 0 ? gap.p0 : k == 1 ? gap.p1 : gap.p2) = nullptr;
        EXPECT_EQ(which ? d.plain(same, &gap) : d.plain(&gap, src), KVX_QNL_ERROR_ARGUMENT)
            << (which ? "source" : "destination") << " plane " << k;
      }
    }
    if (d.withRect) {
      for (Rectangle r : {Rectangle{-2, 0, 4, 4}, Rectangle{0, -1, 4, 4}, Rectangle{0, 0, p.sw + 1, 4},
                          Rectangle{0, 0, 4, p.sh + 2}}) {
        const Rectangle given = r;
        EXPECT_EQ(d.withRect(same, src, &r), KVX_QNL_ERROR_ARGUMENT) << r.left << "," << r.right;
        EXPECT_EQ(std::memcmp(&r, &given, sizeof(r)), 0);
      }
    }
    EXPECT_EQ(ConvImages::bytes(same), sameBefore);
  }
}

// The destination codes a route case is checked with: all of a range family's codes.
std::vector<uint32_t> destinations(const Dispatcher& d) {
  std::vector<uint32_t> out;
  for (uint32_t f = d.lo; f <= d.hi; ++f) out.push_back(f);
  return out;
}

// Runs the dispatcher form and the direct routine on two equal destinations from one source and
// expects the same result, the same bytes and the same rectangle afterwards.
void expectSameAsDirect(const char* what, const std::function<KvxResult(Image*, Rectangle*)>& disp,
                        const Direct& direct, Image* a, Image* b, const Image* src,
                        const Rectangle* given, const Rectangle* handedOn) {
  std::memcpy(b->p0, a->p0, ConvImages::bytes(a).size());
  Rectangle ra{}, rb{};
  if (given) ra = *given;
  if (handedOn) rb = *handedOn;
  const KvxResult got = disp(a, given ? &ra : nullptr);
  const KvxResult want = direct(b, src, handedOn ? &rb : nullptr);
  EXPECT_EQ(got, KVX_QNL_OK) << what;
  EXPECT_EQ(got, want) << what;
  EXPECT_EQ(ConvImages::bytes(a), ConvImages::bytes(b)) << what;
  if (given && handedOn) {
    EXPECT_EQ(ra.left, rb.left) << what;
    EXPECT_EQ(ra.top, rb.top) << what;
    EXPECT_EQ(ra.right, rb.right) << what;
    EXPECT_EQ(ra.bottom, rb.bottom) << what;
  }
}

// Every route reaches its routine with the rectangle the form promises: the plain form the whole
// source, the rectangle form the caller's (null included) unchanged.
TEST(ConvDispatch, EveryRouteReachesItsRoutine) {
  const int32_t w = 7, h = 5;
  const Rectangle caller{1, 1, 6, 4};
  const Rectangle all{0, 0, w, h};
  for (const RouteCase& c : routeCases()) {
    const Dispatcher& d = kDispatchers[c.dispatcher];
    for (uint32_t dstFmt : destinations(d))
      for (uint32_t srcFmt = c.srcFirst; srcFmt <= c.srcLast; ++srcFmt) {
        ConvImages imgs;
        Image* src = imgs.make(w, h, srcFmt);
        Image* a = imgs.make(w, h, dstFmt);
        Image* b = imgs.make(w, h, dstFmt);
        ASSERT_TRUE(src && a && b) << d.name << " " << dstFmt << " " << srcFmt;
        std::string what = std::string(d.name) + " dst " + std::to_string(dstFmt) + " src " +
                           std::to_string(srcFmt);
        expectSameAsDirect((what + " plain").c_str(),
                           [&](Image* dst, Rectangle*) { return d.plain(dst, src); }, c.direct, a,
                           b, src, nullptr, &all);
        if (!d.withRect) continue;
        auto withRect = [&](Image* dst, Rectangle* r) { return d.withRect(dst, src, r); };
        expectSameAsDirect((what + " rect").c_str(), withRect, c.direct, a, b, src, &caller,
                           &caller);
        expectSameAsDirect((what + " null rect").c_str(), withRect, c.direct, a, b, src, nullptr,
                           nullptr);
      }
  }
}

// 10-bit sources into the 8-bit layout of the other chroma order: luma as the repack gives it,
// each chroma pair in the destination's order.
TEST(ConvDispatch, TenBitIntoOtherChromaOrderSwapsPairs) {
  for (const auto& route : kSwappedRoutes) {
    const Dispatcher& d = kDispatchers[route.first];
    for (int32_t w : {1, 5, 6})
      for (int32_t h : {1, 3, 4}) {
        ConvImages imgs;
        Image* src = imgs.make(w, h, route.second);
        const int32_t total = kvx_qnl_Image_getSize(w, h, route.second, 0);
        for (int32_t i = 0; i + 1 < total; i += 2)
          kvx_qnl_conv_store16(src->p0 + i, imgs.rng() & 0x3FF);
        Image* got = imgs.make(w, h, d.lo);
        Image* same = imgs.make(w, h, d.lo);  // the repack, which keeps the stored order
        const std::vector<uint8_t> before = ConvImages::bytes(got);
        std::memcpy(same->p0, got->p0, before.size());
        for (int form = 0; form < 2; ++form) {
          std::memcpy(got->p0, before.data(), before.size());
          Rectangle r{0, 0, w, h};
          ASSERT_EQ(form == 0 ? d.plain(got, src) : d.withRect(got, src, &r), KVX_QNL_OK);
          ASSERT_EQ(kvx_qnl_ImageYuv10b420Semiplanar_toYuv420Semiplanar(same, src), KVX_QNL_OK);
          for (int32_t y = 0; y < h; ++y)
            EXPECT_EQ(0, std::memcmp(at(got, 0, y, 0), at(same, 0, y, 0), (size_t)w));
          for (int32_t r2 = 0; r2 < (h + 1) / 2; ++r2)
            for (int32_t i = 0; i < (w + 1) / 2; ++i) {
              EXPECT_EQ(*at(got, 1, r2, 2 * i), *at(same, 1, r2, 2 * i + 1));
              EXPECT_EQ(*at(got, 1, r2, 2 * i + 1), *at(same, 1, r2, 2 * i));
            }
          // Nothing else changes: what the repack leaves alone stays as it was.
          std::vector<uint8_t> g = ConvImages::bytes(got), s = ConvImages::bytes(same);
          for (int32_t r2 = 0; r2 < (h + 1) / 2; ++r2)
            for (int32_t i = 0; i < 2 * ((w + 1) / 2); ++i) {
              const size_t off = (size_t)(at(got, 1, r2, i) - got->p0);
              g[off] = s[off] = 0;
            }
          EXPECT_EQ(g, s) << w << "x" << h;
          std::memcpy(same->p0, before.data(), before.size());
        }
      }
  }
}

// A known pair: V-first 10-bit (V 400, U 100) gives U 25, V 100 in YUV420_SEMIPLANAR, and the
// U-first source keeps its order into the U-first layout.
TEST(ConvDispatch, TenBitChromaLandsInDestinationOrder) {
  ConvImages imgs;
  Image* vu = imgs.make(2, 2, KVX_QNL_FORMAT_YVU10B420_SEMIPLANAR);
  Image* uv = imgs.make(2, 2, KVX_QNL_FORMAT_YUV10B420_SEMIPLANAR);
  for (Image* s : {vu, uv})
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 2; ++x) kvx_qnl_conv_store16(at(s, 0, y, 2 * x), 512);
  kvx_qnl_conv_store16(at(vu, 1, 0, 0), 400);
  kvx_qnl_conv_store16(at(vu, 1, 0, 2), 100);
  kvx_qnl_conv_store16(at(uv, 1, 0, 0), 100);
  kvx_qnl_conv_store16(at(uv, 1, 0, 2), 400);
  struct Case {
    PlainFn conv;
    Image* src;
    uint32_t dst;
    uint8_t first, second;
  };
  const Case cases[] = {
      {kvx_qnl_Image_conv_toYuv420Semiplanar, vu, KVX_QNL_FORMAT_YUV420_SEMIPLANAR, 25, 100},
      {kvx_qnl_Image_conv_toYuv420Semiplanar, uv, KVX_QNL_FORMAT_YUV420_SEMIPLANAR, 25, 100},
      {kvx_qnl_Image_conv_toYvu420Semiplanar, vu, KVX_QNL_FORMAT_YVU420_SEMIPLANAR, 100, 25},
      {kvx_qnl_Image_conv_toYvu420Semiplanar, uv, KVX_QNL_FORMAT_YVU420_SEMIPLANAR, 100, 25},
  };
  for (const Case& c : cases) {
    Image* dst = imgs.make(2, 2, c.dst);
    ASSERT_EQ(c.conv(dst, c.src), KVX_QNL_OK);
    EXPECT_EQ(*at(dst, 0, 1, 1), 128);
    EXPECT_EQ(*at(dst, 1, 0, 0), c.first) << c.src->format << " into " << c.dst;
    EXPECT_EQ(*at(dst, 1, 0, 1), c.second) << c.src->format << " into " << c.dst;
  }
}

}  // namespace
