// Lock and Condition across threads: exclusion, busy locks, waits and wake-ups.
#include "base/condition.h"
#include "base/lock.h"
#include "base/sysutil.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <thread>
#include <vector>

#include "base/heap_env.h"

namespace {

#if defined(__arm__)
constexpr int kRounds = 5000;  // qemu is slower
#else
constexpr int kRounds = 20000;
#endif

// Each test in this fixture runs once per value of GetParam(), which SetUp passes on as the lock
// type. Worker threads use the fixture's lock through captured references, so a test must join
// them before it returns and TearDown destroys the lock.
class LockTypes : public ::testing::TestWithParam<int32_t> {
 protected:
  HeapEnv heap;
  Lock lock;
  void SetUp() override {
    kvx_qnl_construct_Lock(&lock, &heap.env);
    ASSERT_EQ(kvx_qnl_Lock_init(&lock, GetParam()), KVX_QNL_OK);
  }
  void TearDown() override {
    // A reentrant lock that is still held refuses destruction, so a test that forgets an unlock
    // fails here.
    EXPECT_EQ(kvx_qnl_destruct_Lock(&lock), KVX_QNL_OK);
    EXPECT_EQ(heap.used(), 0u);
  }
  // Threads add to a plain counter under the lock; any lost update shows an exclusion fault.
  long hammer(int threads, int rounds, bool pinToOneCpu) {
    long counter = 0;
    std::atomic<int> failures{0};
    // Stays -1 when no pinning is wanted or no processor is found; the workers then run unpinned.
    int cpu = -1;
    if (pinToOneCpu) {
      // Picks the lowest permitted processor below 32, because the mask built from it is 32 bits
      // wide. If processors 2 and 3 are permitted, cpu becomes 2 and the mask 1u << 2 = 4.
      cpu_set_t set;
      if (sched_getaffinity(0, sizeof(set), &set) == 0)
        for (int i = 0; i < 32 && cpu < 0; ++i)
          if (CPU_ISSET(i, &set)) cpu = i;
    }
    std::vector<std::thread> ts;
    for (int t = 0; t < threads; ++t)
      ts.emplace_back([&] {
        if (cpu >= 0) kvx_qnl_Syscall_setThreadAffinityMask(nullptr, 1u << cpu);
        for (int i = 0; i < rounds; ++i) {
          // Rounds 0, 3, 6 and so on take the lock by polling tryLock, the others by the blocking
          // call, so both ways in compete for the same lock. A busy lock is not an error: the call
          // returns KVX_QNL_OK and leaves got at 0.
          if (i % 3 == 0) {
            uint32_t got = 0;
            while (got == 0)
              if (kvx_qnl_Lock_tryLock(&lock, &got) != KVX_QNL_OK) { ++failures; return; }
          } else if (kvx_qnl_Lock_lock(&lock) != KVX_QNL_OK) {
            ++failures;
            return;
          }
          ++counter;
          if (kvx_qnl_Lock_unlock(&lock) != KVX_QNL_OK) ++failures;
        }
      });
    // The joins also make the plain counter readable here without the lock.
    for (auto& t : ts) t.join();
    EXPECT_EQ(failures.load(), 0);
    return counter;
  }
};

TEST_P(LockTypes, ExcludesEveryOtherHolder) {
  // With 20000 rounds the sum must be 80000; two overlapping increments would leave it smaller.
  EXPECT_EQ(hammer(4, kRounds, false), 4L * kRounds);
}

// Threads pinned to one processor must still hand the lock on.
TEST_P(LockTypes, ThreadsSharingOneProcessorMakeProgress) {
  EXPECT_EQ(hammer(3, kRounds / 10, true), 3L * (kRounds / 10));
}

TEST_P(LockTypes, TryLockOnALockHeldElsewhereReportsBusy) {
  ASSERT_EQ(kvx_qnl_Lock_lock(&lock), KVX_QNL_OK);
  // Starts at neither 0 nor 1, so the 0 expected below must have been written by the call.
  uint32_t flag = 7;
  KvxResult r = 0;
  // The attempt needs a second thread, since the reentrant type would let its holder in again.
  std::thread([&] { r = kvx_qnl_Lock_tryLock(&lock, &flag); }).join();
  EXPECT_EQ(r, KVX_QNL_OK);
  EXPECT_EQ(flag, 0u);
  ASSERT_EQ(kvx_qnl_Lock_unlock(&lock), KVX_QNL_OK);
  // One thread both takes and releases the lock, as the reentrant type accepts an unlock only from
  // its holder. Or-ing the codes keeps an early failure visible after later successes.
  std::thread([&] {
    flag = 0;
    for (int i = 0; i < 100 && flag == 0; ++i) r |= kvx_qnl_Lock_tryLock(&lock, &flag);
    if (flag) r |= kvx_qnl_Lock_unlock(&lock);
  }).join();
  EXPECT_EQ(r, KVX_QNL_OK);
  EXPECT_EQ(flag, 1u);
}

TEST_P(LockTypes, LockBlocksUntilTheHolderReleases) {
  ASSERT_EQ(kvx_qnl_Lock_lock(&lock), KVX_QNL_OK);
  std::atomic<bool> inside{false};
  std::thread t([&] {
    EXPECT_EQ(kvx_qnl_Lock_lock(&lock), KVX_QNL_OK);
    inside = true;
    EXPECT_EQ(kvx_qnl_Lock_unlock(&lock), KVX_QNL_OK);
  });
  // Gives the thread time to reach the held lock. A thread that starts late leaves inside false as
  // well, so a slow machine cannot fail the next check.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(inside.load());
  ASSERT_EQ(kvx_qnl_Lock_unlock(&lock), KVX_QNL_OK);
  t.join();
  EXPECT_TRUE(inside.load());
}

INSTANTIATE_TEST_SUITE_P(ReentrantAndSpin, LockTypes, ::testing::Values(0, 1));

class ConditionThreads : public ::testing::Test {
 protected:
  HeapEnv heap;
  Lock lock;
  Condition cond;
  int state = 0;  // guarded by lock
  void SetUp() override {
    kvx_qnl_construct_Lock(&lock, &heap.env);
    ASSERT_EQ(kvx_qnl_Lock_init(&lock, 0), KVX_QNL_OK);
    kvx_qnl_construct_Condition(&cond, &heap.env);
    ASSERT_EQ(kvx_qnl_Condition_init(&cond, &lock), KVX_QNL_OK);
  }
  void TearDown() override {
    EXPECT_EQ(kvx_qnl_destruct_Condition(&cond), KVX_QNL_OK);
    EXPECT_EQ(kvx_qnl_destruct_Lock(&lock), KVX_QNL_OK);
    EXPECT_EQ(heap.used(), 0u);
  }
  // Changes state and signals under one hold of the lock, so a waiter cannot test the old state
  // and then miss the wake-up before it sleeps.
  void set(int v, bool all) {
    kvx_qnl_Lock_lock(&lock);
    state = v;
    EXPECT_EQ(all ? kvx_qnl_Condition_signalAll(&cond) : kvx_qnl_Condition_signal(&cond), KVX_QNL_OK);
    kvx_qnl_Lock_unlock(&lock);
  }
};

TEST_F(ConditionThreads, PingPongHandsEachTurnOver) {
  const int turns = kRounds / 20;
  std::thread other([&] {
    // The lock is held across the whole loop; only the wait inside await lets the other side run.
    kvx_qnl_Lock_lock(&lock);
    for (int i = 0; i < turns; ++i) {
      while (state % 2 == 0) EXPECT_EQ(kvx_qnl_Condition_await(&cond), KVX_QNL_OK);
      ++state;
      kvx_qnl_Condition_signal(&cond);
    }
    kvx_qnl_Lock_unlock(&lock);
  });
  kvx_qnl_Lock_lock(&lock);
  for (int i = 0; i < turns; ++i) {
    // An odd state is the other thread's turn, an even one this thread's: 0 becomes 1 here, 2 over
    // there, 3 here again. After 1000 turns each, state is 2000.
    ++state;
    kvx_qnl_Condition_signal(&cond);
    while (state % 2 == 1) EXPECT_EQ(kvx_qnl_Condition_await(&cond), KVX_QNL_OK);
  }
  kvx_qnl_Lock_unlock(&lock);
  other.join();
  EXPECT_EQ(state, 2 * turns);
}

TEST_F(ConditionThreads, SignalAllWakesEveryWaiter) {
  constexpr int kWaiters = 6;
  std::atomic<int> waiting{0}, woken{0};
  std::vector<std::thread> ts;
  for (int i = 0; i < kWaiters; ++i)
    ts.emplace_back([&, i] {
      kvx_qnl_Lock_lock(&lock);
      // Counted with the lock held, so once the count is full, set() gets the lock only after the
      // last waiter has released it by waiting.
      ++waiting;
      while (state == 0) {
        // Half wait without limit, half with a deadline far away.
        KvxResult r = i % 2 ? kvx_qnl_Condition_await(&cond) : kvx_qnl_Condition_awaitMillis(&cond, 60000);
        EXPECT_EQ(r, KVX_QNL_OK);
      }
      ++woken;
      kvx_qnl_Lock_unlock(&lock);
    });
  while (waiting.load() < kWaiters) std::this_thread::yield();
  set(1, true);
  for (auto& t : ts) t.join();
  EXPECT_EQ(woken.load(), kWaiters);
}

TEST_F(ConditionThreads, TimedWaitReturnsWhenSignalled) {
  std::atomic<bool> ready{false};
  KvxResult r = 1;
  std::thread t([&] {
    kvx_qnl_Lock_lock(&lock);
    ready = true;
    r = KVX_QNL_OK;
    while (state == 0 && r == KVX_QNL_OK) r = kvx_qnl_Condition_awaitMillis(&cond, 60000);
    kvx_qnl_Lock_unlock(&lock);
  });
  while (!ready.load()) std::this_thread::yield();
  auto t0 = std::chrono::steady_clock::now();
  set(1, false);
  t.join();
  EXPECT_EQ(r, KVX_QNL_OK);
  // The bound lies well under the 60 second deadline, so a wake-up by signal can be told from one
  // by expiry.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(30));
}

}  // namespace
