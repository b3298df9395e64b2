// Pel against OpenMP and a plain std::thread pool on the same work: the latency of an empty
// parallel run, and the throughput of a band kernel over an 8-bit plane.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/env.h"
#include "base/pel.h"
#include "base/pelkernel.h"

namespace {

// ---- the work ----------------------------------------------------------------------------------

struct Plane {
  // The height is cut into this many bands, each one work item for filterBand.
  int32_t width, height, bands;
  std::vector<uint8_t> src, dst;
  Plane(int32_t w, int32_t h, int32_t b) : width(w), height(h), bands(b), src((size_t)w * h), dst((size_t)w * h) {
    // The shifted term changes the pattern every 512 bytes; i * 7 alone would repeat every 256.
    for (size_t i = 0; i < src.size(); ++i) src[i] = (uint8_t)(i * 7 + (i >> 9));
  }
};

// One band of rows: a 3x3 box filter (edges clamped), the shape of the image kernels.
void filterBand(Plane* p, int32_t band) {
  // The end of one band is computed as the start of the next, so the rows are covered with no gap
  // or overlap even when the division is uneven: 1080 rows in 16 bands give rows 0 to 66, then 67
  // to 134. Bands write separate rows of dst and only read src, so they can run at the same time
  // without locks.
  int32_t y0 = (int32_t)((int64_t)p->height * band / p->bands);
  int32_t y1 = (int32_t)((int64_t)p->height * (band + 1) / p->bands);
  const int32_t w = p->width;
  for (int32_t y = y0; y < y1; ++y) {
    // The first and last rows of the plane stand in for their missing neighbours. At inner band
    // edges the real neighbour row is read, even though it belongs to another band.
    const uint8_t* a = &p->src[(size_t)(y > 0 ? y - 1 : y) * w];
    const uint8_t* b = &p->src[(size_t)y * w];
    const uint8_t* c = &p->src[(size_t)(y + 1 < p->height ? y + 1 : y) * w];
    uint8_t* d = &p->dst[(size_t)y * w];
    for (int32_t x = 0; x < w; ++x) {
      int32_t l = x > 0 ? x - 1 : x, r = x + 1 < w ? x + 1 : x;
      uint32_t s = a[l] + a[x] + a[r] + b[l] + b[x] + b[r] + c[l] + c[x] + c[r];
      // 7282 / 65536 is slightly more than 1/9, and the excess is too small to change the result
      // for sums up to 9 * 255 = 2295, where 2295 * 7282 >> 16 is 255.
      d[x] = (uint8_t)((s * 7282u) >> 16);  // s / 9
    }
  }
}

uint32_t bandItem(Plane* p, int32_t band, PelContext*) {
  filterBand(p, band);
  return 0;
}
KVX_PEL_ITEMS_KERNEL(kBand, Plane, bandItem);

uint32_t emptyItem(void*, int32_t, PelContext*) { return 0; }
KVX_PEL_ITEMS_KERNEL(kEmpty, void, emptyItem);

// ---- a plain std::thread pool ------------------------------------------------------------------

class ThreadPool {
 public:
  // Counting starts at 1 because the thread that calls run() is a worker too: ThreadPool(4) starts
  // three threads.
  explicit ThreadPool(int workers) {
    for (int i = 1; i < workers; ++i) threads_.emplace_back([this] { loop(); });
  }
  ~ThreadPool() {
    {
      // Setting the flag under the mutex keeps a worker from checking it, missing the notification
      // and then sleeping for good.
      std::lock_guard<std::mutex> g(m_);
      stop_ = true;
    }
    cv_.notify_all();
    for (auto& t : threads_) t.join();
  }
  // Runs fn(i) for i in [0, n) on the pool and the calling thread.
  void run(int n, const std::function<void(int)>& fn) {
    {
      // Everything a worker reads is set before the new generation can be seen, since loop()
      // checks generation_ under the same mutex. Only one run may be in progress at a time,
      // because these fields describe a single job.
      std::lock_guard<std::mutex> g(m_);
      fn_ = &fn;
      n_ = n;
      next_.store(0);
      active_ = (int)threads_.size() + 1;
      ++generation_;
    }
    cv_.notify_all();
    work();
    // This waits for every thread to leave work(), not just for the last item. Only then can fn go
    // out of scope and the next run overwrite fn_, n_ and next_, which work() reads without the
    // lock.
    std::unique_lock<std::mutex> l(m_);
    done_.wait(l, [this] { return active_ == 0; });
  }

