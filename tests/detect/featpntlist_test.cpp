// Feature point list: bounded appends, the block maximum of a response image, the stable
// strength sort, quarter splits and copies.
#include <gtest/gtest.h>

#include <vector>

#include "../base/heap_env.h"
#include "detect/featpntlist.h"

namespace {

// The tests drive one list of eight slots on a private 256 KiB heap, filled with handmade points
// or with maxima found in a small response image. SetUp builds the list, and TearDown destructs it
// and then wants the heap empty. Whatever else a test takes from that heap must therefore be given
// back by the time its body ends.
struct ListFx : ::testing::Test {
  HeapEnv he{1u << 18};
  FeatPntList list;
  void SetUp() override { ASSERT_EQ(kvx_qnl_construct_FeatPntList(&list, 8, &he.env), KVX_QNL_OK); }
  void TearDown() override {
    EXPECT_EQ(kvx_qnl_destruct_FeatPntList(&list), KVX_QNL_OK);
    EXPECT_EQ(he.used(), 0u);
  }
  // The tag travels in x, so a test can still tell which point is which after sorting, moving or
  // copying.
  static FeatPnt pnt(int32_t strength, int32_t tag) {
    FeatPnt p = {};
    p.strength = strength;
    p.x = tag;
    return p;
  }
};

// A response image of INT32 cells over an Env.
struct Response {
  Image img;
  // Clears each cell, so that only the values a test sets can become a maximum. The check is an
  // EXPECT because gtest's ASSERT macros cannot be used in a constructor.
  explicit Response(Env* env, int32_t w, int32_t h) {
    kvx_qnl_construct_Image(&img, env);
    EXPECT_EQ(kvx_qnl_Image_init(&img, w, h, nullptr, KVX_QNL_FORMAT_INT32), KVX_QNL_OK);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) at(x, y) = 0;
  }
  ~Response() { kvx_qnl_destruct_Image(&img); }
  int32_t& at(int32_t x, int32_t y) {
    // pitch0 counts bytes, so the row is stepped to before the cast to 32-bit cells.
    return reinterpret_cast<int32_t*>(img.p0 + y * img.pitch0)[x];
  }
};

TEST_F(ListFx, AddStopsAtCapacity) {
  for (int i = 0; i < 8; ++i) { FeatPnt p = pnt(1, i); EXPECT_EQ(kvx_qnl_FeatPntList_add(&list, &p), KVX_QNL_OK); }
  FeatPnt p = pnt(1, 9);
  EXPECT_EQ(kvx_qnl_FeatPntList_add(&list, &p), KVX_QNL_ERROR_STATE);
  EXPECT_EQ(list.count, 8);
  EXPECT_EQ(kvx_qnl_FeatPntList_init(&list), KVX_QNL_OK);
  EXPECT_EQ(list.count, 0);
}

TEST_F(ListFx, NullAndNegativeArguments) {
  // l2 is never destructed: a refused construct must leave nothing on the heap, or TearDown would
  // find it.
  FeatPntList l2;
  EXPECT_EQ(kvx_qnl_construct_FeatPntList(&l2, -1, &he.env), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_construct_FeatPntList(nullptr, 4, &he.env), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_FeatPntList_add(nullptr, nullptr), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_FeatPntList_strip(&list, 0), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_FeatPntList_strip(&list, 5), KVX_QNL_OK);  // empty list
}

TEST_F(ListFx, StripSortsStablyStrongestFirst) {
  // Sorted, the strengths are 255, 200, 200, 7, 3, 3, 0. Cutting to five falls between the two 3s,
  // so stability decides that tag 0 stays and tag 2 goes.
  const int32_t s[] = {3, 200, 3, 255, 0, 200, 7};
  for (int i = 0; i < 7; ++i) {
    FeatPnt p = pnt(s[i], i);
    ASSERT_EQ(kvx_qnl_FeatPntList_add(&list, &p), KVX_QNL_OK);
  }
  ASSERT_EQ(kvx_qnl_FeatPntList_strip(&list, 5), KVX_QNL_OK);
  ASSERT_EQ(list.count, 5);
  const int32_t tags[] = {3, 1, 5, 6, 0};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(list.entries[i].x, tags[i]) << i;
}

