// Renderer2 and its drawers: identity meshes copy, translations give the hand-computed bilinear
// values, the boundary check and the source test pick the cells, drawer selection by format and
// mode, and reads and writes stay inside the planes at every edge (exact-size planes, so
// AddressSanitizer sees any stray access).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "render/renderer2.h"
#include "render/uint8draw.h"
#include "render/yuv420planar.h"
#include "render/yuv420semiplanar.h"
#include "render/yuv422draw.h"
#include "render_fixture.h"

namespace {

using render_test::meshOf;
using render_test::ParamsBox;
using render_test::RendererBox;
using render_test::TestImage;

const ImageFormat kFormats[] = {16, 17, 20, 21, 24, 26, 27, 29, 60};

bool formatHasMode(ImageFormat f, uint32_t mode) {
  if (f == 26) return mode == 0 || mode == 1 || mode == 3;
  if (f == 27 || f == 29) return mode < 4;
  return true;
}

// Identity: every supported format and mode, with and without the boundary check, with
// thresholds 0 (every cell through drawRect) and 0.5.
TEST(Renderer2, IdentityMeshCopiesEveryFormatAndMode) {
  for (ImageFormat f : kFormats) {
    for (uint32_t mode = 0; mode < 4; ++mode) {
      if (!formatHasMode(f, mode)) continue;
      for (int variant = 0; variant < 4; ++variant) {
        SCOPED_TRACE(testing::Message() << "format " << f << " mode " << mode << " variant " << variant);
        TestImage src(64, 48, f), dst(64, 48, f);
        src.random(f * 10 + mode);
        RendererBox rb;
        if (variant & 2) kvx_qnl_construct_Renderer2(rb.get(), &rb.heap.env);  // thresholds 0
        ASSERT_EQ(kvx_qnl_Renderer2_setMode(rb.get(), mode), KVX_QNL_OK);
        ASSERT_EQ(kvx_qnl_Renderer2_setBoundaryCheck(rb.get(), variant & 1), KVX_QNL_OK);
        ParamsBox pb;
        meshOf(&pb.p, 64, 48, 16, [](int x, int y, double* sx, double* sy) { *sx = x; *sy = y; });
        ASSERT_EQ(kvx_qnl_Renderer2_render(rb.get(), &dst.img, &src.img, &pb.p), KVX_QNL_OK);
        // The check clips where pixel x1 would lie past width - 2: the last two columns stay.
        bool clips = (variant & 1) && mode != 3 && !(f == 26 && mode == 1);
        if (f == 60 || f == 24 || (f >= 16 && f <= 21)) clips = (variant & 1) != 0;
        int lastX = clips ? 62 : 64;
        for (int y = 0; y < 48; ++y) {
          for (int x = 0; x < 64; ++x) {
            int want = x < lastX ? src.luma(x, y) : clips ? 0 : -1;
            if (want >= 0) {
              ASSERT_EQ(dst.luma(x, y), want) << x << "," << y;
            }
          }
        }
        if (!clips) {
          EXPECT_TRUE(dst.samePixels(src));
        }
      }
    }
  }
}

// 4:2:0 meshes whose cells start on odd rows, in every mode of formats 26, 27 and 29: 9-pixel
// cells (also shifted by whole chroma samples), 16-pixel cells over a rectangle whose top is row
// 1, 10-pixel cells from row 3. Every luma row of the mesh and every chroma row whose even luma
// row lies in the mesh is the shifted source's; the rows outside the mesh keep their contents.
TEST(Renderer2, CellsOnOddRowsWriteAllTheirChroma) {
  struct Mesh {
    const char* name;
    Rectangle rect;
    int cell, tx, ty;  // shifts even: whole chroma samples
  } const meshes[] = {{"9-pixel cells", {0, 0, 64, 48}, 9, 0, 0},
                      {"9-pixel cells shifted", {0, 0, 64, 48}, 9, 4, 6},
                      {"top at row 1", {0, 1, 64, 48}, 16, 0, 0},
                      {"top at row 3, 10-pixel cells", {0, 3, 64, 47}, 10, 0, 0}};
  for (ImageFormat f : {ImageFormat(26), ImageFormat(27), ImageFormat(29)}) {
    for (uint32_t mode = 0; mode < 4; ++mode) {
      if (!formatHasMode(f, mode)) continue;
      for (const Mesh& m : meshes) {
        SCOPED_TRACE(testing::Message() << "format " << f << " mode " << mode << " " << m.name);
        const int sw = 64 + m.tx, sh = 48 + m.ty;
        TestImage src(sw, sh, f), dst(64, 48, f);
        src.random(f + mode);
        dst.fill(0xEE);
        RendererBox rb;
        ASSERT_EQ(kvx_qnl_Renderer2_setMode(rb.get(), mode), KVX_QNL_OK);
        ParamsBox pb;
        int anchor = 0;
        ASSERT_EQ(kvx_qnl_Renderer2_Params_initRectWithSize(&pb.p, &anchor, &m.rect, m.cell), KVX_QNL_OK);
        for (int i = 0; i < pb.p.nx * pb.p.ny; ++i) {
          pb.p.srcX[i] += m.tx;
          pb.p.srcY[i] += m.ty;
        }
        ASSERT_EQ(kvx_qnl_Renderer2_render(rb.get(), &dst.img, &src.img, &pb.p), KVX_QNL_OK);
        for (int y = 0; y < 48; ++y) {
          bool inMesh = y >= m.rect.top && y < m.rect.bottom;
          for (int x = 0; x < 64; ++x)
            ASSERT_EQ(dst.luma(x, y), inMesh ? src.luma(x + m.tx, y + m.ty) : 0xEE) << x << "," << y;
        }
        // Bytes per chroma sample in a plane, and the planes holding chroma.
        const int step = f == 26 ? 1 : 2, planes = f == 26 ? 2 : 1;
        for (int k = 1; k <= planes; ++k) {
          const uint8_t* got = dst.planes[k].data();
          const uint8_t* want = src.planes[k].data();
          const int dp = dst.img.pitch1, sp = src.img.pitch1;
          for (int r = 0; r < 24; ++r) {
            bool inMesh = 2 * r >= m.rect.top && 2 * r < m.rect.bottom;
            for (int b = 0; b < 32 * step; ++b) {
              int w = want[(r + m.ty / 2) * sp + b + m.tx / 2 * step];
              ASSERT_EQ(got[r * dp + b], inMesh ? w : 0xEE) << "plane " << k << " row " << r << " byte " << b;
            }
          }
        }
      }
    }
  }
}

// Each drawer called directly on an identity cell, whole image, odd and even sizes.
TEST(Renderer2Drawers, EveryDrawerCopiesAnIdentityCell) {
  struct D {
    ImageFormat f;
    Renderer2_DrawFn fn;
  };
  const D drawers[] = {
      {27, kvx_qnl_Renderer2_Yuv420Semiplanar_drawRect},
      {27, kvx_qnl_Renderer2_Yuv420Semiplanar_drawRectParallel},
      {27, kvx_qnl_Renderer2_Yuv420Semiplanar_drawRectNoRot},
      {27, kvx_qnl_Renderer2_Yuv420Semiplanar_drawRectMemcpy},
      {29, kvx_qnl_Renderer2_Yuv420SemiplanarHQ_drawRect},
      {29, kvx_qnl_Renderer2_Yuv420SemiplanarHQ_drawRectParallel},
      {29, kvx_qnl_Renderer2_Yuv420SemiplanarHQ_drawRectNoRot},
      {29, kvx_qnl_Renderer2_Yuv420SemiplanarNN_drawRect},
      {29, kvx_qnl_Renderer2_Yuv420SemiplanarNN_drawRectParallel},
      {29, kvx_qnl_Renderer2_Yuv420SemiplanarNN_drawRectNoRot},
      {26, kvx_qnl_Renderer2_Yuv420Planar_drawRect},
      {26, kvx_qnl_Renderer2_Yuv420Planar_drawRectParallel},
      {26, kvx_qnl_Renderer2_Yuv420Planar_drawRectNoRot},
      {26, kvx_qnl_Renderer2_Yuv420Planar_drawRectMemcpy},
      {26, kvx_qnl_Renderer2_Yuv420PlanarHQ_drawRect},
      {26, kvx_qnl_Renderer2_Yuv420PlanarHQ_drawRectParallel},
      {26, kvx_qnl_Renderer2_Yuv420PlanarHQ_drawRectNoRot},
      {24, kvx_qnl_Renderer2_Yuv422Planar_drawRect},
      {24, kvx_qnl_Renderer2_Yuv422Planar_drawRectParallel},
      {24, kvx_qnl_Renderer2_Yuv422Planar_drawRectNoRot},
      {16, kvx_qnl_Renderer2_Yuv422Yuyv_drawRect},
      {17, kvx_qnl_Renderer2_Yuv422Yuyv_drawRectParallel},
      {16, kvx_qnl_Renderer2_Yuv422Yuyv_drawRectNoRot},
      {20, kvx_qnl_Renderer2_Yuv422Uyvy_drawRect},
      {21, kvx_qnl_Renderer2_Yuv422Uyvy_drawRectParallel},
      {20, kvx_qnl_Renderer2_Yuv422Uyvy_drawRectNoRot},
  };
  const int sizes[][2] = {{64, 48}, {40, 22}, {24, 2}};
  int n = 0;
  for (const D& d : drawers) {
    for (auto& s : sizes) {
      for (uint32_t check = 0; check < 2; ++check) {
        SCOPED_TRACE(testing::Message() << "drawer " << n << " size " << s[0] << "x" << s[1]);
        TestImage src(s[0], s[1], d.f), dst(s[0], s[1], d.f);
        src.random(uint32_t(n * 3 + s[0]));
        double c[8] = {0, 0, double(s[0]), 0, 0, double(s[1]), double(s[0]), double(s[1])};
        int32_t rect[4] = {0, 0, s[0], s[1]};
        Renderer2_DrawArg a = {&dst.img, &src.img, c, rect, check};
        ASSERT_EQ(d.fn(&a), KVX_QNL_OK);
        bool clips = check && d.fn != kvx_qnl_Renderer2_Yuv420Semiplanar_drawRectMemcpy &&
                     d.fn != kvx_qnl_Renderer2_Yuv420Planar_drawRectMemcpy && d.f != 26 + 100 &&
                     !(d.fn == kvx_qnl_Renderer2_Yuv420PlanarHQ_drawRect ||
                       d.fn == kvx_qnl_Renderer2_Yuv420PlanarHQ_drawRectParallel ||
                       d.fn == kvx_qnl_Renderer2_Yuv420PlanarHQ_drawRectNoRot);
        if (!clips) {
          EXPECT_TRUE(dst.samePixels(src));
          continue;
        }
        for (int y = 0; y < s[1]; ++y)
          for (int x = 0; x < s[0]; ++x)
            ASSERT_EQ(dst.luma(x, y), x < s[0] - 2 ? src.luma(x, y) : 0) << x << "," << y;
      }
    }
    ++n;
  }
}

// Translation by whole pixels: luma and chroma of the shifted source.
TEST(Renderer2, IntegerTranslation) {
  for (ImageFormat f : {ImageFormat(27), ImageFormat(26), ImageFormat(60)}) {
    SCOPED_TRACE(f);
    TestImage src(96, 80, f), dst(64, 48, f);
    src.random(11);
    RendererBox rb;
    ParamsBox pb;
    meshOf(&pb.p, 64, 48, 16, [](int x, int y, double* sx, double* sy) { *sx = x + 11; *sy = y + 6; });
    ASSERT_EQ(kvx_qnl_Renderer2_render(rb.get(), &dst.img, &src.img, &pb.p), KVX_QNL_OK);
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 64; ++x) ASSERT_EQ(dst.luma(x, y), src.luma(x + 11, y + 6)) << x << "," << y;
    for (int y = 0; y < 24; ++y) {
      for (int x = 0; x < 32; ++x) {
        if (f == 27) {
          ASSERT_EQ(dst.img.p1[y * 64 + 2 * x], src.img.p1[(y + 3) * 96 + 2 * (x + 5)]);
          ASSERT_EQ(dst.img.p1[y * 64 + 2 * x + 1], src.img.p1[(y + 3) * 96 + 2 * (x + 5) + 1]);
        } else if (f == 26) {
          ASSERT_EQ(dst.img.p1[y * 32 + x], src.img.p1[(y + 3) * 48 + x + 5]);
          ASSERT_EQ(dst.img.p2[y * 32 + x], src.img.p2[(y + 3) * 48 + x + 5]);
        }
      }
    }
  }
}

