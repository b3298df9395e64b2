/*
 * Checks conversions between 8-bit 4:2:0 images and two 10-bit layouts, one with a sample per
 * 16-bit container and one with three samples per 32-bit word, and from 8-bit 4:2:0 to interleaved
 * 4:2:2. The table-driven test builds its own expected image: it snapshots the destination, reads
 * the source through a separate reader, applies the route's arithmetic rule and compares whole
 * buffers, so a stray write fails as surely as a wrong sample. The other tests pin worked numbers,
 * partly filled words, oversized containers, fills, and access limits on exact-size buffers.
 */
#include "image/yuv10b.h"

#include <gtest/gtest.h>

#include <vector>

#include "image/conv_images.h"
#include "image/convutil.h"
#include "image/yuv422src.h"

namespace {

// Samples of a row by layout, read as the formats are described.
enum Layout { k8, k16, kPacked };
// i counts samples, not pixels, so U and V of a chroma pair have separate indices. In the packed
// layout sample 4 is in the word at byte 4 (4 / 3 = 1), shifted by 10 (4 % 3 = 1); the mask drops
// the neighbouring fields and the top two bits.
uint32_t sample(const Image* img, int k, int row, int i, Layout l) {
  const uint8_t* r = at(img, k, row, 0);
  if (l == k8) return r[i];
  if (l == k16) return kvx_qnl_conv_load16(r + 2 * i);
  return (kvx_qnl_conv_load32(r + 4 * (i / 3)) >> (10 * (i % 3))) & 0x3FF;
}
// Anything but 37, 38 and 39 counts as 8-bit, which holds for the other formats in kRoutes, 27 and
// 29.
Layout layoutOf(uint32_t fmt) { return fmt == 39 ? kPacked : (fmt == 37 || fmt == 38) ? k16 : k8; }

// Random 10-bit values (0..1023) in every container of a 37/38 image, with zero top bits.
void tenBit(Image* img, std::mt19937& rng) {
  // The size covers the chroma plane too, so one run from p0 fills both planes. The i + 1 bound
  // keeps the two-byte store inside an odd total.
  int32_t total = kvx_qnl_Image_getSize(img->width, img->height, img->format, 0);
  for (int32_t i = 0; i + 1 < total; i += 2) kvx_qnl_conv_store16(img->p0 + i, rng() & 0x3FF);
}

using Conv = KvxResult (*)(Image*, const Image*);
struct Route {
  uint32_t src, dst;
  Conv conv;
  uint32_t (*rule)(uint32_t);
};
// Rounds to nearest and caps at 255: 514 gives 516 >> 2 = 129, while 1022 would give 1024 >> 2 =
// 256, which wraps to 0 in a byte.
uint32_t rounded(uint32_t v) { return v + 2 < 1024 ? (v + 2) >> 2 : 255; }
uint32_t truncated(uint32_t v) { return v >> 2; }
// The low two bits stay zero, so 255 becomes 1020 and not 1023.
uint32_t widened(uint32_t v) { return v << 2; }
uint32_t same(uint32_t v) { return v; }

// The 16-bit containers round on the way to 8 bits but the packed words truncate, so the same 514
// becomes 129 by one route and 128 by the other.
const Route kRoutes[] = {
    {37, 27, kvx_qnl_ImageYuv10b420Semiplanar_toYuv420Semiplanar, rounded},
    {38, 29, kvx_qnl_ImageYuv10b420Semiplanar_toYuv420Semiplanar, rounded},
    {39, 27, kvx_qnl_ImageYuv10bPacked420Semiplanar_toYuv420Semiplanar, truncated},
    {27, 37, kvx_qnl_ImageYuv420Semiplanar_toYuv10b420Semiplanar, widened},
    {29, 38, kvx_qnl_ImageYuv420Semiplanar_toYuv10b420Semiplanar, widened},
    {27, 39, kvx_qnl_ImageYuv420Semiplanar_toYuv10bPacked420Semiplanar, widened},
    {37, 39, kvx_qnl_ImageYuv10b420Semiplanar_toYuv10bPacked420Semiplanar, same},
    {39, 37, kvx_qnl_ImageYuv10bPacked420Semiplanar_toYuv10b420Semiplanar, same},
};

// Every luma sample and every chroma pair (the last pair of an odd width whole) by the route's
// rule; the layout's padding row of an odd height, unused fields and words past the samples
// keep their bytes.
TEST(Yuv10b, EveryRouteConvertsEverySample) {
  // The widths leave every remainder modulo 3, so rows end with one, two or three fields used in
  // their last packed word.
  for (const Route& r : kRoutes)
    for (int w : {1, 2, 3, 6, 7, 8, 13})
      for (int h : {1, 2, 3, 4}) {
        ConvImages t;
        Image* src = t.make(w, h, r.src);
        // sample returns a 16-bit container unmasked. Bits above the tenth would spill into the
        // next field when put shifts the value into a packed word, so the source must be limited
        // first.
        if (layoutOf(r.src) == k16) tenBit(src, t.rng);
        Image* dst = t.make(w, h, r.dst);
        // Taken before the conversion, so bytes the conversion should leave alone carry their old
        // values into the expected image.
        std::vector<uint8_t> want = ConvImages::bytes(dst);
        ASSERT_EQ(r.conv(dst, src), KVX_QNL_OK);
        Layout sl = layoutOf(r.src), dl = layoutOf(r.dst);
        // Build the expected image by writing each converted sample into the copy.
        Image exp = *dst;
        // exp starts as a shallow copy of dst and still points at the real pixels. Both planes
        // must be moved into want, at their old distance from each other, before put is called, or
        // put would change dst itself.
        exp.external = 1;
        exp.p0 = want.data();
        exp.p1 = want.data() + (dst->p1 - dst->p0);
        auto put = [&](int k, int row, int i, uint32_t v) {
          uint8_t* p = at(&exp, k, row, 0);
          if (dl == k8) {
            p[i] = (uint8_t)v;
          } else if (dl == k16) {
            // Stores the whole container, so the six bits above the sample are expected to be
            // zero.
            kvx_qnl_conv_store16(p + 2 * i, v);
          } else {
            // Samples of a row must arrive in ascending order: the first field of a word clears it
            // and the next two are ORed in. With 7 samples, sample 6 starts the third word and its
            // other two fields stay zero.
            uint8_t* wp = p + 4 * (i / 3);
            uint32_t word = i % 3 == 0 ? 0 : kvx_qnl_conv_load32(wp);  // a word starts clear
            kvx_qnl_conv_store32(wp, word | (v << (10 * (i % 3))));
          }
        };
        for (int y = 0; y < h; ++y)
          for (int i = 0; i < w; ++i) put(0, y, i, r.rule(sample(src, 0, y, i, sl)));
        // Chroma dimensions round up: 7x3 has 2 rows of 4 pairs, so 8 samples a row. Samples map
        // index to index, which keeps the order inside a pair.
        for (int y = 0; y < (h + 1) / 2; ++y)
          for (int i = 0; i < 2 * ((w + 1) / 2); ++i) put(1, y, i, r.rule(sample(src, 1, y, i, sl)));
        ASSERT_EQ(ConvImages::bytes(dst), want)
            << r.src << " to " << r.dst << " " << w << "x" << h;
      }
}

TEST(Yuv10b, SampleRules) {
  ConvImages t;
  Image* c16 = t.make(6, 2, 37);
  Image* packed = t.make(6, 2, 39);
  Image* b8 = t.make(6, 2, 27);
  // Values around the rounding and clamping limits. The calls below form a chain in which each
  // output feeds a later step, so their order matters; the checks read luma at the start of the
  // first row.
  const uint16_t v[6] = {1021, 1022, 509, 514, 1023, 3};
  for (int y = 0; y < 2; ++y)
    for (int i = 0; i < 6; ++i) kvx_qnl_conv_store16(at(c16, 0, y, 2 * i), v[i]);
  ASSERT_EQ(kvx_qnl_ImageYuv10b420Semiplanar_toYuv420Semiplanar(b8, c16), KVX_QNL_OK);
  const uint8_t rounded8[6] = {255, 255, 127, 129, 255, 1};
  EXPECT_EQ(std::memcmp(b8->p0, rounded8, 6), 0);
  ASSERT_EQ(kvx_qnl_ImageYuv10b420Semiplanar_toYuv10bPacked420Semiplanar(packed, c16), KVX_QNL_OK);
  EXPECT_EQ(kvx_qnl_conv_load32(packed->p0), 1021u | 1022u << 10 | 509u << 20);
  ASSERT_EQ(kvx_qnl_ImageYuv10bPacked420Semiplanar_toYuv420Semiplanar(b8, packed), KVX_QNL_OK);
  // Differs from rounded8 in two places: 514 gives 128 instead of 129, and 3 gives 0 instead of 1.
  const uint8_t truncated8[6] = {255, 255, 127, 128, 255, 0};
  EXPECT_EQ(std::memcmp(b8->p0, truncated8, 6), 0);
  b8->p0[0] = 255, b8->p0[1] = 1, b8->p0[2] = 128;
  ASSERT_EQ(kvx_qnl_ImageYuv420Semiplanar_toYuv10b420Semiplanar(c16, b8), KVX_QNL_OK);
  EXPECT_EQ(kvx_qnl_conv_load16(c16->p0), 1020);
  EXPECT_EQ(kvx_qnl_conv_load16(c16->p0 + 2), 4);
  EXPECT_EQ(kvx_qnl_conv_load16(c16->p0 + 4), 512);
  ASSERT_EQ(kvx_qnl_ImageYuv420Semiplanar_toYuv10bPacked420Semiplanar(packed, b8), KVX_QNL_OK);
  EXPECT_EQ(kvx_qnl_conv_load32(packed->p0), 1020u | 4u << 10 | 512u << 20);
}

TEST(Yuv10b, PackingPartialWords) {
  ConvImages t;
  Image* b8 = t.make(7, 2, 27);
  Image* packed = t.make(7, 2, 39);  // pitch 16: four words a row, the fourth never written
  auto before = ConvImages::bytes(packed);
  ASSERT_EQ(kvx_qnl_ImageYuv420Semiplanar_toYuv10bPacked420Semiplanar(packed, b8), KVX_QNL_OK);
  // Comparing the whole word also proves that the two unused fields and the top bits were cleared,
  // not left as they were.
  EXPECT_EQ(kvx_qnl_conv_load32(packed->p0 + 8), (uint32_t)b8->p0[6] << 2);
  EXPECT_EQ(std::memcmp(packed->p0 + 12, before.data() + 12, 4), 0);
  Image* b8w = t.make(8, 2, 27);
  Image* packedw = t.make(8, 2, 39);
  ASSERT_EQ(kvx_qnl_ImageYuv420Semiplanar_toYuv10bPacked420Semiplanar(packedw, b8w), KVX_QNL_OK);
  // Sample 7 is widened by 2 and placed in the field at bit 10, hence the shift by 12.
  EXPECT_EQ(kvx_qnl_conv_load32(packedw->p0 + 8), (uint32_t)b8w->p0[6] << 2 | (uint32_t)b8w->p0[7] << 12);
  // Width 2, unpacking: both samples from the first word's fields at bits 0 and 10.
  Image* p2 = t.make(2, 2, 39);
  // The top two bits and the third field are set on purpose: neither may leak into the two samples
  // read back.
  kvx_qnl_conv_store32(p2->p0, 0xC0000000u | 700u << 20 | 300u << 10 | 1000u);
  Image* c2 = t.make(2, 2, 37);
  ASSERT_EQ(kvx_qnl_ImageYuv10bPacked420Semiplanar_toYuv10b420Semiplanar(c2, p2), KVX_QNL_OK);
  EXPECT_EQ(kvx_qnl_conv_load16(c2->p0), 1000);
  EXPECT_EQ(kvx_qnl_conv_load16(c2->p0 + 2), 300);
}

TEST(Yuv10b, ContainersAboveTenBitsStayInTheirFields) {
  ConvImages t;
  Image* c16 = t.make(3, 2, 37);
  Image* packed = t.make(3, 2, 39);
  // All 16 bits are set and the neighbours are zero, so a missing mask would show as ones from bit
  // 10 upwards.
  kvx_qnl_conv_store16(c16->p0, 0xFFFF);
  kvx_qnl_conv_store16(c16->p0 + 2, 0);
  kvx_qnl_conv_store16(c16->p0 + 4, 0);
  ASSERT_EQ(kvx_qnl_ImageYuv10b420Semiplanar_toYuv10bPacked420Semiplanar(packed, c16), KVX_QNL_OK);
  EXPECT_EQ(kvx_qnl_conv_load32(packed->p0), 0x3FFu);
}

// An odd height's padding row belongs to no pixel: with exact-size caller buffers of h rows
// (checked by the address sanitiser) nothing beyond them is touched.
TEST(Yuv10b, OddHeightStaysInsideCallerPlanes) {
  const int w = 5, h = 3;
  // Width 5 needs three chroma pairs, so a row is 6 samples in either plane: 6 bytes, or 12 in
  // 16-bit containers. Luma has exactly 3 rows and chroma 2.
  std::vector<uint8_t> y8(6 * h), c8(6 * 2), y16(12 * h), c16(12 * 2);
  std::mt19937 rng(2);
  for (auto& b : y8) b = (uint8_t)rng();
  for (auto& b : c8) b = (uint8_t)rng();
  Image s, d;
  kvx_qnl_construct_Image(&s, nullptr);
  kvx_qnl_construct_Image(&d, nullptr);
  ImagePlanes2 sp = {y8.data(), c8.data(), 6, 6}, dp = {y16.data(), c16.data(), 12, 12};
  ASSERT_EQ(kvx_qnl_Image_initWithPitch(&s, w, h, &sp, 27), KVX_QNL_OK);
  ASSERT_EQ(kvx_qnl_Image_initWithPitch(&d, w, h, &dp, 37), KVX_QNL_OK);
  ASSERT_EQ(kvx_qnl_ImageYuv420Semiplanar_toYuv10b420Semiplanar(&d, &s), KVX_QNL_OK);
  // Row 2 starts at byte 24 and sample 4 is 8 bytes further, so this is the luma of the last
  // pixel.
  EXPECT_EQ(kvx_qnl_conv_load16(&y16[12 * 2 + 8]), y8[6 * 2 + 4] << 2);
  EXPECT_EQ(kvx_qnl_conv_load16(&c16[12 + 10]), c8[6 + 5] << 2);  // last V of the last row
  // The way back is run for its memory accesses; its pixels are not compared.
  ASSERT_EQ(kvx_qnl_ImageYuv10b420Semiplanar_toYuv420Semiplanar(&s, &d), KVX_QNL_OK);
}

TEST(Yuv10b, ToYuv422Interleaved) {
  for (uint32_t f = 16; f <= 23; ++f)
    for (int w : {1, 4, 5})
      for (int h : {1, 3}) {
        ConvImages t;
        Image* src = t.make(w, h, 27);
        Image* dst = t.make(w, h, f);
        ASSERT_EQ(kvx_qnl_ImageYuv420Semiplanar_toYuv422Interleaved(dst, src), KVX_QNL_OK);
        uint32_t y0, y1, u, v;
        kvx_qnl_ImageYuv422Interleaved_getYuvIndex(&y0, &y1, &u, &v, f);
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; x += 2) {
            // x is even, so group x / 2 of four bytes starts at byte 2 * x. The matching chroma
            // pair starts at byte x of row y / 2, which two luma rows share.
            const uint8_t* g = at(dst, 0, y, 2 * x);
            // An odd width's last group repeats its one luma.
            int x1 = x + 1 < w ? x + 1 : x;
            ASSERT_EQ(g[y0], *at(src, 0, y, x));
            ASSERT_EQ(g[y1], *at(src, 0, y, x1));
            ASSERT_EQ(g[u], *at(src, 1, y / 2, x));
            ASSERT_EQ(g[v], *at(src, 1, y / 2, x + 1));
          }
      }
  ConvImages t;
  Image* src = t.make(4, 2, 27);
  Image* uyvy = t.make(4, 2, 21);
  ASSERT_EQ(kvx_qnl_ImageYuv420Semiplanar_toYuv422Interleaved(uyvy, src), KVX_QNL_OK);
  const uint8_t e[4] = {src->p1[0], src->p0[0], src->p1[1], src->p0[1]};  // U, Y0, V, Y1
  EXPECT_EQ(std::memcmp(uyvy->p0, e, 4), 0);
  Image* rgb = t.make(4, 2, 2);
  auto before = ConvImages::bytes(rgb);
  EXPECT_EQ(kvx_qnl_ImageYuv420Semiplanar_toYuv422Interleaved(rgb, src), KVX_QNL_ERROR_UNSUPPORTED);
  EXPECT_EQ(ConvImages::bytes(rgb), before);
}

