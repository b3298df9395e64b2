// Test helper: task and index functions for the executor tests, counting what ran.
#ifndef KVX_TESTS_BASE_EXECUTOR_TASKS_H
#define KVX_TESTS_BASE_EXECUTOR_TASKS_H

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

// Task data: marks runs[index] and returns `code`.
struct Counted {
  std::atomic<int>* runs;
  int32_t index;
  uint32_t code;
};
inline uint32_t runCounted(void* data) {
  Counted* c = static_cast<Counted*>(data);
  c->runs[c->index].fetch_add(1);
  return c->code;
}

// The code index function returns: one bit per index modulo 8, and a failure at index 5.
inline uint32_t indexCode(int32_t index) { return index == 5 ? 0x80000010u : (1u << (index % 8)); }
inline uint32_t indexCodes(int32_t count) {
  uint32_t all = 0;
  for (int32_t i = 0; i < count; ++i) all |= indexCode(i);
  return all;
}

// Argument of coverIndex: hits per index, calls in flight and made, the count each call must see.
struct Coverage {
  static constexpr int kMax = 512;
  std::atomic<int> hits[kMax] = {};
  std::atomic<int> inFlight{0};
  std::atomic<int> calls{0};
  std::atomic<int> badCount{0};
  int32_t expectedCount = -1;  // -1: any
  int sleepMicros = 0;
};
inline uint32_t coverIndex(void* arg, int32_t index, int32_t count) {
  Coverage* c = static_cast<Coverage*>(arg);
  c->inFlight.fetch_add(1);
  if (c->expectedCount >= 0 && count != c->expectedCount) c->badCount.fetch_add(1);
  if (index >= 0 && index < count && index < Coverage::kMax) c->hits[index].fetch_add(1);
  if (c->sleepMicros) std::this_thread::sleep_for(std::chrono::microseconds(c->sleepMicros));
  c->calls.fetch_add(1);
  c->inFlight.fetch_sub(1);
  return indexCode(index);
}

#endif