// Half-pixel shifts: groups round (sum + half) and the tail truncates; the cell at the
// destination's bottom-right corner leaves its last 8 pixels of a row to the tail.
TEST(Renderer2, HalfPixelTranslationMatchesHandComputedBilinear) {
  const double shifts[][2] = {{0.5, 0.0}, {0.0, 0.5}, {0.5, 0.5}, {2.5, 1.0}};
  for (auto& sh : shifts) {
    SCOPED_TRACE(testing::Message() << sh[0] << "," << sh[1]);
    TestImage src(80, 64, 27), dst(64, 48, 27);
    src.random(5);
    RendererBox rb;
    ParamsBox pb;
    double ox = sh[0], oy = sh[1];
    meshOf(&pb.p, 64, 48, 16, [&](int x, int y, double* sx, double* sy) { *sx = x + ox; *sy = y + oy; });
    ASSERT_EQ(kvx_qnl_Renderer2_render(rb.get(), &dst.img, &src.img, &pb.p), KVX_QNL_OK);
    int fx = int(ox * 16) & 15, fy = int(oy * 16) & 15, ix = int(ox), iy = int(oy);
    for (int y = 0; y < 48; ++y) {
      for (int x = 0; x < 64; ++x) {
        int a = src.luma(x + ix, y + iy), b = src.luma(x + ix + 1, y + iy);
        int d = src.luma(x + ix, y + iy + 1), e = src.luma(x + ix + 1, y + iy + 1);
        int v = (a * (16 - fx) + b * fx) * (16 - fy) + (d * (16 - fx) + e * fx) * fy;
        bool tail = y >= 32 && x >= 56;
        int want = tail ? v >> 8 : (v + 128) >> 8;
        ASSERT_EQ(dst.luma(x, y), want) << x << "," << y;
      }
    }
  }
}

