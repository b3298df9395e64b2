// Thread: start, join semantics, restart and destruct.
#include "base/thread.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cstring>

namespace {

uint32_t returnArg(void* arg) { return (uint32_t)(uintptr_t)arg; }

uint32_t recordId(void* arg) {
  *static_cast<uint32_t*>(arg) = kvx_qnl_Thread_getId();
  return 0;
}

class ThreadTest : public ::testing::Test {
 protected:
  Env env{};  // a Thread takes nothing from the heap
  Thread thread;
  void SetUp() override { kvx_qnl_construct_Thread(&thread, &env); }
  void TearDown() override { EXPECT_EQ(kvx_qnl_destruct_Thread(&thread), KVX_QNL_OK); }
  void start(uint32_t result) {
    ASSERT_EQ(kvx_qnl_Thread_start(&thread, returnArg, (void*)(uintptr_t)result), KVX_QNL_OK);
  }
};

TEST_F(ThreadTest, TakesNoHeap) {
  EXPECT_EQ(kvx_qnl_Thread_getBufferSize(), 0);
  EXPECT_EQ(kvx_qnl_ThreadImpl_getBufferSize(), 0);
#if defined(__arm__)
  static_assert(sizeof(Thread) == 24, "six words on ARM");
#endif
}

TEST_F(ThreadTest, NullArgumentsAndNeverStarted) {
  EXPECT_EQ(kvx_qnl_Thread_start(nullptr, returnArg, nullptr), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_Thread_start(&thread, nullptr, nullptr), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_ThreadImpl_start(nullptr, returnArg, nullptr), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_Thread_join(nullptr), KVX_QNL_ERROR_ARGUMENT);
  uint32_t r = 77;
  EXPECT_EQ(kvx_qnl_Thread_join2(nullptr, &r), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_destruct_Thread(nullptr), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_construct_Thread(nullptr, &env), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_Thread_join(&thread), KVX_QNL_OK);
  EXPECT_EQ(kvx_qnl_Thread_join2(&thread, &r), KVX_QNL_OK);
  EXPECT_EQ(r, 77u);  // not written without a started thread
}

TEST_F(ThreadTest, JoinPassesTheRunResultAndJoin2WritesIt) {
  struct Case { uint32_t run; bool viaJoin2; };
  for (Case c : {Case{0, false}, Case{5, false}, Case{0x80000001u, false}, Case{0, true},
                 Case{5, true}}) {
    start(c.run);
    if (c.viaJoin2) {
      uint32_t r = 77;
      EXPECT_EQ(kvx_qnl_Thread_join2(&thread, &r), KVX_QNL_OK);
      EXPECT_EQ(r, c.run);
    } else {
      EXPECT_EQ(kvx_qnl_Thread_join(&thread), c.run);
    }
    // Joined: the slot and the handle are empty, so the Thread can be started again.
    EXPECT_EQ(thread.join, nullptr);
    EXPECT_EQ(thread.handle, 0u);
    EXPECT_EQ(kvx_qnl_Thread_join(&thread), KVX_QNL_OK);
  }
}

TEST_F(ThreadTest, StartTwiceWithoutJoinIsRefused) {
  start(5);
  EXPECT_EQ(kvx_qnl_Thread_start(&thread, returnArg, nullptr), KVX_QNL_ERROR_STATE);
  EXPECT_EQ(kvx_qnl_ThreadImpl_start(&thread, returnArg, nullptr), KVX_QNL_ERROR_STATE);
  EXPECT_EQ(kvx_qnl_Thread_join(&thread), 5u);  // the first run is the one joined
  start(6);
  EXPECT_EQ(kvx_qnl_Thread_join(&thread), 6u);
}

TEST_F(ThreadTest, Join2WithoutResultPointerReportsTheRunResult) {
  start(5);
  EXPECT_EQ(kvx_qnl_Thread_join2(&thread, nullptr), 5u);
  EXPECT_NE(thread.join, nullptr);  // a non-zero code leaves the slot
  uint32_t r = 77;
  EXPECT_EQ(kvx_qnl_Thread_join2(&thread, &r), KVX_QNL_OK);  // nothing left to join
  EXPECT_EQ(r, 0u);
  EXPECT_EQ(thread.join, nullptr);
}

TEST_F(ThreadTest, DestructJoinsAndReportsANonZeroRunResultOnce) {
  start(5);
  EXPECT_EQ(kvx_qnl_destruct_Thread(&thread), 5u);
  EXPECT_EQ(thread.env, &env);  // the record stays
  EXPECT_EQ(kvx_qnl_destruct_Thread(&thread), KVX_QNL_OK);
  Thread cleared;
  std::memset(&cleared, 0, sizeof(cleared));
  EXPECT_EQ(0, std::memcmp(&thread, &cleared, sizeof(Thread)));
  kvx_qnl_construct_Thread(&thread, &env);
  start(0);
  EXPECT_EQ(kvx_qnl_destruct_Thread(&thread), KVX_QNL_OK);
  EXPECT_EQ(0, std::memcmp(&thread, &cleared, sizeof(Thread)));
}

TEST_F(ThreadTest, IdIsThePlatformIdOfTheCallingThread) {
  EXPECT_EQ(kvx_qnl_Thread_getId(), (uint32_t)(uintptr_t)pthread_self());
  EXPECT_EQ(kvx_qnl_ThreadImpl_getId(), kvx_qnl_Thread_getId());
  uint32_t seen = 0;
  ASSERT_EQ(kvx_qnl_Thread_start(&thread, recordId, &seen), KVX_QNL_OK);
  const uint32_t handle = (uint32_t)thread.handle;
  ASSERT_EQ(kvx_qnl_Thread_join(&thread), KVX_QNL_OK);
  EXPECT_EQ(seen, handle);
  EXPECT_NE(seen, kvx_qnl_Thread_getId());
}

TEST(ThreadMany, SixteenThreadsRunAndJoin) {
  Env env{};
  Thread threads[16];
  std::atomic<int> ran{0};
  auto bump = [](void* arg) -> uint32_t {
    static_cast<std::atomic<int>*>(arg)->fetch_add(1);
    return 0;
  };
  for (Thread& t : threads) {
    kvx_qnl_construct_Thread(&t, &env);
    ASSERT_EQ(kvx_qnl_Thread_start(&t, bump, &ran), KVX_QNL_OK);
  }
  for (Thread& t : threads) EXPECT_EQ(kvx_qnl_destruct_Thread(&t), KVX_QNL_OK);
  EXPECT_EQ(ran.load(), 16);
}

}  // namespace