TEST_F(ListFx, StripOutOfMemoryKeepsTheList) {
  HeapEnv tiny{256};
  FeatPntList l;
  ASSERT_EQ(kvx_qnl_construct_FeatPntList(&l, 4, &tiny.env), KVX_QNL_OK);
  for (int i = 0; i < 4; ++i) {
    FeatPnt p = pnt(i, i);
    kvx_qnl_FeatPntList_add(&l, &p);
  }
  // Fill the rest of the heap so the temporary copy cannot be had.
  std::vector<void*> held;
  while (void* b = kvx_qnl_Heap2_malloc(&tiny.env, 16)) held.push_back(b);
  // The failure must come before the cut: the count stays 4, not 2.
  EXPECT_EQ(kvx_qnl_FeatPntList_strip(&l, 2), KVX_QNL_ERROR_MEMORY);
  EXPECT_EQ(l.count, 4);
  for (void* b : held) kvx_qnl_Heap2_free(&tiny.env, b);
  kvx_qnl_destruct_FeatPntList(&l);
}

TEST_F(ListFx, AddFeatPntTakesTheLastMaximumAndClipsToTheImage) {
  Response r(&he.env, 6, 5);
  r.at(1, 1) = 65536;
  r.at(2, 3) = 65536;  // equal maximum, later in row order
  Rectangle rect = {0, 0, 40, 40};  // beyond the 12 x 10 pixels the cells cover
  // With step 2, cell (2, 3) becomes pixel (4, 6). The result is the number of points now in the
  // list.
  EXPECT_EQ(kvx_qnl_FeatPntList_addFeatPnt(&list, &rect, &r.img, 2, 1, 16384), 1u);
  const FeatPnt& p = list.entries[0];
  EXPECT_EQ(p.x, 4);
  EXPECT_EQ(p.y, 6);
  EXPECT_EQ(p.strength, 8);  // isqrt(isqrt(65536)) = 16, * 0.5
  EXPECT_EQ(p.weight, 0);
  // Clipping limits the search only; the entry keeps the block as it was passed in.
  EXPECT_EQ(p.right, 40);
}

TEST_F(ListFx, AddFeatPntRefusals) {
  Response r(&he.env, 4, 4);
  Rectangle rect = {0, 0, 8, 8};
  EXPECT_EQ(kvx_qnl_FeatPntList_addFeatPnt(&list, &rect, &r.img, 2, 0, 16384),
            KVX_QNL_ERROR_STATE);  // zero maximum
  r.at(0, 0) = 16;                 // isqrt(isqrt) = 2 -> strength 1
  // The strength of 1 does not get past a limit of 1, while the same cell is taken below with
  // limit 0.
  EXPECT_EQ(kvx_qnl_FeatPntList_addFeatPnt(&list, &rect, &r.img, 2, 1, 16384),
            KVX_QNL_ERROR_STATE);
  EXPECT_EQ(kvx_qnl_FeatPntList_addFeatPnt(&list, &rect, &r.img, 2, 0, 16384), 1u);
  EXPECT_EQ(kvx_qnl_FeatPntList_addFeatPnt(&list, &rect, &r.img, 0, 0, 16384),
            KVX_QNL_ERROR_ARGUMENT);
  Rectangle thin = {0, 0, 1, 8};  // empty once divided by the step
  EXPECT_EQ(kvx_qnl_FeatPntList_addFeatPnt(&list, &thin, &r.img, 2, 0, 16384),
            KVX_QNL_ERROR_ARGUMENT);
  // A huge sensitivity saturates instead of overflowing.
  r.at(1, 1) = 0x7FFFFFFF;
  // isqrt(isqrt(0x7FFFFFFF)) is 215, and times nearly 65536 that is far beyond 32 bits in fixed
  // point and beyond the top strength of 255.
  EXPECT_EQ(kvx_qnl_FeatPntList_addFeatPnt(&list, &rect, &r.img, 2, 0, 0x7FFFFFFF), 2u);
  EXPECT_EQ(list.entries[1].strength, 255);
  // A negative product is held at 0, and with limit 0 the point is still added.
  EXPECT_EQ(kvx_qnl_FeatPntList_addFeatPnt(&list, &rect, &r.img, 2, 0, -0x7FFFFFFF), 3u);
  EXPECT_EQ(list.entries[2].strength, 0);
}

