// rbear-map or rbear-list with a failing system call, a signal or an
// allocation failure at a chosen call, for the tests: the program's own
// main (src/map/main.cpp or src/list/main.cpp) linked with this file,
// which installs the plan before main runs. In the tests' one vocabulary
// of calls (support/faults.h), from the environment:
//   RBEAR_FAILURE=CALL:N:E       the Nth call of CALL fails with errno E
//   RBEAR_SIGNAL_AT=CALL:N:SIG   signal SIG is raised just before the Nth
//                                call of CALL (the 2nd write of an output:
//                                its temporary file holds the first block)
//   RBEAR_BAD_ALLOC_AT=CALL:N    from just before the Nth call of CALL on,
//                                every allocation by operator new throws
//                                std::bad_alloc, as when memory has run out
// Unset, nothing of it happens.
#include <signal.h>

#include <cstdlib>
#include <new>
#include <optional>
#include <string>

#include "support/faults.h"

namespace {

using rbear::testing::CallInfo;
using rbear::testing::FaultPlan;

constexpr int kBadPlan = 198;  // an exit status the programs never use

// Read before main: plain values, so their order of making does not matter.
FaultPlan g_signal_at;  // .err holds the signal
FaultPlan g_alloc_at;   // .err unused
bool g_allocations_fail = false;

// A plan from the environment variable `name` ("CALL:N:X", or "CALL:N"
// when `with_value` is false); false when it is set and is not one.
bool read_plan(const char* name, bool with_value, FaultPlan& plan) {
  const char* const text = std::getenv(name);
  if (text == nullptr || *text == '\0') return true;
  const std::string full = with_value ? std::string(text) : std::string(text) + ":0";
  return rbear::testing::parse_failure(full, plan);
}

bool at(const FaultPlan& plan, const CallInfo& info) {
  return plan.nth != 0 && info.call == plan.call && info.n == plan.nth;
}

void observe(CallInfo& info) {
  if (at(g_alloc_at, info)) g_allocations_fail = true;
  if (at(g_signal_at, info)) static_cast<void>(raise(g_signal_at.err));
}

struct PlannedFaults {
  PlannedFaults() {
    FaultPlan plan;
    if (!read_plan("RBEAR_FAILURE", true, plan) ||
        !read_plan("RBEAR_SIGNAL_AT", true, g_signal_at) ||
        !read_plan("RBEAR_BAD_ALLOC_AT", false, g_alloc_at)) {
      std::_Exit(kBadPlan);
    }
    plan.observe = observe;
    injector.emplace(plan);
  }
  std::optional<rbear::testing::FaultInjector> injector;
};

// Made before main, in force until the process ends.
PlannedFaults g_faults;

}  // namespace

// Every allocation of the program goes through these: once the planned
// call has come, each throws as operator new does when memory has run out.
void* operator new(std::size_t size) {
  if (g_allocations_fail) throw std::bad_alloc();
  // NOLINTNEXTLINE(cppcoreguidelines-no-malloc): operator new's own storage
  if (void* const p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

void operator delete(void* p) noexcept {
  std::free(p);  // NOLINT(cppcoreguidelines-no-malloc): operator new's own storage
}

void operator delete(void* p, std::size_t /*size*/) noexcept {
  std::free(p);  // NOLINT(cppcoreguidelines-no-malloc): operator new's own storage
}