 private:
  void work() {
    // Each thread claims indices until it draws one past the end, so next_ finishes above n_: four
    // items on four threads leave it at 8.
    for (int i; (i = next_.fetch_add(1)) < n_;) (*fn_)(i);
    std::lock_guard<std::mutex> g(m_);
    if (--active_ == 0) done_.notify_one();
  }
  void loop() {
    uint64_t seen = 0;
    for (;;) {
      {
        std::unique_lock<std::mutex> l(m_);
        // Comparing generations covers spurious wakeups, stops a worker from joining the same run
        // twice, and lets one that arrives after the notification start at once.
        cv_.wait(l, [&] { return stop_ || generation_ != seen; });
        if (stop_) return;
        seen = generation_;
      }
      work();
    }
  }
  std::vector<std::thread> threads_;
  std::mutex m_;
  std::condition_variable cv_, done_;
  // Points at the caller's function object and is valid only while run() is in progress.
  const std::function<void(int)>* fn_ = nullptr;
  int n_ = 0;
  std::atomic<int> next_{0};
  int active_ = 0;
  uint64_t generation_ = 0;
  bool stop_ = false;
};

// ---- Pel set-up --------------------------------------------------------------------------------

struct PelHost {
  std::vector<uint8_t> buf = std::vector<uint8_t>(1 << 16);
  Env env;
  std::unique_ptr<Pel> pel{new Pel};
  explicit PelHost(int workers) {
    kvx_qnl_construct_Env(&env, buf.data(), (uint32_t)buf.size());
    kvx_qnl_construct_Pel(pel.get(), &env);
    // The worker count is set between construct and init, so that it is in place when init runs.
    pel->params.numWorkers = workers;
    kvx_qnl_Pel_init(pel.get());
  }
  ~PelHost() {
    kvx_qnl_destruct_Pel(pel.get());
    kvx_qnl_destruct_Env(&env);
  }
};

// ---- empty runs --------------------------------------------------------------------------------

void BM_PelExecuteEmpty(benchmark::State& state) {
  int w = (int)state.range(0);
  PelHost host(w);
  for (auto _ : state) benchmark::DoNotOptimize(kvx_qnl_Pel_execute(host.pel.get(), &kEmpty, nullptr, w));
}
void BM_OpenMpEmpty(benchmark::State& state) {
  int w = (int)state.range(0);
  std::atomic<int> sink{0};
  for (auto _ : state) {
#pragma omp parallel for num_threads(w)
    for (int i = 0; i < w; ++i) benchmark::DoNotOptimize(sink.load(std::memory_order_relaxed));
  }
}
void BM_ThreadPoolEmpty(benchmark::State& state) {
  int w = (int)state.range(0);
  ThreadPool pool(w);
  // Built once outside the loop, so that its construction is not part of the measured latency.
  std::function<void(int)> fn = [](int) {};
  for (auto _ : state) pool.run(w, fn);
}
// Wall time is used because the calling thread's CPU time would leave out the time spent waiting
// for the other workers.
BENCHMARK(BM_PelExecuteEmpty)->Arg(4)->Arg(8)->UseRealTime();
BENCHMARK(BM_OpenMpEmpty)->Arg(4)->Arg(8)->UseRealTime();
BENCHMARK(BM_ThreadPoolEmpty)->Arg(4)->Arg(8)->UseRealTime();

// ---- task graph ------------------------------------------------------------------------------

// Eight empty tasks shaped like the frame pipeline, enqueued with their wait lists and waited for.
uint32_t emptyTask(void*, PelContext*) { return 0; }
KVX_PEL_TASK(kEmptyTask, void, emptyTask);

void BM_PelPipeline(benchmark::State& state) {
  PelHost host((int)state.range(0));
  // Row s names the tasks that task s waits for, with -1 for none. Entries must be smaller than s,
  // since ids[d] is read while the tasks are being enqueued in order. The longest chain is five
  // tasks, such as 0, 3, 5, 6, 7.
  static const int kDeps[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {0, -1},
                                  {-1, -1}, {3, 4},  {2, 5},  {6, -1}};
  for (auto _ : state) {
    uint32_t ids[8];
    for (int s = 0; s < 8; ++s) {
      uint32_t wait[2];
      int n = 0;
      for (int d : kDeps[s])
        if (d >= 0) wait[n++] = ids[d];
      kvx_qnl_Pel_enqueueTask(host.pel.get(), &kEmptyTask, nullptr, n, wait, &ids[s]);
    }
    // The ids are released only after all eight tasks have finished, and each iteration enqueues a
    // fresh set.
    kvx_qnl_Pel_waitForEvents(host.pel.get(), 8, ids);
    for (uint32_t id : ids) kvx_qnl_Pel_releaseEvent(host.pel.get(), id);
  }
}
BENCHMARK(BM_PelPipeline)->Arg(4)->Arg(8)->UseRealTime();

// ---- band kernels ------------------------------------------------------------------------------

// Arguments: workers, plane height (width 16:9), bands per worker.
void setBytes(benchmark::State& state, const Plane& p) {
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)p.src.size());
}
// Multiplying first keeps the result exact: 1080 gives 17,280 / 9 = 1920.
int32_t widthOf(int32_t height) { return height * 16 / 9; }