TEST_F(ListFx, DivReplacesTheEntryByItsQuarters) {
  Response r(&he.env, 8, 8);
  r.at(1, 1) = 1 << 20;  // top-left quarter
  r.at(5, 6) = 1 << 24;  // bottom-right quarter
  FeatPnt big = {0, 0, 16, 16, 0, 0, 0, 0, 50, 0, 0};
  FeatPnt other = pnt(9, 77);
  kvx_qnl_FeatPntList_add(&list, &big);
  kvx_qnl_FeatPntList_add(&list, &other);
  // Two quarters are all zero and give no point. The others give (2, 2) and (10, 12), so the two
  // entries become three.
  ASSERT_EQ(kvx_qnl_FeatPntList_div(&list, 0, &r.img, 2, 16384), KVX_QNL_OK);
  ASSERT_EQ(list.count, 3);
  EXPECT_EQ(list.entries[0].x, 10);  // the last quarter point moved into slot 0
  EXPECT_EQ(list.entries[0].left, 8);
  EXPECT_EQ(list.entries[1].x, 77);
  EXPECT_EQ(list.entries[2].x, 2);
  // Blocks under two cells on a side are not split.
  FeatPnt small = {0, 0, 3, 16, 0, 0, 0, 0, 1, 0, 0};
  list.entries[1] = small;
  // Three pixels at step 2 are a single cell, too few to halve.
  EXPECT_EQ(kvx_qnl_FeatPntList_div(&list, 1, &r.img, 2, 16384), KVX_QNL_ERROR_STATE);
  EXPECT_EQ(list.count, 3);
  EXPECT_EQ(kvx_qnl_FeatPntList_div(&list, 3, &r.img, 2, 16384), KVX_QNL_ERROR_ARGUMENT);
  // A full list keeps the entry instead of dropping it for quarters that cannot be added.
  while (list.count < list.capacity) kvx_qnl_FeatPntList_add(&list, &big);
  // Slot 7 holds a copy of the block that did split above, so only the lack of room refuses it.
  EXPECT_EQ(kvx_qnl_FeatPntList_div(&list, 7, &r.img, 2, 16384), KVX_QNL_ERROR_STATE);
  EXPECT_EQ(list.count, 8);
}

TEST_F(ListFx, CopyTruncatesToTheDestination) {
  for (int i = 0; i < 6; ++i) {
    FeatPnt p = pnt(i, i);
    kvx_qnl_FeatPntList_add(&list, &p);
  }
  FeatPntList small;
  ASSERT_EQ(kvx_qnl_construct_FeatPntList(&small, 4, &he.env), KVX_QNL_OK);
  // The error reports the cut, yet the first four points have been copied.
  EXPECT_EQ(kvx_qnl_MvecDetectMulti2_FeatPntList_copy(&small, &list), KVX_QNL_ERROR_STATE);
  EXPECT_EQ(small.count, 4);
  EXPECT_EQ(small.entries[3].x, 3);
  // Shortening the source shows that a copy replaces the earlier content instead of adding to it.
  list.count = 2;
  EXPECT_EQ(kvx_qnl_MvecDetectMulti2_FeatPntList_copy(&small, &list), KVX_QNL_OK);
  EXPECT_EQ(small.count, 2);
  kvx_qnl_destruct_FeatPntList(&small);
}

}  // namespace