// Downscale by two (dx = 2.0) is drawn pixel by pixel: truncated sums everywhere.
TEST(Renderer2, DownscaleByTwoDrawsPixelByPixel) {
  TestImage src(130, 96, 60), dst(64, 48, 60);
  src.random(3);
  RendererBox rb;
  ParamsBox pb;
  meshOf(&pb.p, 64, 48, 16, [](int x, int y, double* sx, double* sy) { *sx = 2.0 * x + 0.25; *sy = y; });
  ASSERT_EQ(kvx_qnl_Renderer2_render(rb.get(), &dst.img, &src.img, &pb.p), KVX_QNL_OK);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) {
      int a = src.luma(2 * x, y), b = src.luma(2 * x + 1, y);
      ASSERT_EQ(dst.luma(x, y), (a * 12 + b * 4) * 16 >> 8) << x << "," << y;
    }
}

// With the boundary check on, a quad leaving the source on the left keeps an even number of
// destination pixels untouched; with it off, the cell is not drawn at all.
TEST(Renderer2, BoundaryCheckClipsInStepsOfTwo) {
  for (ImageFormat f : {ImageFormat(27), ImageFormat(26), ImageFormat(60), ImageFormat(24), ImageFormat(16)}) {
    SCOPED_TRACE(f);
    TestImage src(64, 48, f), dst(64, 48, f);
    src.random(9);
    RendererBox rb;
    ParamsBox pb;
    meshOf(&pb.p, 64, 48, 16, [](int x, int y, double* sx, double* sy) { *sx = x - 5; *sy = y; });
    dst.fill(0xEE);
    ASSERT_EQ(kvx_qnl_Renderer2_render(rb.get(), &dst.img, &src.img, &pb.p), KVX_QNL_OK);
    EXPECT_EQ(dst.luma(0, 0), 0xEE);
    EXPECT_EQ(dst.luma(20, 0), src.luma(15, 0));  // second cell column lies inside: drawn
    EXPECT_EQ(dst.luma(5, 10), 0xEE);             // first column of cells not drawn
    dst.fill(0xEE);
    kvx_qnl_Renderer2_setBoundaryCheck(rb.get(), 1);
    ASSERT_EQ(kvx_qnl_Renderer2_render(rb.get(), &dst.img, &src.img, &pb.p), KVX_QNL_OK);
    for (int y = 0; y < 48; ++y) {
      for (int x = 0; x < 6; ++x) ASSERT_EQ(dst.luma(x, y), 0xEE) << x << "," << y;
      for (int x = 6; x < 16; ++x) ASSERT_EQ(dst.luma(x, y), src.luma(x - 5, y)) << x << "," << y;
    }
  }
}