void BM_PelBand(benchmark::State& state) {
  int w = (int)state.range(0);
  Plane p(widthOf((int32_t)state.range(1)), (int32_t)state.range(1), w * (int32_t)state.range(2));
  PelHost host(w);
  for (auto _ : state) kvx_qnl_Pel_execute(host.pel.get(), &kBand, &p, p.bands);
  setBytes(state, p);
}
void BM_OpenMpBand(benchmark::State& state) {
  int w = (int)state.range(0);
  Plane p(widthOf((int32_t)state.range(1)), (int32_t)state.range(1), w * (int32_t)state.range(2));
  // Threads take one band at a time as they become free, the same way ThreadPool hands out its
  // indices.
  for (auto _ : state) {
#pragma omp parallel for num_threads(w) schedule(dynamic, 1)
    for (int b = 0; b < p.bands; ++b) filterBand(&p, b);
  }
  setBytes(state, p);
}
void BM_ThreadPoolBand(benchmark::State& state) {
  int w = (int)state.range(0);
  Plane p(widthOf((int32_t)state.range(1)), (int32_t)state.range(1), w * (int32_t)state.range(2));
  ThreadPool pool(w);
  std::function<void(int)> fn = [&p](int b) { filterBand(&p, b); };
  for (auto _ : state) pool.run(p.bands, fn);
  setBytes(state, p);
}
void bandArgs(benchmark::internal::Benchmark* b) {
  // With 1 there is a band for each worker; with 4 there are spare bands to even out the load, 32
  // of them for 8 workers.
  for (int w : {4, 8})
    for (int h : {1080, 2160}) b->Args({w, h, 1})->Args({w, h, 4});
  b->UseRealTime()->Unit(benchmark::kMicrosecond);
}
BENCHMARK(BM_PelBand)->Apply(bandArgs);
BENCHMARK(BM_OpenMpBand)->Apply(bandArgs);
BENCHMARK(BM_ThreadPoolBand)->Apply(bandArgs);

}  // namespace
