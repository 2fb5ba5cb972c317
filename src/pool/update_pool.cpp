// The worker pool that computes station updates ahead of the run.
#include "pool/update_pool.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <cstdint>
#include <cstring>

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
// The lock and conditions are POSIX ones, initialised statically: the pool
// adds nothing to the program's start-up.
struct PoolState {
  pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t work = PTHREAD_COND_INITIALIZER;  // a batch was submitted, or the workers stop
  pthread_cond_t done = PTHREAD_COND_INITIALIZER;  // a batch was computed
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

constinit PoolState g_pool;
constinit UpdateBatch g_batches[kBatchesInFlight];

// Holds the pool's lock for its scope. Locking and unlocking a valid,
// non-recursive mutex that this thread does not hold cannot fail.
class Locked {
 public:
  Locked() { static_cast<void>(pthread_mutex_lock(&g_pool.lock)); }
  ~Locked() { static_cast<void>(pthread_mutex_unlock(&g_pool.lock)); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;
  // Waits on `cond`, the lock given up meanwhile.
  static void wait(pthread_cond_t& cond) {
    static_cast<void>(pthread_cond_wait(&cond, &g_pool.lock));
  }
  static void unlock() { static_cast<void>(pthread_mutex_unlock(&g_pool.lock)); }
  static void lock() { static_cast<void>(pthread_mutex_lock(&g_pool.lock)); }
};

std::size_t slot_of(std::uint64_t number) {
  return static_cast<std::size_t>(number % kBatchesInFlight);
}

void* worker_main(void*) {
  const Locked held;
  for (;;) {
    while (!g_pool.stopping && g_pool.claimed == g_pool.submitted) Locked::wait(g_pool.work);
    if (g_pool.stopping) return nullptr;
    const std::size_t slot = slot_of(g_pool.claimed++);
    Locked::unlock();
    update_batch(g_batches[slot]);
    Locked::lock();
    g_pool.computed[slot] = true;
    static_cast<void>(pthread_cond_broadcast(&g_pool.done));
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
    const Locked held;
    g_pool.computed[slot] = false;
  }
  g_batches[slot].count = 0;
  return &g_batches[slot];
}

void pool_submit() {
  const Locked held;
  const std::size_t slot = slot_of(g_pool.submitted++);
  if (g_pool.workers > 0) {
    static_cast<void>(pthread_cond_signal(&g_pool.work));
    return;
  }
  // No workers: computed here, as a worker would.
  g_pool.claimed = g_pool.submitted;
  Locked::unlock();
  update_batch(g_batches[slot]);
  Locked::lock();
  g_pool.computed[slot] = true;
}

const UpdateBatch* pool_take() {
  const Locked held;
  if (g_pool.taken == g_pool.submitted) return nullptr;
  const std::size_t slot = slot_of(g_pool.taken++);
  while (!g_pool.computed[slot]) Locked::wait(g_pool.done);
  return &g_batches[slot];
}

void pool_release() {
  if (g_pool.released < g_pool.taken) ++g_pool.released;
}

std::size_t pool_pending() {
  const Locked held;
  return static_cast<std::size_t>(g_pool.submitted - g_pool.taken);
}

void pool_stop() {
  {
    const Locked held;
    g_pool.stopping = true;
  }
  static_cast<void>(pthread_cond_broadcast(&g_pool.work));
  for (unsigned k = 0; k < g_pool.workers; ++k) {
    static_cast<void>(pthread_join(g_pool.threads[k], nullptr));
  }
  const Locked held;
  g_pool.workers = 0;
  g_pool.started = g_pool.stopping = false;
  g_pool.filled = g_pool.taken = g_pool.released = 0;
  g_pool.submitted = g_pool.claimed = 0;
  for (bool& c : g_pool.computed) c = false;
}

}  // namespace rbear
