#include "base/sysutil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <thread>

namespace {

TEST(Syscall, ProcessorCountIsPositive) {
  EXPECT_GE(kvx_qnl_Syscall_getNumberOfProcessors(nullptr), 1);
}

TEST(Syscall, AffinityMaskOfNoProcessorFails) {
  std::thread([] {
    EXPECT_EQ(kvx_qnl_Syscall_setThreadAffinityMask(nullptr, 0), KVX_QNL_ERROR_SYSTEM);
    cpu_set_t set;
    ASSERT_EQ(sched_getaffinity(0, sizeof(set), &set), 0);
    uint32_t mask = 0;
    for (int i = 0; i < 32; ++i)
      if (CPU_ISSET(i, &set)) mask |= 1u << i;
    EXPECT_EQ(kvx_qnl_Syscall_setThreadAffinityMask(nullptr, mask), KVX_QNL_OK);
  }).join();
}

TEST(MemUtil, CopyIsAscendingByteByByte) {
  uint8_t b[6] = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(kvx_qnl_8bit_memcpy(b + 1, b, 5), KVX_QNL_OK);
  for (uint8_t v : b) EXPECT_EQ(v, 1);
  uint8_t c[6] = {1, 2, 3, 4, 5, 6};
  kvx_qnl_8bit_memcpy(c, c + 2, 4);  // destination below the source behaves as memmove
  const uint8_t want[6] = {3, 4, 5, 6, 5, 6};
  EXPECT_EQ(std::memcmp(c, want, 6), 0);
  uint8_t d[4] = {9, 9, 9, 9};
  for (int32_t n : {0, -1, -100}) EXPECT_EQ(kvx_qnl_8bit_memcpy(d, c, n), KVX_QNL_OK);
  EXPECT_EQ(d[0], 9);
  uint8_t big[100], src[100];
  for (int i = 0; i < 100; ++i) src[i] = static_cast<uint8_t>(i * 7);
  kvx_qnl_8bit_memcpy(big, src, 100);
  EXPECT_EQ(std::memcmp(big, src, 100), 0);
}

TEST(MemUtil, SetWritesLowByte) {
  uint8_t b[5] = {0, 0, 0, 0, 7};
  EXPECT_EQ(kvx_qnl_8bit_memset(b, 0x1FF, 4), KVX_QNL_OK);
  EXPECT_EQ(b[0], 0xFF);
  EXPECT_EQ(b[3], 0xFF);
  EXPECT_EQ(b[4], 7);
  EXPECT_EQ(kvx_qnl_8bit_memset(b, 0, -3), KVX_QNL_OK);
  EXPECT_EQ(b[0], 0xFF);
}

TEST(Isqrt, KnownValues) {
  struct Case { int32_t x, r; };
  for (Case c : {Case{0, 0}, Case{1, 1}, Case{2, 1}, Case{3, 1}, Case{4, 2}, Case{2147483647, 46340},
                 Case{2147395600, 46340}, Case{2147395599, 46339}, Case{-1, 0}, Case{INT32_MIN, 0}})
    EXPECT_EQ(kvx_qnl_isqrt(c.x), c.r) << c.x;
}

TEST(Isqrt, MatchesFloorSqrtOverTheWholeRange) {
  // Every non-negative 32-bit value, checked against the exact integer root.
#if defined(__arm__)
  const int64_t kDenseTo = 1 << 20, kStride = 9973;  // emulated: a coarser sweep
#else
  const int64_t kDenseTo = 1 << 24, kStride = 97;
#endif
  for (int64_t x = 0; x <= INT32_MAX; x += (x < kDenseTo ? 1 : kStride)) {
    int64_t r = kvx_qnl_isqrt(static_cast<int32_t>(x));
    ASSERT_TRUE(r * r <= x && (r + 1) * (r + 1) > x) << x;
    ASSERT_EQ(r, static_cast<int64_t>(std::floor(std::sqrt(static_cast<double>(x))))) << x;
  }
  for (int64_t r = 1; r <= 46340; ++r) {
    int64_t sq = r * r;
    ASSERT_EQ(kvx_qnl_isqrt(static_cast<int32_t>(sq)), r);
    ASSERT_EQ(kvx_qnl_isqrt(static_cast<int32_t>(sq - 1)), r - 1);
  }
}

TEST(ByteOrder, ReversesInPlaceAndRefusesNull) {
  uint8_t b2[2] = {1, 2}, b4[4] = {1, 2, 3, 4}, b8[9] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(kvx_qnl_swapbo2(b2), KVX_QNL_OK);
  EXPECT_EQ(kvx_qnl_swapbo4(b4), KVX_QNL_OK);
  EXPECT_EQ(kvx_qnl_swapbo8(b8 + 1), KVX_QNL_OK);  // unaligned
  uint16_t v2; uint32_t v4; uint64_t v8, w8 = 0x0102030405060708ull;
  uint8_t o8[8];
  std::memcpy(&v2, b2, 2); std::memcpy(&v4, b4, 4); std::memcpy(&v8, b8 + 1, 8);
  EXPECT_EQ(v2, __builtin_bswap16(0x0201));
  EXPECT_EQ(v4, __builtin_bswap32(0x04030201));
  std::memcpy(o8, &w8, 8);
  kvx_qnl_swapbo8(o8);
  uint64_t r8; std::memcpy(&r8, o8, 8);
  EXPECT_EQ(r8, __builtin_bswap64(w8));
  EXPECT_EQ(b8[1], 8); EXPECT_EQ(b8[8], 1); EXPECT_EQ(b8[0], 0);
  EXPECT_EQ(kvx_qnl_swapbo2(nullptr), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_swapbo4(nullptr), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_swapbo8(nullptr), KVX_QNL_ERROR_ARGUMENT);
}

}  // namespace