// An odd width never reads the luma row's padding column (an exact-size caller buffer).
TEST(Yuv10b, ToYuv422InterleavedOddWidthStaysInsideTheSource) {
  const int w = 3, h = 1;
  // The luma buffer holds exactly 3 bytes, so reading a fourth column would leave it. Luma 9 and
  // chroma 1 differ, so a mixed-up channel shows.
  std::vector<uint8_t> y(w * h, 9), c(4, 1), out(8, 0);
  Image s, d;
  kvx_qnl_construct_Image(&s, nullptr);
  kvx_qnl_construct_Image(&d, nullptr);
  ImagePlanes2 sp = {y.data(), c.data(), w, 4};
  ImagePlanes1 dp = {out.data(), 8};
  ASSERT_EQ(kvx_qnl_Image_initWithPitch(&s, w, h, &sp, 27), KVX_QNL_OK);
  ASSERT_EQ(kvx_qnl_Image_initWithPitch(&d, w, h, &dp, 16), KVX_QNL_OK);
  ASSERT_EQ(kvx_qnl_ImageYuv420Semiplanar_toYuv422Interleaved(&d, &s), KVX_QNL_OK);
  // Bytes 4 and 6 are the two lumas of the second group, and both must repeat pixel 2.
  EXPECT_EQ(out[4], 9);
  EXPECT_EQ(out[6], 9);
}

TEST(Yuv10b, Clear) {
  ConvImages t;
  Image* img = t.make(3, 3, 38);
  auto want = ConvImages::bytes(img);
  // Arguments are cut to 16 bits, not to 10: 0x10402 is stored as 0x0402, which still has bit 10
  // set.
  ASSERT_EQ(kvx_qnl_ImageYuv10b420Semiplanar_clear(img, 0x10200, 0x10301, 0x10402), KVX_QNL_OK);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) kvx_qnl_conv_store16(&want[at(img, 0, y, 2 * x) - img->p0], 0x0200);
  for (int y = 0; y < 2; ++y)
    for (int b = 0; b < 2; ++b) {
      // The second argument fills the first container of a pair and the third argument the second.
      kvx_qnl_conv_store16(&want[at(img, 1, y, 4 * b) - img->p0], 0x0301);
      kvx_qnl_conv_store16(&want[at(img, 1, y, 4 * b + 2) - img->p0], 0x0402);
    }
  EXPECT_EQ(ConvImages::bytes(img), want);
  Image* empty = t.make(0, 4, 37);
  EXPECT_EQ(kvx_qnl_ImageYuv10b420Semiplanar_clear(empty, 1, 2, 3), KVX_QNL_OK);
}

}  // namespace
