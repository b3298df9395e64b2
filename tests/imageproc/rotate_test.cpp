// Rotation by orientation code: the composition table against the pixel maps, every code and
// pixel size against the map itself (every destination pixel written once), the tiles (NEON
// against scalar), the planar formats, the refusals, and OpenCV's flips and quarter turns.
#include "imageproc/rotate.h"

#include "imgops_fixture.h"

#if defined(KVX_TEST_HAVE_OPENCV)
#include <opencv2/core.hpp>
#endif

namespace {

using imgops_test::PlaneImage;
using imgops_test::Proc;

// Checks image rotation by orientation codes 1 to 8 against mapOf, a plain per-pixel formula that
// serves as the truth for the file. The composition table and the tile functions are checked on
// their own first. Whole images then go through kvx_qnl_ImageProc2_rotateImageEx into a prefilled
// destination, and checkPlane compares each plane pixel by pixel. Codes 5 to 8 exchange width and
// height, so those tests allocate the destination with its sides swapped. The rest covers refused
// calls, which must leave the destination bytes alone, and a comparison with OpenCV where it is
// available.
struct Pt {
  int64_t x, y;
};
// Where code c sends (x, y) of a W x H image.
Pt mapOf(int c, Pt p, int64_t W, int64_t H) {
  // W and H are the sides before the turn; codes 5 to 8 return a point in an H x W image. With W =
  // 5 and H = 3, code 6 sends the top right pixel (4, 0) to (0, 5 - 1 - 4) = (0, 0), a
  // counter-clockwise quarter turn, and code 8 sends the bottom left pixel (0, 2) to (3 - 1 - 2,
  // 0) = (0, 0), a clockwise one.
  switch (c) {
    case 1: return {p.x, p.y};
    case 2: return {W - 1 - p.x, p.y};
    case 3: return {W - 1 - p.x, H - 1 - p.y};
    case 4: return {p.x, H - 1 - p.y};
    case 5: return {p.y, p.x};
    case 6: return {p.y, W - 1 - p.x};
    case 7: return {H - 1 - p.y, W - 1 - p.x};
    default: return {H - 1 - p.y, p.x};
  }
}

TEST(RotateCompose, UndoesTheSourceThenAppliesTheWanted) {
  // The sides differ so that a composition mixing up width and height gives wrong coordinates; on
  // a square image it could pass.
  const int64_t W = 5, H = 3;
  for (int a = 1; a <= 8; ++a)
    for (int b = 1; b <= 8; ++b) {
      // The first argument is the wanted orientation, the second the one the source already has.
      // For (6, 8) the answer is 3: code 8 gives (H-1-y, x), and a half turn of that H x W image
      // gives (y, W-1-x), which is code 6.
      int c = kvx_rotate_compose(a, b);
      // An image in orientation b holds b(upright); applying c must give a(upright).
      int64_t bw = b >= 5 ? H : W, bh = b >= 5 ? W : H;
      for (int64_t y = 0; y < H; ++y)
        for (int64_t x = 0; x < W; ++x) {
          Pt inB = mapOf(b, {x, y}, W, H), want = mapOf(a, {x, y}, W, H);
          // The second map works on the image as stored in orientation b, so it takes the swapped
          // sides bw and bh, not W and H.
          Pt got = mapOf(c, inB, bw, bh);
          ASSERT_TRUE(got.x == want.x && got.y == want.y) << a << "," << b << " -> " << c;
        }
    }
  // Codes outside 1 to 8, on either side, compose to 0, which is itself no valid code and so can't
  // be mistaken for a result.
  for (auto bad : {std::make_pair(0, 1), std::make_pair(9, 1), std::make_pair(1, 0), std::make_pair(-1, 3)})
    EXPECT_EQ(kvx_rotate_compose(bad.first, bad.second), 0);
}

TEST(RotateTiles, NeonTilesEqualScalarTiles) {
  std::mt19937 rng(2);
  for (int s = 1; s <= 4; ++s) {
    // Both tables are chosen by pixel size in bytes and indexed by code - 1. Only the entries of
    // the turning codes 5 to 8 are called here.
    const RotateTileFunc *n = rotateTileFuncs(s), *r = rotateTileFuncsScalar(s);
    // The two pitches differ from each other and exceed the 64-pixel row, so a tile that uses one
    // pitch for both sides, or assumes packed rows, shows up. For 1-byte pixels they are 77 and
    // 71.
    const int32_t sp = 64 * s + 13, dp = 64 * s + 7;
    std::vector<uint8_t> src(sp * 64);
    for (auto& b : src) b = uint8_t(rng());
    for (int c = 5; c <= 8; ++c) {
      // Both buffers start at zero and are compared whole, gaps between rows included, so a stray
      // write by just one of the two versions also fails.
      std::vector<uint8_t> a(dp * 64, 0), b(dp * 64, 0);
      n[c - 1](a.data(), dp, src.data(), sp);
      r[c - 1](b.data(), dp, src.data(), sp);
      ASSERT_EQ(a, b) << "pixel size " << s << " code " << c;
    }
  }
}

// A pixel of s bytes at (x, y) of plane k.
std::vector<uint8_t> pixel(const PlaneImage& im, int k, int64_t x, int64_t y, int s) {
  // The pitch counts bytes while x counts pixels, so only x is scaled by s.
  auto p = im.planes[k]->begin() + y * im.pitch[k] + x * s;
  return std::vector<uint8_t>(p, p + s);
}

// Checks plane k of dst against src under code c: every destination pixel holds the source
// pixel the map names, and (with the destination prefilled) none is left unwritten.
void checkPlane(const PlaneImage& dst, const PlaneImage& src, int k, int c, int64_t W, int64_t H, int s) {
  // W and H are the source plane's sides, in pixels of s bytes. The walk goes over the source, and
  // because the map is one to one it still visits each destination pixel exactly once.
  for (int64_t y = 0; y < H; ++y)
    for (int64_t x = 0; x < W; ++x) {
      Pt d = mapOf(c, {x, y}, W, H);
      // A failed ASSERT leaves only this helper: the calling test records the failure and goes on
      // with its next case.
      ASSERT_EQ(pixel(dst, k, d.x, d.y, s), pixel(src, k, x, y, s))
          << "code " << c << " plane " << k << " (" << x << "," << y << ") of " << W << "x" << H;
    }
}

struct FormatCase {
  // The byte count must match the format, since checkPlane uses it both as the step between pixels
  // and as the number of bytes compared.
  ImageFormat f;
  int bytes;
};
const FormatCase kPacked[] = {{KVX_QNL_FORMAT_UINT8, 1},  {KVX_QNL_FORMAT_UINT16, 2},
                              {KVX_QNL_FORMAT_RGB565, 2}, {KVX_QNL_FORMAT_UINT88, 2},
                              {KVX_QNL_FORMAT_RGB888, 3}, {KVX_QNL_FORMAT_HSV, 3},
                              {KVX_QNL_FORMAT_BGRA8888, 4}, {KVX_QNL_FORMAT_INT32, 4},
                              {KVX_QNL_FORMAT_FLOAT, 4}};

struct Size2 {
  int32_t w, h;
};
#if defined(__arm__)
// The sizes sit around the 64-pixel tile: 64 x 64 is one full tile, 65 x 1 has one pixel over, and
// 130 x 70 leaves 2 columns and 6 rows beyond full tiles.
const Size2 kSizes[] = {{1, 1}, {7, 5}, {64, 64}, {65, 1}, {130, 70}};
#else
// Adds a side one short of a tile (63), a one-pixel-wide column longer than a tile, and 129 x 200,
// which leaves 1 column and 8 rows over.
const Size2 kSizes[] = {{1, 1}, {7, 5}, {63, 64}, {64, 64}, {65, 1}, {1, 65}, {130, 70}, {129, 200}};
#endif

TEST(RotateImage, EveryCodeAndPixelSizeFollowsTheMap) {
  for (int32_t workers : {0, 3}) {
    Proc p(1u << 20, workers);
    for (const FormatCase& fc : kPacked)
      for (const Size2& sz : kSizes)
        for (int c = 1; c <= 8; ++c) {
          bool turned = c >= 5;
          PlaneImage src(p.env(), sz.w, sz.h, fc.f),
              dst(p.env(), turned ? sz.h : sz.w, turned ? sz.w : sz.h, fc.f);
          src.randomize(sz.w * 8 + c);
          // 0xC3 and 0x3C differ in every bit, so a source byte can equal at most one of them. A
          // destination byte that is never written must therefore fail one of the two checks.
          dst.fill(0xC3);
          ASSERT_EQ(kvx_qnl_ImageProc2_rotateImageEx(&p.ip, &dst.img, &src.img, c, 1), KVX_QNL_OK);
          checkPlane(dst, src, 0, c, sz.w, sz.h, fc.bytes);
          dst.fill(0x3C);  // written again over other bytes: every pixel is written
          ASSERT_EQ(kvx_qnl_ImageProc2_rotateImageEx(&p.ip, &dst.img, &src.img, c, 1), KVX_QNL_OK);
          checkPlane(dst, src, 0, c, sz.w, sz.h, fc.bytes);
        }
    EXPECT_EQ(p.used(), 0u);
  }
}

// Each plane is turned whole: a 4:2:0 chroma plane of an odd-sized image has its last column
// and row written too (they once kept their old bytes, with success).
TEST(RotateImage, PlanarFormatsTurnEachPlaneWholeOrCeilHalf) {
  Proc p(1u << 20, 2);
  for (ImageFormat f : {KVX_QNL_FORMAT_YUV420_PLANAR, KVX_QNL_FORMAT_YUV420_SEMIPLANAR,
                        KVX_QNL_FORMAT_YVU420_SEMIPLANAR, KVX_QNL_FORMAT_YUV444_PLANAR})
    for (const Size2& sz : {Size2{1, 1}, Size2{67, 33}, Size2{130, 129}, Size2{2, 1}, Size2{5, 7}})
      for (int c = 1; c <= 8; ++c) {
        bool turned = c >= 5;
        PlaneImage src(p.env(), sz.w, sz.h, f), dst(p.env(), turned ? sz.h : sz.w, turned ? sz.w : sz.h, f);
        // The argument changes with the code and the format, so neighbouring cases don't share one
        // source pattern.
        src.randomize(c + f);
        dst.fill(0x11);
        ASSERT_EQ(kvx_qnl_ImageProc2_rotateImageEx(&p.ip, &dst.img, &src.img, c, 1), KVX_QNL_OK);
        checkPlane(dst, src, 0, c, sz.w, sz.h, 1);
        bool full = f == KVX_QNL_FORMAT_YUV444_PLANAR, planar = f != KVX_QNL_FORMAT_YUV420_SEMIPLANAR &&
                                                                f != KVX_QNL_FORMAT_YVU420_SEMIPLANAR;
        // Chroma sides round up: a 67 x 33 image has 34 x 17 chroma samples. Rounding down would
        // give 33 x 16 and leave the last column and row unchecked.
        int64_t cw = full ? sz.w : (sz.w + 1) / 2, ch = full ? sz.h : (sz.h + 1) / 2;
        // Planar formats have two more planes of single bytes. Semiplanar ones have one more,
        // whose two-byte pairs move as one pixel and so keep their inner order.
        for (int k = 1; k < (planar ? 3 : 2); ++k) checkPlane(dst, src, k, c, cw, ch, planar ? 1 : 2);
      }
}

TEST(RotateImage, ComposedCodesAndTheirSizes) {
  Proc p;
  PlaneImage src(p.env(), 9, 4, KVX_QNL_FORMAT_UINT8), same(p.env(), 9, 4, KVX_QNL_FORMAT_UINT8),
      turned(p.env(), 4, 9, KVX_QNL_FORMAT_UINT8);
  src.randomize(5);
  // (1, 6) undoes a quarter turn counter-clockwise: code 8.
  ASSERT_EQ(kvx_qnl_ImageProc2_rotateImageEx(&p.ip, &turned.img, &src.img, 1, 6), KVX_QNL_OK);
  checkPlane(turned, src, 0, 8, 9, 4, 1);
  // Wanted 6 from a source in 8 composes to the half turn 3. Both codes turn the image, so the
  // sides stay 9 x 4.
  ASSERT_EQ(kvx_qnl_ImageProc2_rotateImageEx(&p.ip, &same.img, &src.img, 6, 8), KVX_QNL_OK);
  checkPlane(same, src, 0, 3, 9, 4, 1);
  // Equal codes compose to 1, a plain copy, whatever turn the code itself stands for.
  ASSERT_EQ(kvx_qnl_ImageProc2_rotateImageEx(&p.ip, &same.img, &src.img, 6, 6), KVX_QNL_OK);
  EXPECT_EQ(same.extent(0), src.extent(0));
  // The size test follows the composed code: (6, 6) is a copy and needs 9 x 4, while (1, 6) below
  // is a quarter turn and needs 4 x 9.
  EXPECT_EQ(kvx_qnl_ImageProc2_rotateImageEx(&p.ip, &turned.img, &src.img, 6, 6), KVX_QNL_ERROR_UNSUPPORTED);
  EXPECT_EQ(kvx_qnl_ImageProc2_rotateImageEx(&p.ip, &same.img, &src.img, 1, 6), KVX_QNL_ERROR_UNSUPPORTED);
  // 65 x 1 under code 6: 1 wide, 65 high, row 0 holds source pixel 64.
  PlaneImage line(p.env(), 65, 1, KVX_QNL_FORMAT_UINT8), col(p.env(), 1, 65, KVX_QNL_FORMAT_UINT8);
  line.randomize(8);
  ASSERT_EQ(kvx_qnl_ImageProc2_rotateImageEx(&p.ip, &col.img, &line.img, 6, 1), KVX_QNL_OK);
  EXPECT_EQ(col.plane(0)[0], line.plane(0)[64]);
}

TEST(RotateImage, RefusalsWriteNothing) {
  Proc p;
  PlaneImage src(p.env(), 8, 6, KVX_QNL_FORMAT_UINT8), dst(p.env(), 8, 6, KVX_QNL_FORMAT_UINT8),
      other(p.env(), 8, 6, KVX_QNL_FORMAT_UINT88);
  dst.fill(0x77);
  EXPECT_EQ(kvx_qnl_ImageProc2_rotateImageEx(&p.ip, &dst.img, &src.img, 9, 1), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_ImageProc2_rotateImageEx(&p.ip, &dst.img, &src.img, 1, 0), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_ImageProc2_rotateImageEx(&p.ip, &dst.img, &src.img, -2, 1), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_ImageProc2_rotateImageEx(nullptr, &dst.img, &src.img, 1, 1), KVX_QNL_ERROR_ARGUMENT);
  // Source and destination formats must match, as no conversion is done, and the next call shows
  // that rotating an image onto itself is refused even for a half turn that keeps the size.
  EXPECT_EQ(kvx_qnl_ImageProc2_rotateImageEx(&p.ip, &other.img, &src.img, 1, 1), KVX_QNL_ERROR_UNSUPPORTED);
  EXPECT_EQ(kvx_qnl_ImageProc2_rotateImageEx(&p.ip, &src.img, &src.img, 3, 1), KVX_QNL_ERROR_UNSUPPORTED);
  for (ImageFormat f : {KVX_QNL_FORMAT_YUV422_PLANAR, KVX_QNL_FORMAT_YUV422_SEMIPLANAR,
                        KVX_QNL_FORMAT_YVU422_SEMIPLANAR, KVX_QNL_FORMAT_UINT1616, KVX_QNL_FORMAT_NONE}) {
    PlaneImage a(p.env(), 8, 6, f), b(p.env(), 8, 6, f);
    EXPECT_EQ(kvx_qnl_ImageProc2_rotateImageEx(&p.ip, &b.img, &a.img, 1, 1), KVX_QNL_ERROR_UNSUPPORTED) << f;
  }
  // A chroma plane shared between destination and source.
  PlaneImage a(p.env(), 8, 6, KVX_QNL_FORMAT_YUV420_PLANAR), b(p.env(), 8, 6, KVX_QNL_FORMAT_YUV420_PLANAR);
  // Only plane 2 is shared, so looking for overlap in plane 0 alone would let this call through.
  b.img.p2 = a.img.p2;
  EXPECT_EQ(kvx_qnl_ImageProc2_rotateImageEx(&p.ip, &b.img, &a.img, 2, 1), KVX_QNL_ERROR_UNSUPPORTED);
  // A missing plane pointer, a pitch below 1.
  Image hole = dst.img;
  // The pointer is cleared in a copy of the descriptor, so dst keeps its own pointer for the check
  // of its bytes below.
  hole.p0 = nullptr;
  EXPECT_EQ(kvx_qnl_ImageProc2_rotateImageEx(&p.ip, &hole, &src.img, 2, 1), KVX_QNL_ERROR_ARGUMENT);
  PlaneImage s16(p.env(), 8, 6, KVX_QNL_FORMAT_UINT16), d16(p.env(), 8, 6, KVX_QNL_FORMAT_UINT16);
  d16.img.pitch0 = 0;
  EXPECT_EQ(kvx_qnl_ImageProc2_rotateImageEx(&p.ip, &d16.img, &s16.img, 2, 1), KVX_QNL_ERROR_ARGUMENT);
  for (uint8_t v : dst.extent(0)) ASSERT_EQ(v, 0x77);
  // A pitch below the bytes of a row, in any plane of either image: rows would overlap.
  struct Short {
    ImageFormat f;
    int plane;
    bool inDst;
  };
  for (const Short& c : {Short{KVX_QNL_FORMAT_UINT8, 0, true}, Short{KVX_QNL_FORMAT_RGB888, 0, false},
                         Short{KVX_QNL_FORMAT_INT32, 0, true}, Short{KVX_QNL_FORMAT_YUV420_PLANAR, 2, true},
                         Short{KVX_QNL_FORMAT_YUV420_SEMIPLANAR, 1, false},
                         Short{KVX_QNL_FORMAT_YUV444_PLANAR, 1, true}}) {
    // Sides are already swapped for code 5, which leaves the pitch as the only reason to refuse.
    PlaneImage s(p.env(), 9, 7, c.f), d(p.env(), 7, 9, c.f);
    d.fill(0x55);
    Image& shortened = c.inDst ? d.img : s.img;
    int32_t& pitch = c.plane == 0 ? shortened.pitch0 : c.plane == 1 ? shortened.pitch1 : shortened.pitch2;
    // One byte less is too short only because the fixture's rows are packed. A 9-pixel RGB888 row
    // needs 27 bytes and gets 26; with padding the call would be valid.
    pitch -= 1;
    EXPECT_EQ(kvx_qnl_ImageProc2_rotateImageEx(&p.ip, &d.img, &s.img, 5, 1), KVX_QNL_ERROR_ARGUMENT)
        << c.f << " plane " << c.plane;
    // All planes are checked, not just the short one: a fault in plane 2 must be found before
    // plane 0 is written.
    for (int k = 0; k < d.n; ++k)
      for (uint8_t v : d.extent(k)) ASSERT_EQ(v, 0x55) << c.f;
  }
  EXPECT_EQ(p.used(), 0u);
}

#if defined(KVX_TEST_HAVE_OPENCV)

TEST(RotateOpenCv, FlipsTransposesAndQuarterTurns) {
  Proc p(1u << 20, 2);
  const int32_t W = 150, H = 97;
  PlaneImage src(p.env(), W, H, KVX_QNL_FORMAT_RGB888);
  src.randomize(12);
  // The matrix wraps the source bytes without copying and, with no step given, takes rows as
  // packed at 3 * W bytes. src must outlive it.
  cv::Mat m(H, W, CV_8UC3, src.plane(0).data());
  for (int c = 2; c <= 8; ++c) {
    cv::Mat ref;
    switch (c) {
      case 2: cv::flip(m, ref, 1); break;
      case 3: cv::rotate(m, ref, cv::ROTATE_180); break;
      case 4: cv::flip(m, ref, 0); break;
      case 5: cv::transpose(m, ref); break;
      case 6: cv::rotate(m, ref, cv::ROTATE_90_COUNTERCLOCKWISE); break;
      // No single OpenCV call gives code 7: the transpose sends (x, y) to (y, x), and the half
      // turn then gives (H-1-y, W-1-x).
      case 7: cv::transpose(m, ref); cv::rotate(ref, ref, cv::ROTATE_180); break;
      default: cv::rotate(m, ref, cv::ROTATE_90_CLOCKWISE); break;
    }
    // The destination takes its size from OpenCV's result, so the exchange of sides is checked
    // independently too: 97 x 150 from code 5 on.
    PlaneImage dst(p.env(), ref.cols, ref.rows, KVX_QNL_FORMAT_RGB888);
    ASSERT_EQ(kvx_qnl_ImageProc2_rotateImageEx(&p.ip, &dst.img, &src.img, c, 1), KVX_QNL_OK);
    // The comparison reads ref as one run of total() * 3 bytes, which holds only when its rows
    // have no gaps.
    ASSERT_TRUE(ref.isContinuous());
    EXPECT_EQ(dst.extent(0), std::vector<uint8_t>(ref.data, ref.data + ref.total() * 3)) << c;
  }
}

#endif

}  // namespace
