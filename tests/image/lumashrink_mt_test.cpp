// Shrinks into separate destinations may run at once on one Env: the members keep no state and
// share only the heap.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "image/lumashrink.h"

namespace {

TEST(LumaShrinkThreads, ConcurrentCallsOnOneHeapGiveTheSingleThreadResult) {
  std::vector<uint8_t> buf(8u << 20);
  Env env;
  ASSERT_EQ(kvx_qnl_construct_Env(&env, buf.data(), static_cast<uint32_t>(buf.size())),
            KVX_QNL_OK);
  Image src;
  kvx_qnl_construct_Image(&src, &env);
  ASSERT_EQ(kvx_qnl_Image_init(&src, 320, 240, nullptr, KVX_QNL_FORMAT_YUV420_SEMIPLANAR),
            KVX_QNL_OK);
  for (int32_t i = 0; i < 320 * 360; ++i) src.p0[i] = static_cast<uint8_t>(i * 13 + (i >> 9));

  // Factors 1 and 2 alternate, so every call frees and allocates on the shared heap.
  const Rectangle rc = {3, 2, 317, 238};
  std::vector<uint8_t> want[2];
  for (int32_t s = 1; s <= 2; ++s) {
    Image dst;
    kvx_qnl_construct_Image(&dst, &env);
    ASSERT_EQ(kvx_qnl_Image_toYUint8Shrink(&dst, &src, &rc, s), KVX_QNL_OK);
    want[s - 1].assign(dst.p0, dst.p0 + dst.width * dst.height);
    kvx_qnl_destruct_Image(&dst);
  }

  constexpr int kThreads = 4;
  int mismatches[kThreads] = {};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      Image dst;
      kvx_qnl_construct_Image(&dst, &env);
      for (int i = 0; i < 40; ++i) {
        const int32_t s = 1 + ((i + t) & 1);
        if (kvx_qnl_Image_toYUint8Shrink(&dst, &src, &rc, s) != KVX_QNL_OK ||
            std::memcmp(dst.p0, want[s - 1].data(), want[s - 1].size()) != 0)
          ++mismatches[t];
      }
      kvx_qnl_destruct_Image(&dst);
    });
  for (std::thread& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
  kvx_qnl_destruct_Image(&src);
  EXPECT_EQ(kvx_qnl_Heap2_getUsedSize(&env.heap), 0u);
  kvx_qnl_destruct_Env(&env);
}

}  // namespace
