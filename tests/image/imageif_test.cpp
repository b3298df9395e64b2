/*
 * Checks the interface through which a caller hands its own pixel planes to the library: records
 * of size and plane pointers are wrapped in an Image, read back, and tested for sufficient
 * pitches. ImageDataEx brings its pitches along, while ImageData has none and gets the smallest
 * the format allows. Wrapping takes nothing from the heap, so tests that only wrap use an Image
 * without an Env; those that measure heap use or copy pixels build an Env over a local buffer and
 * destroy the images before it. Display modes and sizes looked up by format name are tested on
 * plain values.
 */
#include "image/imageif.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <vector>

namespace {

TEST(ImageIf, PublicRecordsWordCounts) {
#if defined(__arm__)
  // Two sizes and three pointers make five 4-byte words; the Ex record adds three pitches for
  // eight. With 8-byte pointers neither count holds, hence the skip in other builds.
  EXPECT_EQ(sizeof(ImageData), 20u);
  EXPECT_EQ(sizeof(ImageDataEx), 32u);
#else
  GTEST_SKIP() << "word counts hold for the 32-bit build";
#endif
}

TEST(ImageIf, DisplayModes) {
  struct Case { int32_t w, h, mode; };
  // The mode depends on the pixel count, not the shape: 1920 x 1080 is 2073600 pixels and gives 8,
  // one column less gives 9. Counts above 33177600 give 24 and counts below 12288 give 23. Signs
  // have to be checked before multiplying, since -7680 x -4320 has the same product as mode 0 but
  // must give 23.
  const Case cases[] = {
      {7680, 4320, 0},   {7680, 4322, 24}, {4000, 3000, 1},  {1920, 1080, 8},
      {1919, 1080, 9},   {640, 480, 18},   {100, 100, 23},   {0, 0, 23},
      {128, 96, 22},     {127, 96, 23},    {320, 240, 19},   {3840, 2160, 3},
      // Products beyond 32 bits once wrapped to small or negative counts.
      {65536, 65536, 24}, {100000, 50000, 24}, {INT_MAX, INT_MAX, 24},
      {-1, 100, 23},     {-7680, -4320, 23},
  };
  for (const Case& c : cases)
    EXPECT_EQ(kvx_qnl_IF_getDisplayMode(c.w, c.h), c.mode) << c.w << "x" << c.h;
  // Every class boundary maps back to its own class.
  for (int32_t m = 1; m <= 22; ++m) {
    // With height 1 the width is the pixel count itself. The count at a boundary belongs to class
    // m and one pixel less to the next class, where 23 follows 22 as the class below the smallest
    // size.
    EXPECT_EQ(kvx_qnl_IF_getDisplayMode(kvx_qnl_IF_getPixelSize(m), 1), m) << m;
    EXPECT_EQ(kvx_qnl_IF_getDisplayMode(kvx_qnl_IF_getPixelSize(m) - 1, 1), m == 22 ? 23 : m + 1);
  }
}

TEST(ImageIf, PixelSizes) {
  EXPECT_EQ(kvx_qnl_IF_getPixelSize(0), 33177600);
  EXPECT_EQ(kvx_qnl_IF_getPixelSize(8), 2073600);
  EXPECT_EQ(kvx_qnl_IF_getPixelSize(22), 12288);
  // Modes 23 and 24 are open-ended, so they have no pixel size and give 0 like numbers outside the
  // range.
  for (int32_t m : {23, 24, -1, INT_MIN, INT_MAX}) EXPECT_EQ(kvx_qnl_IF_getPixelSize(m), 0) << m;
}

TEST(ImageIf, SizesAndLinesByName) {
  EXPECT_EQ(kvx_qnl_IF_getImageSize(640, 480, "YUV420_SEMIPLANAR"), 640 * 720);
  EXPECT_EQ(kvx_qnl_IF_getImageSizeY(640, 480, "YUV420_SEMIPLANAR"), 640 * 480);
  EXPECT_EQ(kvx_qnl_IF_getImageSizeUV(640, 480, "YUV420_SEMIPLANAR"), 640 * 240);
  // Chroma of a 5 x 5 image is rounded up to 3 x 3.
  EXPECT_EQ(kvx_qnl_IF_getImageSizeU(5, 5, "YUV420_PLANAR"), 9);
  EXPECT_EQ(kvx_qnl_IF_getImageSizeV(5, 5, "YUV420_PLANAR"), 9);
  // The format has two planes, so the third is empty even though its chroma plane holds V samples
  // as well.
  EXPECT_EQ(kvx_qnl_IF_getImageSizeV(5, 5, "YUV420_SEMIPLANAR"), 0);
  EXPECT_EQ(kvx_qnl_IF_getImageSize(6, 4, "YUV422_PLANAR"), 48);
  EXPECT_EQ(kvx_qnl_IF_getImageLinesUV(480, "YUV420_SEMIPLANAR"), 240);
  // The line queries take no width; 5 rows become 6 here, stay 5 for 4:2:2 chroma, and become 8
  // where heights are rounded to multiples of 4.
  EXPECT_EQ(kvx_qnl_IF_getImageLines(5, "YUV420_PLANAR"), 6);
  EXPECT_EQ(kvx_qnl_IF_getImageLinesY(5, "YUV420_PLANAR"), 6);
  EXPECT_EQ(kvx_qnl_IF_getImageLinesU(5, "YUV420_PLANAR"), 3);
  EXPECT_EQ(kvx_qnl_IF_getImageLinesV(5, "YUV422_PLANAR"), 5);
  EXPECT_EQ(kvx_qnl_IF_getImageLines(5, "YUV9_44_UV"), 8);
  // The cast gives the list a single element type; a bare nullptr beside string literals would not
  // compile.
  for (const char* bad : {"yuv420_semiplanar", "", "NV21", static_cast<const char*>(nullptr)}) {
    EXPECT_EQ(kvx_qnl_IF_getImageSize(640, 480, bad), 0);
    EXPECT_EQ(kvx_qnl_IF_getImageLines(480, bad), 0);
  }
  EXPECT_EQ(kvx_qnl_IF_getImageSize(-640, 480, "YUV420_SEMIPLANAR"), 0);
  // Luma alone would be 2^32 bytes, so the size is refused with 0 instead of wrapping.
  EXPECT_EQ(kvx_qnl_IF_getImageSize(65536, 65536, "YUV420_SEMIPLANAR"), 0);
}

struct IfTest : ::testing::Test {
  // No Env is needed because these tests only wrap memory they own. The same img is wrapped again
  // and again within a test without being destroyed in between, so each wrap has to overwrite what
  // the last one left.
  IfTest() { kvx_qnl_construct_Image(&img, nullptr); }
  Image img;
};

TEST_F(IfTest, InitImageExWrapsWithTheCallersPitches) {
  std::vector<uint8_t> y(1024 * 480), uv(1024 * 240);
  // Format 27 has two planes, so the third pointer, 1, and the third pitch, 77, are junk that must
  // not reach the Image: p2 has to be null and pitch2 0. The pitch of 1024 is larger than the 640
  // needed and must be kept as given.
  ImageDataEx d = {640, 480, y.data(), uv.data(), reinterpret_cast<void*>(1), 1024, 1024, 77};
  ASSERT_EQ(kvx_qnl_IF_initImageEx(&img, &d, 27), KVX_QNL_OK);
  EXPECT_EQ(img.external, 1);
  EXPECT_EQ(img.width, 640);
  EXPECT_EQ(img.height, 480);
  EXPECT_EQ(img.format, 27u);
  EXPECT_EQ(img.p0, y.data());
  EXPECT_EQ(img.p1, uv.data());
  EXPECT_EQ(img.p2, nullptr);
  EXPECT_EQ(img.pitch0, 1024);
  EXPECT_EQ(img.pitch1, 1024);
  EXPECT_EQ(img.pitch2, 0);
  // Every plane count: planar, two-plane (10-bit, packed, 4:4 subsampled included), one plane.
  struct Case { uint32_t fmt; int planes; };
  // Plane counts go down from 3 to 1 over the list, so a pointer or pitch left over from an
  // earlier wrap would show up in a later case.
  for (Case c : {Case{24, 3}, Case{26, 3}, Case{36, 3}, Case{25, 2}, Case{29, 2}, Case{37, 2},
                 Case{38, 2}, Case{39, 2}, Case{70, 2}, Case{71, 2}, Case{60, 1}, Case{16, 1},
                 Case{48, 1}}) {
    // Single bytes are enough because only their addresses are compared.
    uint8_t a, b, e;
    ImageDataEx x = {12, 8, &a, &b, &e, 100, 50, 25};
    ASSERT_EQ(kvx_qnl_IF_initImageEx(&img, &x, c.fmt), KVX_QNL_OK) << c.fmt;
    EXPECT_EQ(img.p0, &a);
    EXPECT_EQ(img.p1, c.planes >= 2 ? &b : nullptr) << c.fmt;
    EXPECT_EQ(img.p2, c.planes >= 3 ? &e : nullptr) << c.fmt;
    EXPECT_EQ(img.pitch1, c.planes >= 2 ? 50 : 0) << c.fmt;
    EXPECT_EQ(img.pitch2, c.planes >= 3 ? 25 : 0) << c.fmt;
  }
  EXPECT_EQ(kvx_qnl_IF_initImageEx(&img, nullptr, 27), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_IF_initImageEx(nullptr, &d, 27), KVX_QNL_ERROR_ARGUMENT);
  // 72 is the first code past the last format; here it counts as a bad argument.
  EXPECT_EQ(kvx_qnl_IF_initImageEx(&img, &d, 72), KVX_QNL_ERROR_ARGUMENT);
  // The record was accepted above, so the negative width is the only reason for the error.
  d.width = -1;
  EXPECT_EQ(kvx_qnl_IF_initImageEx(&img, &d, 27), KVX_QNL_ERROR_ARGUMENT);
}

TEST_F(IfTest, InitImageWrapsAtMinimumPitches) {
  // The pitches expected here are the minimum for 7 pixels: code 26 has 4 pairs, so 8 and 4 bytes;
  // code 39 has 2 groups of six at 8 bytes, so 16 for both planes; code 70 has 2 groups of four,
  // so 8 and 4.
  struct Case { uint32_t fmt; int planes; int32_t pitch0, pitch1, pitch2; };
  // 7 x 4 images.
  const Case cases[] = {{26, 3, 8, 4, 4}, {24, 3, 8, 4, 4}, {36, 3, 7, 7, 7},  {27, 2, 8, 8, 0},
                        {37, 2, 16, 16, 0}, {39, 2, 16, 16, 0}, {70, 2, 8, 4, 0}, {60, 1, 7, 0, 0},
                        {4, 1, 28, 0, 0}};
  for (const Case& c : cases) {
    uint8_t a, b, e;
    ImageData d = {7, 4, &a, &b, &e};
    ASSERT_EQ(kvx_qnl_IF_initImage(&img, &d, c.fmt), KVX_QNL_OK) << c.fmt;
    EXPECT_EQ(img.external, 1);
    EXPECT_EQ(img.p0, &a);
    EXPECT_EQ(img.p1, c.planes >= 2 ? &b : nullptr) << c.fmt;
    EXPECT_EQ(img.p2, c.planes >= 3 ? &e : nullptr) << c.fmt;
    EXPECT_EQ(img.pitch0, c.pitch0) << c.fmt;
    EXPECT_EQ(img.pitch1, c.pitch1) << c.fmt;
    EXPECT_EQ(img.pitch2, c.pitch2) << c.fmt;
  }
  EXPECT_EQ(kvx_qnl_IF_initImage(&img, nullptr, 27), KVX_QNL_ERROR_ARGUMENT);
  ImageData d = {7, 4, nullptr, nullptr, nullptr};
  EXPECT_EQ(kvx_qnl_IF_initImage(nullptr, &d, 27), KVX_QNL_ERROR_ARGUMENT);
}

// Wrapping never allocates, even for a one-plane image without a pixel pointer.
TEST(ImageIfHeap, InitImageOfANullPlaneAllocatesNothing) {
  std::unique_ptr<uint8_t[]> buf(new uint8_t[4096]);
  Env env;
  ASSERT_EQ(kvx_qnl_construct_Env(&env, buf.get(), 4096), KVX_QNL_OK);
  Image img;
  kvx_qnl_construct_Image(&img, &env);
  ImageData d = {8, 8, nullptr, nullptr, nullptr};
  ASSERT_EQ(kvx_qnl_IF_initImage(&img, &d, 60), KVX_QNL_OK);
  EXPECT_EQ(img.external, 1);
  EXPECT_EQ(img.p0, nullptr);
  EXPECT_EQ(img.pitch0, 8);
  // An 8 x 8 image of one byte per pixel would need 64 bytes, which the buffer could supply, so an
  // allocation would show up in the used size.
  EXPECT_EQ(kvx_qnl_Heap2_getUsedSize(&env.heap), 0u);
  // Wraps the already wrapped image again, now with two null planes; that must not allocate
  // either.
  ASSERT_EQ(kvx_qnl_IF_initImage(&img, &d, 27), KVX_QNL_OK);
  EXPECT_EQ(kvx_qnl_Heap2_getUsedSize(&env.heap), 0u);
  // The image was constructed on env, so it goes first.
  EXPECT_EQ(kvx_qnl_destruct_Image(&img), KVX_QNL_OK);
  EXPECT_EQ(kvx_qnl_destruct_Env(&env), KVX_QNL_OK);
}

TEST_F(IfTest, InitImageDataFillsThePlanesOfTheFormat) {
  uint8_t a, b, e;
  // A marker value that is only compared. Pointers of planes the format lacks must keep it, unlike
  // in initImageEx, which sets them to null.
  void* const kept = reinterpret_cast<void*>(0x1234);
  struct Case { uint32_t fmt; int planes; };
  for (Case c : {Case{24, 3}, Case{26, 3}, Case{36, 3}, Case{25, 2}, Case{27, 2}, Case{28, 2},
                 Case{29, 2}, Case{37, 2}, Case{38, 2}, Case{39, 2}, Case{70, 2}, Case{71, 2},
                 Case{60, 1}, Case{2, 1}}) {
    // A pitch of 20 is less than the 30 bytes that 10 pixels of format 2 take, yet the wrap
    // succeeds: initImageEx does not check pitches against the format, isAvailableImageEx does.
    ImageDataEx x = {10, 6, &a, &b, &e, 20, 20, 20};
    ASSERT_EQ(kvx_qnl_IF_initImageEx(&img, &x, c.fmt), KVX_QNL_OK);
    ImageData d = {0, 0, kept, kept, kept};
    // ImageData has no pitch fields, so the pitches of the Image are not carried over.
    ASSERT_EQ(kvx_qnl_IF_initImageData(&d, &img), KVX_QNL_OK);
    EXPECT_EQ(d.width, 10);
    EXPECT_EQ(d.height, 6);
    EXPECT_EQ(d.p0, &a);
    EXPECT_EQ(d.p1, c.planes >= 2 ? static_cast<void*>(&b) : kept) << c.fmt;
    EXPECT_EQ(d.p2, c.planes >= 3 ? static_cast<void*>(&e) : kept) << c.fmt;
  }
  ImageData d;
  EXPECT_EQ(kvx_qnl_IF_initImageData(nullptr, &img), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_IF_initImageData(&d, nullptr), KVX_QNL_ERROR_ARGUMENT);
}

TEST(ImageIf, AvailabilityChecksEveryPlane) {
  EXPECT_EQ(kvx_qnl_IF_isAvailableImage(), 1);
  uint8_t a, b, e;
  // Each pitch is compared with the minimum for its plane. In code 26 a width of 641 makes 321
  // pairs, so luma needs 642 and each chroma plane 321; in code 16 the same pairs need 1284 bytes,
  // so 1283 fails.
  struct Case { int32_t w; uint32_t fmt; int32_t p0, p1, p2; bool null1; int want; };
  const Case cases[] = {
      {641, 26, 641, 321, 321, false, 0},  // the minimum luma pitch is 642
      {641, 26, 642, 321, 321, false, 1},
      {641, 26, 642, 320, 321, false, 0},
      {641, 26, 642, 321, 320, false, 0},
      {640, 26, 640, 320, 320, false, 1},
      {640, 26, 639, 320, 320, false, 0},  // even widths are checked too
      {640, 27, 640, 639, 0, false, 0},
      {640, 27, 640, 640, 0, false, 1},
      {640, 27, 640, 640, 0, true, 0},     // no chroma plane
      {640, 37, 1280, 1280, 0, false, 1},
      {640, 37, 1280, 1279, 0, false, 0},
      {7, 39, 16, 16, 0, false, 1},
      {7, 39, 16, 15, 0, false, 0},
      {640, 60, 640, 0, 0, true, 1},       // one plane: the others are not looked at
      {640, 60, -640, 0, 0, false, 0},     // signed comparison
      {640, 16, 1280, 0, 0, false, 1},
      {641, 16, 1283, 0, 0, false, 0},
      {640, 72, 10000, 10000, 10000, false, 0},
      {-2, 60, 100, 0, 0, false, 0},
  };
  for (const Case& c : cases) {
    // Only the second pointer varies; the first and third are valid in each case, which leaves the
    // pitches, width or format as the other reasons for a 0.
    ImageDataEx d = {c.w, 4, &a, c.null1 ? nullptr : &b, &e, c.p0, c.p1, c.p2};
    EXPECT_EQ(kvx_qnl_IF_isAvailableImageEx(&d, c.fmt), c.want)
        << c.w << " " << c.fmt << " " << c.p0 << "/" << c.p1 << "/" << c.p2;
  }
  // Width and pitches are fine for format 60, so the null first plane alone decides.
  ImageDataEx noLuma = {640, 4, nullptr, &b, &e, 640, 640, 640};
  EXPECT_EQ(kvx_qnl_IF_isAvailableImageEx(&noLuma, 60), 0);
  EXPECT_EQ(kvx_qnl_IF_isAvailableImageEx(nullptr, 60), 0);
}

// A caller's frame in planes of exactly the minimum size, copied through Image both ways.
TEST(ImageIfHeap, CallerFramesOfExactSize) {
  std::unique_ptr<uint8_t[]> buf(new uint8_t[1 << 16]);
  Env env;
  ASSERT_EQ(kvx_qnl_construct_Env(&env, buf.get(), 1 << 16), KVX_QNL_OK);
  for (uint32_t fmt : {24u, 26u, 27u, 29u, 36u, 37u, 39u, 70u, 60u, 16u, 48u}) {
    // 1 is less than a full group in the grouped formats, 6 fills the widest group exactly, and 13
    // leaves one pixel over for groups of 2, 4 and 6. The height of 5 is likewise no multiple of 2
    // or 4.
    for (int32_t w : {1, 6, 13}) {
      const int32_t h = 5;
      int n = kvx_qnl_ImageFormat_getPlaneCount(fmt);
      std::vector<uint8_t> in[3], out[3];
      ImageDataEx din = {w, h, nullptr, nullptr, nullptr, 0, 0, 0};
      ImageDataEx dout = din;
      // Arrays of field addresses let the loop fill the records by plane index; planes the format
      // lacks keep null and 0.
      void** pin[3] = {&din.p0, &din.p1, &din.p2};
      void** pout[3] = {&dout.p0, &dout.p1, &dout.p2};
      int32_t* tin[3] = {&din.pitch0, &din.pitch1, &din.pitch2};
      int32_t* tout[3] = {&dout.pitch0, &dout.pitch1, &dout.pitch2};
      for (int k = 0; k < n; ++k) {
        // Query 2 + 3k is the byte size of plane k and query 4 + 3k, used below, its pitch.
        int32_t bytes = kvx_qnl_Image_getSize(w, h, fmt, 2 + 3 * k);
        in[k].resize(bytes);
        out[k].assign(bytes, 0);
        // Since 13 is odd, the pattern repeats only after 256 bytes, and adding k makes the planes
        // differ, so shifted or swapped data is noticed.
        for (int32_t i = 0; i < bytes; ++i) in[k][i] = static_cast<uint8_t>(i * 13 + k);
        *pin[k] = in[k].data();
        *pout[k] = out[k].data();
        *tin[k] = *tout[k] = kvx_qnl_Image_getSize(w, h, fmt, 4 + 3 * k);
      }
      ASSERT_EQ(kvx_qnl_IF_isAvailableImageEx(&din, fmt), 1);
      Image src, tmp, dst;
      kvx_qnl_construct_Image(&src, &env);
      kvx_qnl_construct_Image(&tmp, &env);
      kvx_qnl_construct_Image(&dst, &env);
      ASSERT_EQ(kvx_qnl_IF_initImageEx(&src, &din, fmt), KVX_QNL_OK);
      ASSERT_EQ(kvx_qnl_IF_initImageEx(&dst, &dout, fmt), KVX_QNL_OK);
      // tmp is only constructed, so this copy has to give it size, format and storage. The next
      // one must write into the caller's planes that dst wraps, because out is what gets compared.
      ASSERT_EQ(kvx_qnl_Image_copy(&tmp, &src), KVX_QNL_OK) << fmt << " " << w;
      ASSERT_EQ(kvx_qnl_Image_copy(&dst, &tmp), KVX_QNL_OK) << fmt << " " << w;
      // The pixel extent arrives; alignment padding is not copied.
      const ImageFormatLayout* l = kvx_qnl_ImageFormat_getLayout(fmt);
      for (int k = 0; k < n; ++k) {
        const ImagePlaneLayout& p = l->plane[k];
        // Counts the rows that hold pixels, not the aligned ones: for 5 rows and a shift of 2 it
        // is (4 >> 2) + 1 = 2. A row is likewise measured in started groups of this plane, which
        // can be shorter than the pitch.
        int32_t rows = ((h - 1) >> p.rowShift) + 1, row = (w + p.pixelsPerGroup - 1) /
                                                          p.pixelsPerGroup * p.bytesPerGroup;
        int32_t pitch = *tin[k];
        for (size_t i = 0; i < out[k].size(); ++i) {
          bool inside = static_cast<int32_t>(i / pitch) < rows &&
                        static_cast<int32_t>(i % pitch) < row;
          // Bytes outside the extent must still be the 0 that out was filled with, so a copy that
          // moved whole pitches or aligned rows would fail.
          ASSERT_EQ(out[k][i], inside ? in[k][i] : 0) << fmt << " " << w << " plane " << k;
        }
      }
      // Released on each pass, so the storage behind tmp does not pile up in the one Env shared by
      // all formats and widths.
      ASSERT_EQ(kvx_qnl_destruct_Image(&tmp), KVX_QNL_OK);
      ASSERT_EQ(kvx_qnl_destruct_Image(&src), KVX_QNL_OK);
      ASSERT_EQ(kvx_qnl_destruct_Image(&dst), KVX_QNL_OK);
    }
  }
  EXPECT_EQ(kvx_qnl_destruct_Env(&env), KVX_QNL_OK);
}

}  // namespace
