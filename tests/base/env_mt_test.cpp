/*
 * Runs eight threads that allocate, fill, verify and free blocks of one shared Env at the same
 * time, with no lock in the test itself. Each thread stamps its blocks with its own number and
 * counts failures in its own slot, which the main thread reads after joining.
 */
#include "base/env.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <thread>
#include <vector>

namespace {

TEST(Heap2Threads, ConcurrentChurnEndsEmptyAndValid) {
  constexpr uint32_t kSize = 1 << 20;
  std::vector<uint8_t> buf(kSize);
  Env env;
  ASSERT_EQ(kvx_qnl_construct_Env(&env, buf.data(), kSize), KVX_QNL_OK);
  constexpr int kThreads = 8;
  std::vector<int> failures(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::mt19937 rng(t + 1);
      std::vector<std::pair<uint8_t*, uint32_t>> mine;
      for (int i = 0; i < 4000; ++i) {
        if (mine.size() < 16 && (mine.empty() || rng() % 2)) {
          uint32_t n = 1 + rng() % 512;
          uint8_t* p = static_cast<uint8_t*>(kvx_qnl_Heap2_malloc(&env, n));
          // At most 8 * 16 blocks of 528 bytes are live, far below the 1 MiB heap, so a null
          // counts as a failure.
          if (!p) { ++failures[t]; continue; }
          std::memset(p, t, n);
          mine.emplace_back(p, n);
        } else {
          size_t k = rng() % mine.size();
          // A foreign byte means two threads were given overlapping memory.
          for (uint32_t j = 0; j < mine[k].second; ++j)
            if (mine[k].first[j] != t) { ++failures[t]; break; }
          if (kvx_qnl_Heap2_free(&env, mine[k].first) != KVX_QNL_OK) ++failures[t];
          mine[k] = mine.back();
          mine.pop_back();
        }
      }
      for (auto& m : mine)
        if (kvx_qnl_Heap2_free(&env, m.first) != KVX_QNL_OK) ++failures[t];
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
  EXPECT_EQ(kvx_qnl_Heap2_getUsedSize(&env.heap), 0u);
  EXPECT_EQ(kvx_qnl_Heap2_checks(&env.heap), 1);
  EXPECT_EQ(kvx_qnl_destruct_Env(&env), KVX_QNL_OK);
}

}  // namespace