// The source test with the boundary check on: one corner inside is enough; four corners outside
// are not drawn even when the source crosses the cell; invalid markers and NaN never draw; far
// corners neither overflow nor read outside the source.
TEST(Renderer2, SourceTestWithBoundaryCheck) {
  TestImage src(32, 32, 60), dst(32, 32, 60);
  src.random(1);
  RendererBox rb;
  kvx_qnl_Renderer2_setBoundaryCheck(rb.get(), 1);
  ParamsBox pb;
  Rectangle rc = {0, 0, 32, 32};
  ASSERT_EQ(kvx_qnl_Renderer2_Params_initWithGridSize(&pb.p, &rc, 32, 32), KVX_QNL_OK);
  auto set = [&](double x0, double y0, double x1, double y1, double x2, double y2, double x3, double y3) {
    double v[8] = {x0, y0, x1, y1, x2, y2, x3, y3};
    for (int j = 0; j < 4; ++j) {
      pb.p.srcX[j] = v[2 * j];
      pb.p.srcY[j] = v[2 * j + 1];
    }
    dst.fill(0xEE);
    return kvx_qnl_Renderer2_render(rb.get(), &dst.img, &src.img, &pb.p);
  };
  // All four corners outside around the source: not drawn.
  ASSERT_EQ(set(-10, -10, 42, -10, -10, 42, 42, 42), KVX_QNL_OK);
  EXPECT_EQ(dst.luma(16, 16), 0xEE);
  // One corner inside: drawn (clipped).
  ASSERT_EQ(set(-10, -10, 22, -10, -10, 22, 22, 22), KVX_QNL_OK);
  EXPECT_NE(dst.luma(30, 30), 0xEE);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  ASSERT_EQ(set(0, 0, 16777216.0, 0, 0, 32, 32, 32), KVX_QNL_OK);
  EXPECT_EQ(dst.luma(1, 1), 0xEE);
  ASSERT_EQ(set(0, 0, nan, 0, 0, 32, 32, 32), KVX_QNL_OK);
  EXPECT_EQ(dst.luma(1, 1), 0xEE);
  // Far corners: nothing outside is read, the call returns 0.
  const double far[][8] = {{0, 0, -1e12, 0, 0, 32, 32, 32}, {0, 0, 1e7, -1e7, -1e9, 1e6, 32, 32},
                           {5, 5, 6, 5, 5, -1e15, 6, 6}, {31.9, 31.9, -4e5, 31.9, 31.9, 5e5, 0, 0}};
  for (auto& v : far) {
    for (ImageFormat f : kFormats) {
      TestImage s2(32, 32, f), d2(32, 32, f);
      s2.random(2);
      for (int j = 0; j < 4; ++j) {
        pb.p.srcX[j] = v[2 * j];
        pb.p.srcY[j] = v[2 * j + 1];
      }
      for (uint32_t mode = 0; mode < 4; ++mode) {
        if (!formatHasMode(f, mode)) continue;
        kvx_qnl_Renderer2_setMode(rb.get(), mode);
        EXPECT_EQ(kvx_qnl_Renderer2_render(rb.get(), &d2.img, &s2.img, &pb.p), KVX_QNL_OK);
      }
    }
  }
}

// A corner exactly on the right or bottom border passes the source test with the check off.
TEST(Renderer2, CornerOnTheBorderIsDrawn) {
  TestImage src(32, 32, 27), dst(32, 32, 27);
  src.random(4);
  RendererBox rb;
  ParamsBox pb;
  meshOf(&pb.p, 32, 32, 16, [](int x, int y, double* sx, double* sy) { *sx = x + 0.0; *sy = y; });
  pb.p.srcX[2] = 32.0;  // top right node at x = width
  dst.fill(0xEE);
  ASSERT_EQ(kvx_qnl_Renderer2_render(rb.get(), &dst.img, &src.img, &pb.p), KVX_QNL_OK);
  EXPECT_NE(dst.luma(31, 0), 0xEE);
  pb.p.srcX[2] = 32.001;
  dst.fill(0xEE);
  ASSERT_EQ(kvx_qnl_Renderer2_render(rb.get(), &dst.img, &src.img, &pb.p), KVX_QNL_OK);
  EXPECT_EQ(dst.luma(31, 0), 0xEE);
}

TEST(Renderer2, SelectionByFormatAndMode) {
  for (ImageFormat f : kFormats) {
    for (uint32_t mode = 0; mode < 6; ++mode) {
      TestImage src(32, 16, f), dst(32, 16, f);
      RendererBox rb;
      ParamsBox pb;
      meshOf(&pb.p, 32, 16, 16, [](int x, int y, double* sx, double* sy) { *sx = x; *sy = y; });
      kvx_qnl_Renderer2_setMode(rb.get(), mode);
      KvxResult want = formatHasMode(f, mode) ? KVX_QNL_OK : KVX_QNL_ERROR_UNSUPPORTED;
      EXPECT_EQ(kvx_qnl_Renderer2_render(rb.get(), &dst.img, &src.img, &pb.p), want) << f << " " << mode;
    }
  }
  TestImage rgb(16, 16, 2);
  rgb.reset(16, 16, 60);
  rgb.img.format = 2;
  RendererBox rb;
  ParamsBox pb;
  meshOf(&pb.p, 16, 16, 16, [](int x, int y, double* sx, double* sy) { *sx = x; *sy = y; });
  EXPECT_EQ(kvx_qnl_Renderer2_render(rb.get(), &rgb.img, &rgb.img, &pb.p), KVX_QNL_ERROR_UNSUPPORTED);
}

TEST(Renderer2, ModeTwoOnPlanarIsRefusedAndKept) {
  TestImage src(32, 16, 26), dst(32, 16, 26);
  RendererBox rb;
  ParamsBox pb;
  meshOf(&pb.p, 32, 16, 16, [](int x, int y, double* sx, double* sy) { *sx = x; *sy = y; });
  EXPECT_EQ(kvx_qnl_Renderer2_setMode(rb.get(), 2), KVX_QNL_OK);  // nothing cached yet
  EXPECT_EQ(kvx_qnl_Renderer2_setMode(rb.get(), 0), KVX_QNL_OK);
  ASSERT_EQ(kvx_qnl_Renderer2_render(rb.get(), &dst.img, &src.img, &pb.p), KVX_QNL_OK);
  EXPECT_EQ(kvx_qnl_Renderer2_setMode(rb.get(), 2), KVX_QNL_ERROR_UNSUPPORTED);
  EXPECT_EQ(rb.get()->mode, 2u);
  EXPECT_EQ(kvx_qnl_Renderer2_render(rb.get(), &dst.img, &src.img, &pb.p), KVX_QNL_ERROR_UNSUPPORTED);
  EXPECT_EQ(kvx_qnl_Renderer2_setMode(rb.get(), 1), KVX_QNL_OK);
  EXPECT_EQ(kvx_qnl_Renderer2_render(rb.get(), &dst.img, &src.img, &pb.p), KVX_QNL_OK);
}

