// rbear-map with a failing system call, for the tests: the program's own
// main (src/map/main.cpp) linked with this file, which installs the failure
// before main runs. RBEAR_MAP_FAILURE=CALL:N:E, in the tests' one vocabulary
// of failing calls (support/faults.h), makes the Nth call of CALL through
// the seam fail with errno E; unset, nothing fails.
#include <cstdlib>
#include <optional>

#include "support/faults.h"

namespace {

struct PlannedFailure {
  PlannedFailure() {
    rbear::testing::FaultPlan plan;
    const char* const text = std::getenv("RBEAR_MAP_FAILURE");
    if (text != nullptr && *text != '\0' && !rbear::testing::parse_failure(text, plan)) {
      std::_Exit(198);
    }
    injector.emplace(plan);
  }
  std::optional<rbear::testing::FaultInjector> injector;
};

// Made before main, in force until the process ends.
PlannedFailure g_failure;

}  // namespace
