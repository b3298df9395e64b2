// Lock and Condition in one thread: initialisation, states, codes and heap use.
#include "base/condition.h"
#include "base/lock.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <chrono>

#include "base/heap_env.h"

namespace {

using Clock = std::chrono::steady_clock;

// The cast drops fractions: 29.9 ms counts as 29, so a result of 30 means that 30 full
// milliseconds have passed.
long msSince(Clock::time_point t0) {
  return (long)std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
}

// A weak compare-and-swap may fail spuriously; a free spin Lock is taken within a few tries.
uint32_t tryLockSoon(Lock* lock) {
  // The loop stops at the first success, because another try on a spin Lock already taken would
  // reset the flag to 0. A result of 0 means that all 100 tries failed.
  uint32_t flag = 0;
  for (int i = 0; i < 100 && flag == 0; ++i) EXPECT_EQ(kvx_qnl_Lock_tryLock(lock, &flag), KVX_QNL_OK);
  return flag;
}

// SetUp only constructs the lock, so each test chooses its own init. TearDown expects destruction
// to succeed and the heap to be empty, which also holds for a lock that was never initialised, but
// not for a reentrant one left locked.
class LockTest : public ::testing::Test {
 protected:
  HeapEnv heap;
  Lock lock;
  void SetUp() override { kvx_qnl_construct_Lock(&lock, &heap.env); }
  void TearDown() override {
    EXPECT_EQ(kvx_qnl_destruct_Lock(&lock), KVX_QNL_OK);
    EXPECT_EQ(heap.used(), 0u);
  }
};

TEST(LockSizes, BufferSizesCoverThePlatformObjects) {
  EXPECT_EQ(kvx_qnl_Lock_getBufferSize(0), (int32_t)sizeof(pthread_mutex_t));
  EXPECT_EQ(kvx_qnl_Lock_getBufferSize(1), 0);
  // An unknown type gives -1, which keeps it apart from the 0 of type 1, a valid type that needs
  // no buffer.
  for (int32_t t : {2, -1, 100}) EXPECT_EQ(kvx_qnl_Lock_getBufferSize(t), -1) << t;
  EXPECT_EQ(kvx_qnl_ReentrantLockImpl_getBufferSize(), kvx_qnl_Lock_getBufferSize(0));
  EXPECT_EQ(kvx_qnl_SpinLockImpl_getBufferSize(), 0);
  EXPECT_EQ(kvx_qnl_Condition_getBufferSize(), (int32_t)sizeof(pthread_cond_t));
  EXPECT_EQ(kvx_qnl_ConditionImpl_getBufferSize(), kvx_qnl_Condition_getBufferSize());
#if defined(__arm__)
  // Checked at compile time. The six Lock fields read in the next test fill 24 bytes at 4 bytes
  // each, so an added field or padding stops the ARM build.
  static_assert(sizeof(Lock) == 24 && sizeof(Condition) == 32, "record sizes on ARM");
#endif
}

TEST_F(LockTest, ConstructStoresEnvAndEmptiesTheRest) {
  EXPECT_EQ(lock.env, &heap.env);
  EXPECT_EQ(lock.impl, 0u);
  EXPECT_EQ(lock.tryLock, nullptr);
  EXPECT_EQ(lock.lock, nullptr);
  EXPECT_EQ(lock.unlock, nullptr);
  EXPECT_EQ(lock.destroy, nullptr);
}

TEST_F(LockTest, UninitialisedAndNullCalls) {
  uint32_t flag = 7;
  EXPECT_EQ(kvx_qnl_Lock_tryLock(&lock, &flag), KVX_QNL_ERROR_STATE);
  // A refused call must leave the output untouched, hence the odd starting value.
  EXPECT_EQ(flag, 7u);
  EXPECT_EQ(kvx_qnl_Lock_lock(&lock), KVX_QNL_ERROR_STATE);
  EXPECT_EQ(kvx_qnl_Lock_unlock(&lock), KVX_QNL_ERROR_STATE);
  // Recycling a lock that has nothing to release counts as success, unlike locking it.
  EXPECT_EQ(kvx_qnl_Lock_recycle(&lock), KVX_QNL_OK);
  // The lock is uninitialised too, so this code shows that arguments are checked before state.
  EXPECT_EQ(kvx_qnl_Lock_tryLock(&lock, nullptr), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_Lock_tryLock(nullptr, &flag), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_Lock_lock(nullptr), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_Lock_unlock(nullptr), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_Lock_init(nullptr, 0), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_Lock_recycle(nullptr), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_destruct_Lock(nullptr), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_construct_Lock(nullptr, &heap.env), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_ReentrantLockImpl_init(nullptr), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_SpinLockImpl_init(nullptr), KVX_QNL_ERROR_ARGUMENT);
}

// The type is refused only after the old mutex is gone: the heap is empty and locking gives a
// state error. env survives, so the same record can be initialised again. The second pass, with
// -1, starts from an already emptied lock.
TEST_F(LockTest, UnsupportedTypeDropsTheOldImplementation) {
  ASSERT_EQ(kvx_qnl_Lock_init(&lock, 0), KVX_QNL_OK);
  for (int32_t t : {2, -1}) {
    EXPECT_EQ(kvx_qnl_Lock_init(&lock, t), KVX_QNL_ERROR_UNSUPPORTED);
    EXPECT_EQ(heap.used(), 0u);
    EXPECT_EQ(kvx_qnl_Lock_lock(&lock), KVX_QNL_ERROR_STATE);
    EXPECT_EQ(lock.env, &heap.env);
  }
}

TEST_F(LockTest, ReentrantLockUsesOneHeapBlockOfItsReportedSize) {
  ASSERT_EQ(kvx_qnl_Lock_init(&lock, 0), KVX_QNL_OK);
  // heapBlockBytes turns the requested size into what the heap counts as used for such a block, so
  // a second or larger allocation would show.
  EXPECT_EQ(heap.used(), heapBlockBytes(kvx_qnl_Lock_getBufferSize(0)));
  EXPECT_NE(kvx_lock_platformMutex(&lock), nullptr);
  // Re-initialising destroys the old mutex first.
  ASSERT_EQ(kvx_qnl_Lock_init(&lock, 0), KVX_QNL_OK);
  // The same total as after the first init: the old block was freed and not kept beside the new
  // one.
  EXPECT_EQ(heap.used(), heapBlockBytes(kvx_qnl_Lock_getBufferSize(0)));
  ASSERT_EQ(kvx_qnl_Lock_init(&lock, 1), KVX_QNL_OK);
  EXPECT_EQ(heap.used(), 0u);
  // Type 1 has no platform mutex, which is what makes a Condition refuse such a lock.
  EXPECT_EQ(kvx_lock_platformMutex(&lock), nullptr);
}

// Two lock calls and two successful tryLock calls make four holds, so exactly four unlocks succeed
// and the fifth is refused. A tryLock that succeeds therefore needs its own unlock.
TEST_F(LockTest, ReentrantLockNestsAndTryLockTakesItAgain) {
  ASSERT_EQ(kvx_qnl_Lock_init(&lock, 0), KVX_QNL_OK);
  EXPECT_EQ(kvx_qnl_Lock_lock(&lock), KVX_QNL_OK);
  EXPECT_EQ(kvx_qnl_Lock_lock(&lock), KVX_QNL_OK);
  for (int i = 0; i < 2; ++i) {
    uint32_t flag = 7;
    EXPECT_EQ(kvx_qnl_Lock_tryLock(&lock, &flag), KVX_QNL_OK);
    EXPECT_EQ(flag, 1u);
  }
  for (int i = 0; i < 4; ++i) EXPECT_EQ(kvx_qnl_Lock_unlock(&lock), KVX_QNL_OK);
  // Unlocking a mutex the thread does not hold is refused by the platform.
  EXPECT_EQ(kvx_qnl_Lock_unlock(&lock), KVX_QNL_ERROR_SYSTEM);
}

TEST_F(LockTest, HeldReentrantLockCannotBeDestroyedUntilReleased) {
  ASSERT_EQ(kvx_qnl_Lock_init(&lock, 0), KVX_QNL_OK);
  ASSERT_EQ(kvx_qnl_Lock_lock(&lock), KVX_QNL_OK);
  // A byte copy of the record, compared after the three refused calls below. None of them may
  // clear a field before the platform has agreed to destroy the mutex; otherwise the holder could
  // no longer unlock it.
  Lock before = lock;
  EXPECT_EQ(kvx_qnl_Lock_recycle(&lock), KVX_QNL_ERROR_SYSTEM);
  // Init has to destroy the old mutex before it can switch type, so it fails with the same code as
  // recycle.
  EXPECT_EQ(kvx_qnl_Lock_init(&lock, 1), KVX_QNL_ERROR_SYSTEM);
  EXPECT_EQ(kvx_qnl_destruct_Lock(&lock), KVX_QNL_ERROR_SYSTEM);
  EXPECT_EQ(0, memcmp(&before, &lock, sizeof(Lock)));
  // The unlock works after the refusals, and only then can the mutex be destroyed.
  EXPECT_EQ(kvx_qnl_Lock_unlock(&lock), KVX_QNL_OK);
  EXPECT_EQ(kvx_qnl_Lock_recycle(&lock), KVX_QNL_OK);
  EXPECT_EQ(heap.used(), 0u);
  EXPECT_EQ(kvx_qnl_Lock_lock(&lock), KVX_QNL_ERROR_STATE);
  // A second recycle finds nothing to release and still succeeds.
  EXPECT_EQ(kvx_qnl_Lock_recycle(&lock), KVX_QNL_OK);
}

TEST_F(LockTest, SpinLockWordAndTryLock) {
  ASSERT_EQ(kvx_qnl_Lock_init(&lock, 1), KVX_QNL_OK);
  // A spin Lock owns no platform object, so it has no destroy function to call.
  EXPECT_EQ(lock.destroy, nullptr);
  EXPECT_EQ(heap.used(), 0u);
  EXPECT_EQ(tryLockSoon(&lock), 1u);
  // For this type impl is the lock word itself, 1 while held and 0 when free, and not a reference
  // to a heap block.
  EXPECT_EQ(lock.impl, 1u);
  uint32_t flag = 7;
  // The holder asks again and is told the lock is busy. A blocking call here would wait for its
  // own thread and never return.
  EXPECT_EQ(kvx_qnl_Lock_tryLock(&lock, &flag), KVX_QNL_OK);
  EXPECT_EQ(flag, 0u);  // not reentrant
  EXPECT_EQ(kvx_qnl_Lock_unlock(&lock), KVX_QNL_OK);
  EXPECT_EQ(lock.impl, 0u);
  EXPECT_EQ(kvx_qnl_Lock_lock(&lock), KVX_QNL_OK);
  EXPECT_EQ(lock.impl, 1u);
  EXPECT_EQ(kvx_qnl_Lock_unlock(&lock), KVX_QNL_OK);
  // Recycle leaves a spin Lock initialised.
  EXPECT_EQ(kvx_qnl_Lock_recycle(&lock), KVX_QNL_OK);
  // Unlike a recycled reentrant lock, which reports a state error, this one can be taken without
  // another init.
  EXPECT_EQ(tryLockSoon(&lock), 1u);
  EXPECT_EQ(kvx_qnl_Lock_unlock(&lock), KVX_QNL_OK);
}

// Lock_init replaces an existing implementation, whereas the Impl functions beneath it accept only
// an uninitialised lock. The unchanged heap use shows that the refused calls left no extra block
// behind.
TEST_F(LockTest, ImplInitRefusesAnInitialisedLock) {
  ASSERT_EQ(kvx_qnl_Lock_init(&lock, 0), KVX_QNL_OK);
  EXPECT_EQ(kvx_qnl_SpinLockImpl_init(&lock), KVX_QNL_ERROR_STATE);
  EXPECT_EQ(kvx_qnl_ReentrantLockImpl_init(&lock), KVX_QNL_ERROR_STATE);
  EXPECT_EQ(heap.used(), heapBlockBytes(kvx_qnl_Lock_getBufferSize(0)));
}

TEST(LockMemory, ExhaustedHeapLeavesTheLockUninitialised) {
  HeapEnv tiny(32);  // one block of at most 8 bytes
  // This test has no fixture, so it must destruct the lock itself before it checks the heap.
  Lock lock;
  kvx_qnl_construct_Lock(&lock, &tiny.env);
  EXPECT_EQ(kvx_qnl_Lock_init(&lock, 0), KVX_QNL_ERROR_MEMORY);
  // The failed init must not leave a half-filled record: the lock behaves as if only constructed,
  // and the next init can still succeed.
  EXPECT_EQ(kvx_qnl_Lock_lock(&lock), KVX_QNL_ERROR_STATE);
  EXPECT_EQ(kvx_qnl_Lock_init(&lock, 1), KVX_QNL_OK);  // a spin Lock needs no heap
  EXPECT_EQ(kvx_qnl_destruct_Lock(&lock), KVX_QNL_OK);
  EXPECT_EQ(tiny.used(), 0u);
}

// The lock is ready for use, but cond is only constructed, so tests can look at its uninitialised
// state or choose when to bind it.
class ConditionTest : public ::testing::Test {
 protected:
  HeapEnv heap;
  Lock lock;
  Condition cond;
  void SetUp() override {
    kvx_qnl_construct_Lock(&lock, &heap.env);
    ASSERT_EQ(kvx_qnl_Lock_init(&lock, 0), KVX_QNL_OK);
    kvx_qnl_construct_Condition(&cond, &heap.env);
  }
  void TearDown() override {
    // The condition goes before the lock it refers to. This also succeeds in tests that never
    // initialised it.
    EXPECT_EQ(kvx_qnl_destruct_Condition(&cond), KVX_QNL_OK);
    EXPECT_EQ(kvx_qnl_destruct_Lock(&lock), KVX_QNL_OK);
    EXPECT_EQ(heap.used(), 0u);
  }
};

TEST_F(ConditionTest, UninitialisedAndNullCalls) {
  EXPECT_EQ(kvx_qnl_Condition_await(&cond), KVX_QNL_ERROR_STATE);
  EXPECT_EQ(kvx_qnl_Condition_awaitMillis(&cond, 10), KVX_QNL_ERROR_STATE);
  EXPECT_EQ(kvx_qnl_Condition_signal(&cond), KVX_QNL_ERROR_STATE);
  // signalAll accepts an unbound condition, while signal two lines up reports a state error.
  // Callers cannot use the two interchangeably as a test for being initialised.
  EXPECT_EQ(kvx_qnl_Condition_signalAll(&cond), KVX_QNL_OK);
  EXPECT_EQ(kvx_qnl_Condition_recycle(&cond), KVX_QNL_OK);
  EXPECT_EQ(kvx_qnl_Condition_init(nullptr, &lock), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_Condition_init(&cond, nullptr), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_Condition_await(nullptr), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_Condition_awaitMillis(nullptr, 0), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_Condition_signal(nullptr), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_Condition_signalAll(nullptr), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_Condition_recycle(nullptr), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_destruct_Condition(nullptr), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_construct_Condition(nullptr, &heap.env), KVX_QNL_ERROR_ARGUMENT);
  EXPECT_EQ(kvx_qnl_ConditionImpl_init(nullptr, &lock), KVX_QNL_ERROR_ARGUMENT);
}

TEST_F(ConditionTest, InitRefusesALockWithoutAMutex) {
  // Two ways to lack a mutex: spin is initialised with a type that has none, fresh is not
  // initialised at all.
  Lock spin, fresh;
  kvx_qnl_construct_Lock(&spin, &heap.env);
  ASSERT_EQ(kvx_qnl_Lock_init(&spin, 1), KVX_QNL_OK);
  kvx_qnl_construct_Lock(&fresh, &heap.env);
  ASSERT_EQ(kvx_qnl_Condition_init(&cond, &lock), KVX_QNL_OK);
  // Heap use with one mutex and one condition. It must not move below, which shows that the new
  // lock is checked before the old condition is released.
  const uint32_t bound = heap.used();
  // A refused init leaves the bound Condition as it was.
  for (Lock* bad : {&spin, &fresh}) {
    EXPECT_EQ(kvx_qnl_Condition_init(&cond, bad), KVX_QNL_ERROR_ARGUMENT);
    EXPECT_EQ(cond.lock, &lock);
    EXPECT_EQ(heap.used(), bound);
  }
  Condition other;
  kvx_qnl_construct_Condition(&other, &heap.env);
  // The lower-level init makes the same check of the lock itself, so calling it directly does not
  // get round the rule.
  EXPECT_EQ(kvx_qnl_ConditionImpl_init(&other, &spin), KVX_QNL_ERROR_ARGUMENT);
  // The lock is acceptable here; the refusal comes from cond being bound already.
  EXPECT_EQ(kvx_qnl_ConditionImpl_init(&cond, &lock), KVX_QNL_ERROR_STATE);
  EXPECT_EQ(kvx_qnl_destruct_Lock(&spin), KVX_QNL_OK);
  EXPECT_EQ(kvx_qnl_destruct_Lock(&fresh), KVX_QNL_OK);
}

TEST_F(ConditionTest, InitUsesOneHeapBlockAndReinitReplacesIt) {
  ASSERT_EQ(kvx_qnl_Condition_init(&cond, &lock), KVX_QNL_OK);
  const uint32_t lockBytes = heapBlockBytes(kvx_qnl_Lock_getBufferSize(0));
  // One block for the mutex and one for the condition. The same sum after the second init shows
  // that the first condition block was released.
  EXPECT_EQ(heap.used(), lockBytes + heapBlockBytes(kvx_qnl_Condition_getBufferSize()));
  ASSERT_EQ(kvx_qnl_Condition_init(&cond, &lock), KVX_QNL_OK);
  EXPECT_EQ(heap.used(), lockBytes + heapBlockBytes(kvx_qnl_Condition_getBufferSize()));
  EXPECT_EQ(cond.lock, &lock);
}

TEST_F(ConditionTest, TimedWaitOfZeroOrLessExpiresAtOnce) {
  ASSERT_EQ(kvx_qnl_Condition_init(&cond, &lock), KVX_QNL_OK);
  // The platform requires the caller of a timed wait to hold the mutex.
  ASSERT_EQ(kvx_qnl_Lock_lock(&lock), KVX_QNL_OK);
  // INT32_MIN is the extreme case: negating it overflows, and a deadline computed from it lies
  // furthest in the past.
  for (int32_t ms : {0, -5, INT32_MIN}) {
    auto t0 = Clock::now();
    EXPECT_EQ(kvx_qnl_Condition_awaitMillis(&cond, ms), KVX_QNL_ERROR_TIMEOUT) << ms;
    // A generous limit, meant to catch a wait that really sleeps and not to measure speed.
    EXPECT_LT(msSince(t0), 1000) << ms;
  }
  EXPECT_EQ(kvx_qnl_Lock_unlock(&lock), KVX_QNL_OK);
}

// The deadline is read on the clock the condition variable waits on: with two different clocks
// the wait would expire at once (or far too late).
TEST_F(ConditionTest, TimedWaitLastsAtLeastItsTime) {
  ASSERT_EQ(kvx_qnl_Condition_init(&cond, &lock), KVX_QNL_OK);
  ASSERT_EQ(kvx_qnl_Lock_lock(&lock), KVX_QNL_OK);
  auto t0 = Clock::now();
  KvxResult r;
  // Each pass asks for a fresh 30 ms, so an early wake-up only lengthens the total. The loop ends
  // at the first timeout or other error, or once 30 ms have gone by.
  do {  // a spurious wake-up returns 0 early
    r = kvx_qnl_Condition_awaitMillis(&cond, 30);
  } while (r == KVX_QNL_OK && msSince(t0) < 30);
  EXPECT_EQ(r, KVX_QNL_ERROR_TIMEOUT);
  EXPECT_GE(msSince(t0), 30);
  EXPECT_EQ(kvx_qnl_Lock_unlock(&lock), KVX_QNL_OK);
}

// A signal that finds nobody waiting is simply lost; it is neither an error nor kept for a later
// wait.
TEST_F(ConditionTest, SignalsWithoutWaitersSucceed) {
  ASSERT_EQ(kvx_qnl_Condition_init(&cond, &lock), KVX_QNL_OK);
  EXPECT_EQ(kvx_qnl_Condition_signal(&cond), KVX_QNL_OK);
  EXPECT_EQ(kvx_qnl_Condition_signalAll(&cond), KVX_QNL_OK);
}

TEST_F(ConditionTest, RecycleReturnsToConstructed) {
  ASSERT_EQ(kvx_qnl_Condition_init(&cond, &lock), KVX_QNL_OK);
  EXPECT_EQ(kvx_qnl_Condition_recycle(&cond), KVX_QNL_OK);
  // Only the mutex block is left, so the condition gave back its own memory and did not touch the
  // lock's.
  EXPECT_EQ(heap.used(), heapBlockBytes(kvx_qnl_Lock_getBufferSize(0)));
  // env is kept while impl and lock are cleared, which is the state init needs to start again.
  EXPECT_EQ(cond.env, &heap.env);
  EXPECT_EQ(cond.impl, nullptr);
  EXPECT_EQ(cond.lock, nullptr);
  EXPECT_EQ(kvx_qnl_Condition_signalAll(&cond), KVX_QNL_OK);
  EXPECT_EQ(kvx_qnl_Condition_signal(&cond), KVX_QNL_ERROR_STATE);
  EXPECT_EQ(kvx_qnl_Condition_recycle(&cond), KVX_QNL_OK);
}

// A Lock recycled (or re-initialised as a spin Lock) under a bound Condition has no mutex to
// wait with: the wait is refused instead of handing the platform a stale one.
TEST_F(ConditionTest, WaitOnALockThatLostItsMutexIsRefused) {
  ASSERT_EQ(kvx_qnl_Condition_init(&cond, &lock), KVX_QNL_OK);
  ASSERT_EQ(kvx_qnl_Lock_recycle(&lock), KVX_QNL_OK);
  // The condition still has its own platform object, so the state error comes from asking the lock
  // for its mutex at the time of the wait.
  EXPECT_EQ(kvx_qnl_Condition_await(&cond), KVX_QNL_ERROR_STATE);
  EXPECT_EQ(kvx_qnl_Condition_awaitMillis(&cond, 5), KVX_QNL_ERROR_STATE);
  ASSERT_EQ(kvx_qnl_Lock_init(&lock, 1), KVX_QNL_OK);
  EXPECT_EQ(kvx_qnl_Condition_await(&cond), KVX_QNL_ERROR_STATE);
  ASSERT_EQ(kvx_qnl_Lock_init(&lock, 0), KVX_QNL_OK);
  ASSERT_EQ(kvx_qnl_Lock_lock(&lock), KVX_QNL_OK);
  // Timeout instead of a state error shows that the wait went through: the condition picked up the
  // lock's new mutex without being initialised again.
  EXPECT_EQ(kvx_qnl_Condition_awaitMillis(&cond, 0), KVX_QNL_ERROR_TIMEOUT);
  EXPECT_EQ(kvx_qnl_Lock_unlock(&lock), KVX_QNL_OK);
}

TEST(ConditionMemory, ExhaustedHeapLeavesTheConditionUninitialised) {
  // Room for the mutex and nothing more.
  const uint32_t size = heapBlockBytes(kvx_qnl_Lock_getBufferSize(0)) + 48;
  HeapEnv small(size);
  Lock lock;
  Condition cond;
  kvx_qnl_construct_Lock(&lock, &small.env);
  ASSERT_EQ(kvx_qnl_Lock_init(&lock, 0), KVX_QNL_OK);
  // Checks the setup itself: if the remaining space could hold a condition, the memory error
  // expected below would prove nothing.
  ASSERT_LT(kvx_qnl_Heap2_getFreeSize(&small.env.heap), (uint32_t)kvx_qnl_Condition_getBufferSize());
  kvx_qnl_construct_Condition(&cond, &small.env);
  EXPECT_EQ(kvx_qnl_Condition_init(&cond, &lock), KVX_QNL_ERROR_MEMORY);
  // After the failed init the condition is still in its constructed state, and destructing it
  // succeeds with nothing to free.
  EXPECT_EQ(kvx_qnl_Condition_signal(&cond), KVX_QNL_ERROR_STATE);
  EXPECT_EQ(kvx_qnl_destruct_Condition(&cond), KVX_QNL_OK);
  EXPECT_EQ(kvx_qnl_destruct_Lock(&lock), KVX_QNL_OK);
  EXPECT_EQ(small.used(), 0u);
}

}  // namespace