// Single channel and 4:2:2 ignore the mode; 16/17 and 20/21 give identical bytes.
TEST(Renderer2, ModeIndependentFormats) {
  for (ImageFormat f : {ImageFormat(60), ImageFormat(24), ImageFormat(16), ImageFormat(20)}) {
    TestImage src(48, 32, f), ref(48, 32, f), out(48, 32, f);
    src.random(f);
    ParamsBox pb;
    meshOf(&pb.p, 48, 32, 16, [](int x, int y, double* sx, double* sy) {
      *sx = 2.0 + x * 0.9 + y * 0.05;
      *sy = 1.3 + y * 0.95 - x * 0.04;
    });
    RendererBox a;
    ASSERT_EQ(kvx_qnl_Renderer2_render(a.get(), &ref.img, &src.img, &pb.p), KVX_QNL_OK);
    for (uint32_t mode : {1u, 2u, 3u, 9u}) {
      RendererBox b;
      kvx_qnl_Renderer2_setMode(b.get(), mode);
      ASSERT_EQ(kvx_qnl_Renderer2_render(b.get(), &out.img, &src.img, &pb.p), KVX_QNL_OK);
      EXPECT_TRUE(out.samePixels(ref)) << f << " mode " << mode;
    }
    if (f == 16 || f == 20) {
      TestImage src2 = src, out2(48, 32, f + 1);
      src2.img.format = f + 1;
      src2.img.p0 = src2.planes[0].data();
      RendererBox c;
      ASSERT_EQ(kvx_qnl_Renderer2_render(c.get(), &out2.img, &src2.img, &pb.p), KVX_QNL_OK);
      EXPECT_EQ(out2.planes[0], ref.planes[0]);
    }
  }
}

// Rows and columns at odd sizes: reads stay in the source, writes in the destination (exact
// planes) and inside the cell's rectangle.
TEST(Renderer2, OddSizesStayInsideThePlanes) {
  const int sizes[][2] = {{37, 23}, {9, 9}, {17, 3}, {1, 1}, {2, 1}};
  for (auto& s : sizes) {
    for (ImageFormat f : kFormats) {
      SCOPED_TRACE(testing::Message() << s[0] << "x" << s[1] << " f " << f);
      TestImage src(s[0], s[1], f), dst(s[0], s[1], f);
      src.random(uint32_t(s[0] + f));
      RendererBox rb;
      ParamsBox pb;
      int anchor = 0;
      ASSERT_EQ(kvx_qnl_Renderer2_Params_init(&pb.p, &anchor, s[0], s[1], 16), KVX_QNL_OK);
      for (int check = 0; check < 2; ++check) {
        kvx_qnl_Renderer2_setBoundaryCheck(rb.get(), check);
        ASSERT_EQ(kvx_qnl_Renderer2_render(rb.get(), &dst.img, &src.img, &pb.p), KVX_QNL_OK);
        for (int y = 0; y < s[1]; ++y)
          for (int x = 0; x < s[0]; ++x) ASSERT_EQ(dst.luma(x, y), src.luma(x, y)) << x << "," << y;
      }
      // A mesh whose destination points lie outside the destination image writes nothing there.
      for (int i = 0; i < pb.p.nx * pb.p.ny; ++i) {
        pb.p.dstX[i] = pb.p.dstX[i] * 3 - 5;
        pb.p.dstY[i] = pb.p.dstY[i] * 3 - 3;
      }
      ASSERT_EQ(kvx_qnl_Renderer2_render(rb.get(), &dst.img, &src.img, &pb.p), KVX_QNL_OK);
    }
  }
}

// Rows of a cell of odd height: the second row of the last pair is not written.
TEST(Renderer2Drawers, OddHeightWritesOnlyItsRows) {
  TestImage src(32, 32, 60), dst(32, 32, 60);
  src.random(8);
  dst.fill(0xEE);
  double c[8] = {0, 0, 32, 0, 0, 7, 32, 7};
  int32_t rect[4] = {0, 0, 32, 7};
  Renderer2_DrawArg a = {&dst.img, &src.img, c, rect, 0};
  ASSERT_EQ(kvx_qnl_Renderer2_Uint8_drawRectNoRot(&a), KVX_QNL_OK);
  EXPECT_EQ(dst.luma(3, 6), src.luma(3, 6));
  EXPECT_EQ(dst.luma(3, 7), 0xEE);
}

// A cell ending 10, 12 or 14 pixels after its last group start writes exactly its chroma.
TEST(Renderer2Drawers, ChromaOfTheCellOnly) {
  for (int w : {26, 28, 30}) {
    for (ImageFormat f : {ImageFormat(26), ImageFormat(27)}) {
      TestImage src(64, 16, f), dst(64, 16, f);
      src.random(uint32_t(w));
      dst.fill(0xEE);
      double c[8] = {0, 0, double(w), 0, 0, 16, double(w), 16};
      int32_t rect[4] = {0, 0, w, 16};
      Renderer2_DrawArg a = {&dst.img, &src.img, c, rect, 0};
      Renderer2_DrawFn fn = f == 26 ? kvx_qnl_Renderer2_Yuv420Planar_drawRectNoRot
                                    : kvx_qnl_Renderer2_Yuv420Semiplanar_drawRectNoRot;
      ASSERT_EQ(fn(&a), KVX_QNL_OK);
      for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 32; ++x) {
          bool mine = x < w / 2;
          if (f == 26) {
            ASSERT_EQ(dst.img.p1[y * 32 + x], mine ? src.img.p1[y * 32 + x] : 0xEE) << x;
            ASSERT_EQ(dst.img.p2[y * 32 + x], mine ? src.img.p2[y * 32 + x] : 0xEE) << x;
          } else {
            if (mine) {
              ASSERT_EQ(dst.img.p1[y * 64 + 2 * x], src.img.p1[y * 64 + 2 * x]);
            } else {
              ASSERT_EQ(dst.img.p1[y * 64 + 2 * x + 1], 0xEE);
            }
          }
        }
      }
    }
  }
}

