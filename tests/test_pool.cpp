// The worker pool: batches of station lines updated on worker threads give
// exactly the lines the update of one line gives, in the order submitted,
// with a bounded number of batches, and the workers take no signal but
// those of a fault of their own.
#include <dirent.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "pool/update_pool.h"
#include "station/update.h"

#include "support/fixture_data.h"

namespace rbear {
namespace {

// Station lines of every kind: converted, not converted, short, long, with
// notes after column 31.
std::vector<std::string> make_lines(std::size_t count) {
  std::vector<std::string> lines;
  std::uint32_t state = 777;
  auto next = [&state](std::uint32_t range) {
    state = state * 1103515245u + 12345u;
    return (state >> 8) % range;
  };
  char text[96];
  for (std::size_t i = 0; i < count; ++i) {
    const double lat = static_cast<double>(next(18000)) / 100.0 - 90.0;
    const double lon = static_cast<double>(next(36000)) / 100.0 - 180.0;
    std::snprintf(text, sizeof text, "STATION %-12zu%5.1f%6.1f OLD NOTE", i, lat, lon);
    std::string line = text;
    switch (next(9)) {
      case 0:
        line.resize(next(31));
        break;  // short: padded, not converted
      case 1:
        line[22] = 'x';
        break;  // a latitude that does not convert
      case 2:
        line.resize(31);
        break;  // exactly the kept columns
      default:
        break;
    }
    lines.push_back(line);
  }
  return lines;
}

// Two homes in turn, so that a home-terms cache shared between threads
// would give some lines the other home's terms.
HomePosition home_of_batch(std::size_t batch) {
  return batch % 2 == 0 ? HomePosition{40.7, 74.0} : HomePosition{-33.9, -151.2};
}

// What each batch puts after its updated lines (any two bytes).
constexpr char kRowEnd[kLineEndLength + 1] = "\r\n";

// Runs `lines` through a pool of `workers`, keeping up to `ahead` batches
// submitted before taking the oldest, and returns the updated lines in the
// order they come back.
std::vector<std::string> through_pool(const std::vector<std::string>& lines, unsigned workers,
                                      std::size_t ahead, std::size_t per_batch) {
  EXPECT_EQ(pool_start(workers), workers);
  std::vector<std::string> out;
  std::size_t next = 0;
  std::size_t batch_number = 0;
  auto take_one = [&out] {
    const UpdateBatch* b = pool_take();
    EXPECT_NE(b, nullptr);
    if (b == nullptr) return;
    for (std::size_t k = 0; k < b->count; ++k) out.emplace_back(b->updated[k], kUpdatedRowLength);
    pool_release();
  };
  while (next < lines.size()) {
    if (pool_pending() >= ahead) take_one();
    UpdateBatch* b = pool_fill_next();
    EXPECT_NE(b, nullptr);
    if (b == nullptr) break;
    EXPECT_EQ(b->count, 0u);
    b->home = home_of_batch(batch_number++);
    std::memcpy(b->line_end, kRowEnd, kLineEndLength);
    // Lines as read, with either line end, and lines read one at a time.
    for (; b->count < per_batch && next < lines.size(); ++next) {
      const std::string& line = lines[next];
      if (next % 3 == 2) {
        add_line(*b, line);
        continue;
      }
      const std::string read = line + (next % 3 == 0 ? "\r\n" : "\n");
      add_lines(*b, reinterpret_cast<const unsigned char*>(read.data()), read.size(), 1);
    }
    pool_submit();
  }
  while (pool_pending() > 0) take_one();
  EXPECT_EQ(pool_take(), nullptr);
  pool_stop();
  return out;
}

std::vector<std::string> one_by_one(const std::vector<std::string>& lines, std::size_t per_batch) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const StationUpdate u = update_station_line(home_of_batch(i / per_batch), lines[i]);
    out.push_back(std::string(u.line, kUpdatedLineLength) + kRowEnd);
  }
  return out;
}

TEST(UpdatePool, BatchesComeBackInOrderWithTheLinesOfTheOneLineUpdate) {
  const std::vector<std::string> lines = make_lines(40000);
  struct Case {
    unsigned workers;
    std::size_t ahead;      // batches submitted before the oldest is taken
    std::size_t per_batch;  // lines in a batch
  };
  for (const Case c :
       {Case{0, 1, kBatchLines}, Case{1, 3, kBatchLines}, Case{3, kBatchesInFlight, kBatchLines},
        Case{8, kBatchesInFlight, 7}, Case{8, 2, 1}, Case{kMaxWorkers, kBatchesInFlight, 1000}}) {
    SCOPED_TRACE(::testing::Message() << c.workers << " workers, " << c.ahead << " ahead, "
                                      << c.per_batch << " a batch");
    const std::vector<std::string> got = through_pool(lines, c.workers, c.ahead, c.per_batch);
    const std::vector<std::string> want = one_by_one(lines, c.per_batch);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], want[i]) << "line " << i;
  }
}

