/*
 * Defines namespace-scope objects whose starting values are all fixed at compile time, so none
 * depends on the order of dynamic initialization.
 */
#include "run/state.h"

namespace rbear {

namespace {

// Must stay constexpr, because the constinit names below accept only a constant initializer.
constexpr PathString path_of(std::string_view text) {
  PathString path;
  path.assign(text);
  return path;
}

}  // namespace

constinit PathString MYFNAME = path_of("kpl1.txt");
constinit PathString INFNAME = path_of("kpl2.txt");
constinit TextFile INFIL;
constinit TextFile OUTFIL;
constinit LineString INLIN;

constinit Real R0 = 0;
constinit Real MYLAT = 0;
constinit Real MYLON = 0;
constinit Real HISLAT = 0;
constinit Real HISLON = 0;
constinit Real L1 = 0;
constinit Real W1 = 0;
constinit Real L2 = 0;
constinit Real W2 = 0;
constinit Real R = 0;
constinit Real B = 0;

constinit PString<kBearingWidth> BEARING;
constinit PString<kRangeWidth> RANGE;
constinit bool SKIP = false;

// Sixteen bits wide, so a count raised past 65535 wraps to 0.
constinit std::uint16_t CNT = 0;
constinit std::uint16_t ERR = 0;
constinit IoCode IOERRORCODE = kIoOk;

}  // namespace rbear