// Plain copy: a rotated quad copies straight runs from the left edge; an empty rectangle draws
// nothing.
TEST(Renderer2Drawers, CopyDrawerTakesStraightRuns) {
  TestImage src(64, 48, 27), dst(64, 48, 27);
  src.random(6);
  dst.fill(0xEE);
  double c[8] = {10, 4, 30, 9, 12, 20, 33, 25};
  int32_t rect[4] = {0, 0, 16, 16};
  Renderer2_DrawArg a = {&dst.img, &src.img, c, rect, 0};
  ASSERT_EQ(kvx_qnl_Renderer2_Yuv420Semiplanar_drawRectMemcpy(&a), KVX_QNL_OK);
  for (int k = 0; k < 8; ++k) {
    int X = 10 * 32768 + k * ((2 * (12 * 32768 - 10 * 32768)) / 16);
    int Y = 4 * 32768 + k * ((2 * (20 * 32768 - 4 * 32768)) / 16);
    for (int x = 0; x < 16; ++x) {
      ASSERT_EQ(dst.luma(x, 2 * k), src.luma((X >> 15) + x, Y >> 15));
      ASSERT_EQ(dst.luma(x, 2 * k + 1), src.luma((X >> 15) + x, (Y >> 15) + 1));
      ASSERT_EQ(dst.img.p1[k * 64 + x], src.img.p1[(Y >> 16) * 64 + 2 * (X >> 16) + x]);
    }
  }
  TestImage before = dst;
  int32_t empty[4] = {0, 8, 16, 8};
  a.rect = empty;
  EXPECT_EQ(kvx_qnl_Renderer2_Yuv420Semiplanar_drawRectMemcpy(&a), KVX_QNL_OK);
  EXPECT_TRUE(dst.samePixels(before));
  // Runs that leave the source repeat its edge samples instead of reading outside.
  double out[8] = {50, 40, 70, 40, 50, 60, 70, 60};
  a.corners = out;
  a.rect = rect;
  EXPECT_EQ(kvx_qnl_Renderer2_Yuv420Semiplanar_drawRectMemcpy(&a), KVX_QNL_OK);
  EXPECT_EQ(dst.luma(15, 15), src.luma(63, 47));
}

TEST(Renderer2, NullArgumentsAndEmptyGrids) {
  TestImage src(16, 16, 60), dst(16, 16, 60);
  RendererBox rb;
  ParamsBox pb;
  EXPECT_EQ(kvx_qnl_construct_Renderer2(nullptr, nullptr), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_destruct_Renderer2(nullptr), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_Renderer2_init(nullptr, nullptr), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_Renderer2_initWithPel(nullptr, nullptr), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_Renderer2_setMode(nullptr, 0), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_Renderer2_setBoundaryCheck(nullptr, 0), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_Renderer2_render(rb.get(), nullptr, &src.img, &pb.p), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_Renderer2_render(rb.get(), &dst.img, &src.img, nullptr), KVX_QNL_ERROR_ARGUMENT);
  Renderer2_KernelArg ka;
  EXPECT_EQ(kvx_qnl_Renderer2_getKernelArg(rb.get(), nullptr, &dst.img, &src.img, &pb.p, 1),
            KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_Renderer2_getKernelArg(nullptr, &ka, &dst.img, &src.img, &pb.p, 1), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_Renderer2_getKernel(rb.get(), nullptr), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_Renderer2_getKernelFunc(nullptr, nullptr), KVX_QNL_ERROR_ARGUMENT);
  Mvec8Real H;
  kvx_qnl_Mvec8Real_setIdentity(&H);
  EXPECT_EQ(kvx_qnl_Renderer2_renderWithMvec8Real(rb.get(), &dst.img, nullptr, &H), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_Renderer2_renderWithMvec6F32(rb.get(), &dst.img, &src.img, nullptr), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_Renderer2_Grid_confineWithinRect(nullptr, nullptr), KVX_QNL_ERROR_ARGUMENT);
  // A grid of one column or one row draws nothing and succeeds.
  Rectangle line = {0, 0, 0, 16};
  ASSERT_EQ(kvx_qnl_Renderer2_Params_initWithGridSize(&pb.p, &line, 8, 8), KVX_QNL_OK);
  EXPECT_EQ(pb.p.nx, 1);
  dst.fill(0xEE);
  EXPECT_EQ(kvx_qnl_Renderer2_render(rb.get(), &dst.img, &src.img, &pb.p), KVX_QNL_OK);
  EXPECT_EQ(dst.luma(0, 0), 0xEE);
  // Mismatched formats and missing planes are refused.
  TestImage other(16, 16, 27);
  meshOf(&pb.p, 16, 16, 8, [](int x, int y, double* sx, double* sy) { *sx = x; *sy = y; });
  EXPECT_EQ(kvx_qnl_Renderer2_render(rb.get(), &dst.img, &other.img, &pb.p), KVX_QNL_ERROR_ARGUMENT);
  other.img.p1 = nullptr;
  EXPECT_EQ(kvx_qnl_Renderer2_render(rb.get(), &other.img, &other.img, &pb.p), KVX_QNL_ERROR_ARGUMENT);
}

