// The worker pool that computes station updates ahead of the run.
#include "pool/update_pool.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace rbear {

namespace {

// Enough for the update of a line (a few hundred bytes of stack) and the
// maths library under it, with a wide margin.
constexpr std::size_t kWorkerStackBytes = std::size_t{256} * 1024;

// How long a thread that waits (a worker for a batch, the run for a batch
// computed) looks again and again before it goes to sleep: about the time
// the run takes to read a batch, so that in a steady pass nobody sleeps and
// the run never has to wake anybody.
constexpr auto kSpinTime = std::chrono::microseconds(200);

// Batches are numbered in the order pool_fill_next gives them out; number n
// lives in g_batches[n % kBatchesInFlight]. At every moment
// released <= taken <= handed <= filled (handed: submitted) and claimed <= submitted, and
// filled - released <= kBatchesInFlight: a batch is filled again only after
// the run released it. The counts shared with the workers are 32-bit
// atomics (the size a futex waits on), compared as differences, so that
// their wrapping does no harm.
//
// The run's thread hands a batch over by its release store of `submitted`;
// a worker claims it by raising `claimed` and hands it back by its release
// store of the batch's number + 1 into `done` of its slot. Nothing else is
// shared. A thread that has waited kSpinTime in vain sleeps on the count
// it waits for. The run wakes a worker only when all sleep; a worker that
// claims a batch while more wait and none is looking wakes another, so the
// workers awake follow the work (`sleepers` and `spinners` count them).
struct PoolState {
  unsigned workers = 0;
  bool started = false;
  pthread_t threads[kMaxWorkers] = {};
  // The run's thread only.
  std::uint64_t filled = 0;
  std::uint64_t handed = 0;  // submitted
  std::uint64_t taken = 0;
  std::uint64_t released = 0;
  // Shared.
  std::atomic<std::uint32_t> submitted{0};
  std::atomic<std::uint32_t> claimed{0};
  std::atomic<std::uint32_t> done[kBatchesInFlight] = {};
  std::atomic<std::uint32_t> spinners{0};
  std::atomic<std::uint32_t> sleepers{0};
  std::atomic<bool> stopping{false};
};

constinit PoolState g_pool;
constinit UpdateBatch g_batches[kBatchesInFlight];

std::size_t slot_of(std::uint64_t number) {
  return static_cast<std::size_t>(number % kBatchesInFlight);
}

// Looks at `ready` until it is true or kSpinTime has gone by; says which.
template <typename Ready>
bool spin_until(Ready ready) {
  constexpr int kLooksBetweenClocks = 64;
  const auto until = std::chrono::steady_clock::now() + kSpinTime;
  for (;;) {
    for (int k = 0; k < kLooksBetweenClocks; ++k) {
      if (ready()) return true;
#if defined(__SSE2__)
      _mm_pause();
#endif
    }
    if (std::chrono::steady_clock::now() >= until) return ready();
  }
}

void* worker_main(void*) {
  for (;;) {
    if (g_pool.stopping.load()) return nullptr;
    std::uint32_t claimed = g_pool.claimed.load();
    const std::uint32_t seen = g_pool.submitted.load();
    if (claimed != seen) {
      if (!g_pool.claimed.compare_exchange_weak(claimed, claimed + 1)) continue;
      if (g_pool.stopping.load()) return nullptr;  // what moved was the stop
      // More are waiting and nobody is looking for them: one more worker.
      if (claimed + 1 != g_pool.submitted.load() && g_pool.spinners.load() == 0 &&
          g_pool.sleepers.load() > 0) {
        g_pool.submitted.notify_one();
      }
      const std::size_t slot = slot_of(claimed);
      update_batch(g_batches[slot]);
      g_pool.done[slot].store(claimed + 1, std::memory_order_release);
      g_pool.done[slot].notify_one();  // the run may sleep on it
      continue;
    }
    // Nothing to claim: look for a while, then sleep until a batch comes
    // (or the pool stops, which also moves `submitted`).
    g_pool.spinners.fetch_add(1);
    const bool came = spin_until([seen] { return g_pool.submitted.load() != seen; });
    if (!came) g_pool.sleepers.fetch_add(1);
    g_pool.spinners.fetch_sub(1);
    if (!came) {
      g_pool.submitted.wait(seen);
      g_pool.sleepers.fetch_sub(1);
    }
  }
}

// The signals of a fault in the thread itself (and abort). They stay open
// on a worker: blocked, a fault there would end the process by the default
// action, past the crash handler that gives the terminal back.
constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// Starts one worker with every signal blocked but the faults (a new thread
// inherits the mask of the thread that creates it). False if it cannot be
// created.
bool start_worker(pthread_t& thread) {
  sigset_t blocked;
  sigset_t old;
  sigfillset(&blocked);
  for (const int sig : kFaultSignals) sigdelset(&blocked, sig);
  if (pthread_sigmask(SIG_SETMASK, &blocked, &old) != 0) return false;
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
  std::size_t k = 0;
  static_cast<void>(line_rules::for_each_line(
      batch.text, batch.text_size, [&batch, &k](const unsigned char* text, std::size_t len) {
        if (k == batch.count) return;  // never more than counted
        const std::string_view head(reinterpret_cast<const char*>(text),
                                    len < kKeptColumns ? len : kKeptColumns);
        const StationUpdate update = update_station_line(batch.home, head);
        std::memcpy(batch.updated[k], update.line, kUpdatedLineLength);
        std::memcpy(batch.updated[k] + kUpdatedLineLength, batch.line_end, kLineEndLength);
        ++k;
      }));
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
  UpdateBatch& batch = g_batches[slot_of(g_pool.filled++)];
  batch.count = 0;
  batch.text_size = 0;
  return &batch;
}

void pool_submit() {
  const auto number = static_cast<std::uint32_t>(g_pool.handed++);
  if (g_pool.workers == 0) {
    // No workers: computed here, as a worker would.
    const std::size_t slot = slot_of(number);
    update_batch(g_batches[slot]);
    g_pool.done[slot].store(number + 1, std::memory_order_release);
    g_pool.submitted.store(number + 1, std::memory_order_release);
    g_pool.claimed.store(number + 1);
    return;
  }
  g_pool.submitted.store(number + 1);
  // A worker that is awake takes it (and wakes another when more wait);
  // only when all sleep is one woken here. A worker going to sleep counts
  // itself a sleeper first and sleeps only while `submitted` is what it
  // saw: either it sees this batch, or this sees it asleep.
  if (g_pool.sleepers.load() == g_pool.workers) g_pool.submitted.notify_one();
}

const UpdateBatch* pool_take() {
  if (g_pool.taken == g_pool.handed) return nullptr;
  const std::uint64_t number = g_pool.taken++;
  const std::size_t slot = slot_of(number);
  std::atomic<std::uint32_t>& done = g_pool.done[slot];
  const auto want = static_cast<std::uint32_t>(number + 1);
  if (!spin_until([&] { return done.load(std::memory_order_acquire) == want; })) {
    for (std::uint32_t now = done.load(std::memory_order_acquire); now != want;
         now = done.load(std::memory_order_acquire)) {
      done.wait(now, std::memory_order_acquire);
    }
  }
  return &g_batches[slot];
}

void pool_release() {
  if (g_pool.released < g_pool.taken) ++g_pool.released;
}

std::size_t pool_pending() {
  return static_cast<std::size_t>(g_pool.handed - g_pool.taken);
}

void pool_stop() {
  g_pool.stopping.store(true);
  // Moving `submitted` wakes every sleeper; each then sees the stop first.
  g_pool.submitted.fetch_add(1);
  g_pool.submitted.notify_all();
  for (unsigned k = 0; k < g_pool.workers; ++k) {
    static_cast<void>(pthread_join(g_pool.threads[k], nullptr));
  }
  g_pool.workers = 0;
  g_pool.started = false;
  g_pool.filled = g_pool.handed = g_pool.taken = g_pool.released = 0;
  g_pool.submitted.store(0);
  g_pool.claimed.store(0);
  for (std::atomic<std::uint32_t>& d : g_pool.done) d.store(0);
  g_pool.stopping.store(false);
}

}  // namespace rbear
