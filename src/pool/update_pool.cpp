// The worker pool that computes station updates ahead of the run.
#include "pool/update_pool.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>

namespace rbear {

namespace {

// Enough for the update of a line (a few hundred bytes of stack) and the
// maths library under it, with a wide margin.
constexpr std::size_t kWorkerStackBytes = std::size_t{256} * 1024;

// Batches are numbered in the order pool_fill_next gives them out; number n
// lives in g_batches[n % kBatchesInFlight]. At every moment
// released <= taken <= submitted <= filled and claimed <= submitted, and
// filled - released <= kBatchesInFlight: a batch is filled again only after
// the run released it.
struct PoolState {
  std::mutex lock;
  std::condition_variable work;  // a batch was submitted, or the workers stop
  std::condition_variable done;  // a batch was computed
  unsigned workers = 0;
  bool started = false;
  bool stopping = false;
  pthread_t threads[kMaxWorkers] = {};
  // Written by the run's thread only.
  std::uint64_t filled = 0;
  std::uint64_t taken = 0;
  std::uint64_t released = 0;
  // Under `lock`.
  std::uint64_t submitted = 0;
  std::uint64_t claimed = 0;  // batches a worker has begun
  bool computed[kBatchesInFlight] = {};
};

PoolState g_pool;
UpdateBatch g_batches[kBatchesInFlight];

std::size_t slot_of(std::uint64_t number) {
  return static_cast<std::size_t>(number % kBatchesInFlight);
}

void* worker_main(void*) {
  std::unique_lock<std::mutex> held(g_pool.lock);
  for (;;) {
    g_pool.work.wait(held, [] { return g_pool.stopping || g_pool.claimed < g_pool.submitted; });
    if (g_pool.stopping) return nullptr;
    const std::size_t slot = slot_of(g_pool.claimed++);
    held.unlock();
    update_batch(g_batches[slot]);
    held.lock();
    g_pool.computed[slot] = true;
    g_pool.done.notify_all();
  }
}

// Starts one worker with every signal blocked (a new thread inherits the
// mask of the thread that creates it). False if it cannot be created.
bool start_worker(pthread_t& thread) {
  sigset_t all;
  sigset_t old;
  sigfillset(&all);
  if (pthread_sigmask(SIG_BLOCK, &all, &old) != 0) return false;
  pthread_attr_t attr;
  bool ok = pthread_attr_init(&attr) == 0;
  if (ok) {
    // The default size is only a wish the system may refuse; then the
    // default stack is used.
    static_cast<void>(pthread_attr_setstacksize(&attr, kWorkerStackBytes));
    ok = pthread_create(&thread, &attr, worker_main, nullptr) == 0;
    static_cast<void>(pthread_attr_destroy(&attr));
  }
  // The caller's mask as it was; setting a mask saved a moment ago cannot fail.
  static_cast<void>(pthread_sigmask(SIG_SETMASK, &old, nullptr));
  return ok;
}

}  // namespace

void update_batch(UpdateBatch& batch) {
  for (std::size_t k = 0; k < batch.count; ++k) {
    const LineHead& head = batch.lines[k];
    const StationUpdate update = update_station_line(batch.home, {head.text, head.len});
    std::memcpy(batch.updated[k], update.line, kUpdatedLineLength);
  }
}

unsigned usable_cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  const int count = CPU_COUNT(&set);
  return count > 0 ? static_cast<unsigned>(count) : 1;
}

unsigned pool_start(unsigned workers) {
  if (g_pool.started) return g_pool.workers;
  g_pool.started = true;
  if (workers > kMaxWorkers) workers = kMaxWorkers;
  while (g_pool.workers < workers && start_worker(g_pool.threads[g_pool.workers])) {
    ++g_pool.workers;
  }
  return g_pool.workers;
}

UpdateBatch* pool_fill_next() {
  if (g_pool.filled - g_pool.released == kBatchesInFlight) return nullptr;
  const std::size_t slot = slot_of(g_pool.filled++);
  {
    const std::lock_guard<std::mutex> held(g_pool.lock);
    g_pool.computed[slot] = false;
  }
  g_batches[slot].count = 0;
  return &g_batches[slot];
}

void pool_submit() {
  std::unique_lock<std::mutex> held(g_pool.lock);
  const std::size_t slot = slot_of(g_pool.submitted++);
  if (g_pool.workers > 0) {
    g_pool.work.notify_one();
    return;
  }
  // No workers: computed here, as a worker would.
  g_pool.claimed = g_pool.submitted;
  held.unlock();
  update_batch(g_batches[slot]);
  held.lock();
  g_pool.computed[slot] = true;
}

const UpdateBatch* pool_take() {
  std::unique_lock<std::mutex> held(g_pool.lock);
  if (g_pool.taken == g_pool.submitted) return nullptr;
  const std::size_t slot = slot_of(g_pool.taken++);
  g_pool.done.wait(held, [slot] { return g_pool.computed[slot]; });
  return &g_batches[slot];
}

void pool_release() {
  if (g_pool.released < g_pool.taken) ++g_pool.released;
}

std::size_t pool_pending() {
  const std::lock_guard<std::mutex> held(g_pool.lock);
  return static_cast<std::size_t>(g_pool.submitted - g_pool.taken);
}

void pool_stop() {
  {
    const std::lock_guard<std::mutex> held(g_pool.lock);
    g_pool.stopping = true;
  }
  g_pool.work.notify_all();
  for (unsigned k = 0; k < g_pool.workers; ++k) {
    static_cast<void>(pthread_join(g_pool.threads[k], nullptr));
  }
  const std::lock_guard<std::mutex> held(g_pool.lock);
  g_pool.workers = 0;
  g_pool.started = g_pool.stopping = false;
  g_pool.filled = g_pool.taken = g_pool.released = 0;
  g_pool.submitted = g_pool.claimed = 0;
  for (bool& c : g_pool.computed) c = false;
}

}  // namespace rbear