TEST(Renderer2, HomographyAndAffineRenders) {
  TestImage src(64, 48, 27), a(64, 48, 27), b(64, 48, 27), ref(64, 48, 27);
  src.random(12);
  RendererBox rb;
  Mvec8Real H;
  kvx_qnl_Mvec8Real_setIdentity(&H);
  ASSERT_EQ(kvx_qnl_Renderer2_renderWithMvec8Real(rb.get(), &a.img, &src.img, &H), KVX_QNL_OK);
  EXPECT_TRUE(a.samePixels(src));
  EXPECT_EQ(rb.get()->params.cellW, 8);  // min(64, 48) / 16 & ~15 = 0 -> 8
  // A mesh drawn through render() does not stand in for the renderer's own mesh.
  ParamsBox pb;
  meshOf(&pb.p, 64, 48, 16, [](int x, int y, double* sx, double* sy) { *sx = x; *sy = y; });
  RendererBox rb2;
  ASSERT_EQ(kvx_qnl_Renderer2_render(rb2.get(), &ref.img, &src.img, &pb.p), KVX_QNL_OK);
  H.h02 = 3.0;
  H.h12 = 0.5;
  a.fill(0);
  b.fill(0);
  ASSERT_EQ(kvx_qnl_Renderer2_renderWithMvec8Real(rb2.get(), &b.img, &src.img, &H), KVX_QNL_OK);
  ASSERT_EQ(kvx_qnl_Renderer2_renderWithMvec8Real(rb.get(), &a.img, &src.img, &H), KVX_QNL_OK);
  EXPECT_TRUE(a.samePixels(b));
  EXPECT_EQ(a.luma(10, 10), (src.luma(13, 10) + src.luma(13, 11) + 1) >> 1);
  Mvec6F32 m = {32768, 0, 98304, 0, 32768, 16384};  // the same translation in Q15
  RendererBox rb3;
  TestImage c(64, 48, 27);
  ASSERT_EQ(kvx_qnl_Renderer2_renderWithMvec6F32(rb3.get(), &c.img, &src.img, &m), KVX_QNL_OK);
  EXPECT_TRUE(c.samePixels(a));
}

// The kernel handed out runs the same cells as render, also several cells per item.
TEST(Renderer2, KernelHandedOutDrawsTheSame) {
  TestImage src(80, 48, 29), ref(80, 48, 29), out(80, 48, 29);
  src.random(13);
  ParamsBox pb;
  meshOf(&pb.p, 80, 48, 16, [](int x, int y, double* sx, double* sy) {
    *sx = 1.5 + x * 0.97 + y * 0.03;
    *sy = 0.7 + y * 0.96 - x * 0.02;
  });
  RendererBox rb;
  ASSERT_EQ(kvx_qnl_Renderer2_render(rb.get(), &ref.img, &src.img, &pb.p), KVX_QNL_OK);
  const PelKernel* k = nullptr;
  PelItemFn fn = nullptr;
  ASSERT_EQ(kvx_qnl_Renderer2_getKernel(rb.get(), &k), KVX_QNL_OK);
  ASSERT_EQ(kvx_qnl_Renderer2_getKernelFunc(rb.get(), &fn), KVX_QNL_OK);
  EXPECT_EQ(reinterpret_cast<void*>(fn), reinterpret_cast<void*>(k->item));
  EXPECT_EQ(k->kind, KVX_QNL_PEL_KIND_ITEMS);
  int cells = (pb.p.nx - 1) * (pb.p.ny - 1);
  for (int per : {1, 3, 7}) {
    Renderer2_KernelArg arg;
    out.fill(0);
    ASSERT_EQ(kvx_qnl_Renderer2_getKernelArg(rb.get(), &arg, &out.img, &src.img, &pb.p, per), KVX_QNL_OK);
    ASSERT_EQ(kvx_qnl_Pel_execute(nullptr, k, &arg, (cells + per - 1) / per), KVX_QNL_OK);
    EXPECT_TRUE(out.samePixels(ref)) << per;
  }
}

TEST(Renderer2, ConfineWithinRect) {
  ParamsBox pb;
  meshOf(&pb.p, 32, 32, 16, [](int x, int y, double* sx, double* sy) { *sx = x * 2 - 10; *sy = y - 5; });
  Rectangle r = {0, 0, 40, 20};
  pb.p.srcX[1] = std::numeric_limits<double>::quiet_NaN();
  ASSERT_EQ(kvx_qnl_Renderer2_Grid_confineWithinRect(&pb.p, &r), KVX_QNL_OK);
  EXPECT_EQ(pb.p.srcX[1], 0.0);
  for (int i = 0; i < pb.p.nx * pb.p.ny; ++i) {
    EXPECT_GE(pb.p.srcX[i], 0.0);
    EXPECT_LE(pb.p.srcX[i], 38.0);
    EXPECT_GE(pb.p.srcY[i], 0.0);
    EXPECT_LE(pb.p.srcY[i], 18.0);
  }
}

}  // namespace

namespace {

// Single channel at the source's last row and column: the rows of a pair are limited to the
// last row; a tail pixel in the last column takes that column (its right neighbour is limited
// to it), not the column before.
TEST(Renderer2Drawers, SingleChannelLimitsRowsAndTailColumn) {
  TestImage src(20, 10, 60), dst(20, 10, 60);
  src.random(21);
  // Row pair sampled from source row 9 (the last) at x + 0.25: all three rows are row 9.
  double c[8] = {0.25, 9.0, 20.25, 9.0, 0.25, 9.0, 20.25, 9.0};
  int32_t rect[4] = {0, 0, 20, 2};
  Renderer2_DrawArg a = {&dst.img, &src.img, c, rect, 0};
  ASSERT_EQ(kvx_qnl_Renderer2_Uint8_drawRectNoRot(&a), KVX_QNL_OK);
  for (int x = 0; x < 20; ++x) {
    int right = x < 19 ? x + 1 : 19;
    int v = (src.luma(x, 9) * 12 + src.luma(right, 9) * 4) * 16;
    bool tail = x >= 16;
    int want = tail ? v >> 8 : (v + 128) >> 8;
    EXPECT_EQ(dst.luma(x, 0), want) << x;
    EXPECT_EQ(dst.luma(x, 1), want) << x;
  }
}

// A failing fork is returned, and the bands already forked are joined first.
TEST(Renderer2, ExecutorFailureIsReturned) {
  render_test::HeapBox heap{1u << 20};
  ParallelExecutor ex;
  ASSERT_EQ(kvx_qnl_construct_ParallelExecutor(&ex, &heap.env), KVX_QNL_OK);
  ex.threadCount = 2;
  TestImage src(64, 64, 60), dst(64, 64, 60);
  RendererBox rb;
  kvx_qnl_Renderer2_init(rb.get(), &ex);  // executor never initialised: it refuses tasks
  ParamsBox pb;
  meshOf(&pb.p, 64, 64, 16, [](int x, int y, double* sx, double* sy) { *sx = x; *sy = y; });
  KvxResult r = kvx_qnl_Renderer2_render(rb.get(), &dst.img, &src.img, &pb.p);
  EXPECT_TRUE(KVX_QNL_FAILED(r)) << std::hex << r;
  kvx_qnl_destruct_ParallelExecutor(&ex);
}

}  // namespace