TEST(UpdatePool, NoMoreThanTheBatchesInFlightAreGivenOut) {
  ASSERT_EQ(pool_start(2), 2u);
  for (std::size_t k = 0; k < kBatchesInFlight; ++k) {
    UpdateBatch* b = pool_fill_next();
    ASSERT_NE(b, nullptr) << k;
    b->home = HomePosition{testing::kHomeLatitude, testing::kHomeLongitude};
    add_line(*b, testing::kEast.station);
    pool_submit();
  }
  EXPECT_EQ(pool_fill_next(), nullptr);  // all in flight
  const UpdateBatch* first = pool_take();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(std::string(first->updated[0], kUpdatedLineLength), testing::kEast.updated);
  EXPECT_EQ(pool_fill_next(), nullptr);  // taken, not yet released
  pool_release();
  EXPECT_NE(pool_fill_next(), nullptr);
  pool_stop();
}

// The signals the kernel has this thread block, from /proc (SigBlk).
std::string blocked_signals_of(const std::string& task) {
  std::ifstream status("/proc/self/task/" + task + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("SigBlk:", 0) == 0) return line.substr(7);
  }
  return "";
}

// The state letter of this thread ('R' running or runnable, 'S' asleep),
// from /proc.
char state_of(const std::string& task) {
  std::ifstream stat("/proc/self/task/" + task + "/stat");
  std::string line;
  std::getline(stat, line);
  const std::size_t end_of_name = line.rfind(')');
  return end_of_name == std::string::npos || end_of_name + 2 >= line.size() ? '?'
                                                                            : line[end_of_name + 2];
}

// The threads of this process but the calling one.
std::vector<std::string> other_threads() {
  std::vector<std::string> tasks;
  const std::string own = std::to_string(gettid());
  DIR* dir = opendir("/proc/self/task");
  if (dir == nullptr) return tasks;
  while (const dirent* e = readdir(dir)) {
    const std::string task = e->d_name;
    if (task != "." && task != ".." && task != own) tasks.push_back(task);
  }
  closedir(dir);
  return tasks;
}

// A fault on a worker (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) reaches
// the crash handler there, which gives the terminal back; every other
// signal is the run's thread's.
// Regression: the workers blocked the faults too, so a fault on one ended
// the process by the default action with the terminal left raw.
TEST(UpdatePool, WorkersBlockEverySignalButTheirOwnFaults) {
  // Threads there before the pool are not workers: ThreadSanitizer starts
  // one of its own with the first thread the process makes.
  std::thread([] {}).join();
  const std::vector<std::string> before = other_threads();
  const unsigned started = pool_start(4);
  ASSERT_EQ(started, 4u);
  std::vector<std::string> workers;
  for (const std::string& task : other_threads()) {
    if (std::find(before.begin(), before.end(), task) == before.end()) workers.push_back(task);
  }
  EXPECT_EQ(workers.size(), started);
  // A thread the system has just made runs with every signal blocked until
  // the thread library sets the mask it was created with; a worker with
  // nothing to do goes to sleep, well past that.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (const std::string& task : workers) {
    while (state_of(task) != 'S' && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(state_of(task), 'S') << "thread " << task << " never went to sleep";
  }
  for (const std::string& task : workers) {
    // Every signal the run handles or could be sent, 1 to 31, blocked but
    // the two that cannot be (SIGKILL, SIGSTOP) and the faults, and the
    // real-time ones.
    const unsigned long long mask = std::stoull(blocked_signals_of(task), nullptr, 16);
    for (int sig = 1; sig <= 64; ++sig) {
      if (sig == SIGKILL || sig == SIGSTOP || sig == 32 || sig == 33) continue;  // 32, 33: libc's
      const bool fault =
          sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL || sig == SIGABRT;
      EXPECT_EQ(mask >> (sig - 1) & 1, fault ? 0u : 1u)
          << "thread " << task << (fault ? " blocks" : " takes") << " signal " << sig;
    }
  }
  pool_stop();
}

TEST(UpdatePool, UsableCpusFollowsTheAffinity) {
  cpu_set_t saved;
  ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
  EXPECT_EQ(usable_cpus(), static_cast<unsigned>(CPU_COUNT(&saved)));
  cpu_set_t one;
  CPU_ZERO(&one);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &saved)) {
      CPU_SET(cpu, &one);
      break;
    }
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  EXPECT_EQ(usable_cpus(), 1u);
  ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
}

}  // namespace
}  // namespace rbear