namespace {

// A vertical shear of 1/16 pixel per pixel through the constant-step and general drawers: every
// position is exact, so groups give the rounded and the tail the truncated bilinear value at
// (x0 + i, y + i / 16), rows crossing within a group included.
TEST(Renderer2Drawers, ShearThroughGroupTables) {
  for (int kind = 0; kind < 2; ++kind) {
    for (ImageFormat f : {ImageFormat(27), ImageFormat(60), ImageFormat(16)}) {
      SCOPED_TRACE(testing::Message() << "kind " << kind << " format " << f);
      TestImage src(64, 64, f), dst(64, 64, f);
      src.random(31);
      // Cell of 32 x 16 at (0, 0) mapped to x + 4, y + 3 + (x / 16) + 0.3125.
      double y0 = 3.3125;
      double c[8] = {4, y0, 36, y0 + 2.0, 4, y0 + 16, 36, y0 + 18};
      int32_t rect[4] = {0, 0, 32, 16};
      Renderer2_DrawArg a = {&dst.img, &src.img, c, rect, 0};
      Renderer2_DrawFn fn = f == 27 ? (kind ? kvx_qnl_Renderer2_Yuv420Semiplanar_drawRect
                                            : kvx_qnl_Renderer2_Yuv420Semiplanar_drawRectParallel)
                          : f == 60 ? (kind ? kvx_qnl_Renderer2_Uint8_drawRect
                                            : kvx_qnl_Renderer2_Uint8_drawRectParallel)
                                    : (kind ? kvx_qnl_Renderer2_Yuv422Yuyv_drawRect
                                            : kvx_qnl_Renderer2_Yuv422Yuyv_drawRectParallel);
      ASSERT_EQ(fn(&a), KVX_QNL_OK);
      for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 32; ++x) {
          int s16 = int((y0 + y) * 16) + x;  // source row in sixteenths
          int r = s16 >> 4, fy = s16 & 15, cx = x + 4;
          int top = src.luma(cx, r), bot = src.luma(cx, r + 1);
          int v = (top * (16 - fy) + bot * fy) * 16;
          ASSERT_EQ(dst.luma(x, y), (v + 128) >> 8) << x << "," << y;
        }
      }
    }
  }
}

}  // namespace

namespace {

// Sampling rules of the high-quality and nearest modes under translations: the nearest mode takes
// the source pixel whose weight is at least one half; high quality takes the chroma sample at the
// middle of each destination pair and row pair, rounded to the nearest.
TEST(Renderer2, HighQualityAndNearestSampling) {
  struct T {
    ImageFormat f;
    uint32_t mode;
    double tx, ty;
    int lumaDx, lumaDy;    // nearest luma: dst(x, y) = src(x + lumaDx, y + lumaDy); -1: not checked
    int chromaDx, chromaDy;  // dst chroma (c, r) = src chroma (c + dx, r + dy)
  };
  const T cases[] = {
      {27, 2, 0.5, 0.0, 1, 0, 0, 0},   {27, 2, 0.25, 0.75, 0, 1, 0, 0}, {29, 2, 2.0, 2.0, 2, 2, 1, 1},
      {27, 1, 1.0, 0.0, -1, 0, 1, 0},  {27, 1, 0.0, 1.0, -1, 0, 0, 1},  {26, 1, 1.0, 1.0, -1, 0, 1, 1},
      {26, 1, 2.0, 0.0, -1, 0, 1, 0},  {26, 0, 1.0, 1.0, -1, 0, 0, 0},  {27, 0, 3.0, 2.0, -1, 0, 1, 1},
  };
  for (const T& c : cases) {
    SCOPED_TRACE(testing::Message() << "format " << c.f << " mode " << c.mode << " shift " << c.tx << "," << c.ty);
    TestImage src(96, 64, c.f), dst(64, 48, c.f);
    src.random(41);
    RendererBox rb;
    kvx_qnl_Renderer2_setMode(rb.get(), c.mode);
    ParamsBox pb;
    double tx = c.tx + 8, ty = c.ty + 4;  // keep every corner inside the source
    meshOf(&pb.p, 64, 48, 16, [&](int x, int y, double* sx, double* sy) { *sx = x + tx; *sy = y + ty; });
    ASSERT_EQ(kvx_qnl_Renderer2_render(rb.get(), &dst.img, &src.img, &pb.p), KVX_QNL_OK);
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 64 && c.lumaDx >= 0; ++x)
        ASSERT_EQ(dst.luma(x, y), src.luma(x + 8 + c.lumaDx, y + 4 + c.lumaDy)) << x << "," << y;
    for (int r = 0; r < 24; ++r) {
      for (int k = 0; k < 32; ++k) {
        int sc = k + 4 + c.chromaDx, sr = r + 2 + c.chromaDy;
        if (c.f == 26) {
          ASSERT_EQ(dst.img.p1[r * 32 + k], src.img.p1[sr * 48 + sc]) << k << "," << r;
          ASSERT_EQ(dst.img.p2[r * 32 + k], src.img.p2[sr * 48 + sc]) << k << "," << r;
        } else {
          ASSERT_EQ(dst.img.p1[r * 64 + 2 * k], src.img.p1[sr * 96 + 2 * sc]) << k << "," << r;
          ASSERT_EQ(dst.img.p1[r * 64 + 2 * k + 1], src.img.p1[sr * 96 + 2 * sc + 1]) << k << "," << r;
        }
      }
    }
  }
}

}  // namespace
