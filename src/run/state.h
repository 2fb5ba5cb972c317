// The state of a run: what it reads and keeps, in one value that the main
// routine owns and passes down. Nothing of it is program-wide.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/files/text_file.h"
#include "station/data_files.h"
#include "text/pstring.h"
#include "text/real.h"

namespace rbear {

// The files, in the current directory (station/data_files.h), under the
// run's own names.
inline constexpr std::string_view MYFNAME = kHomeFileName;   // home-position file
inline constexpr std::string_view INFNAME = kListFileName;   // station list
inline constexpr std::string_view OUTFNAME = kWorkFileName;  // work file

// One run: what it reads and keeps. The names are the run's own. The codes
// it tests at once (ERR of a field conversion, IOERRORCODE fetched after an
// unchecked operation) are local to where they are tested.
struct Run {
  TextFile MYFIL;    // the home-position file, read at the start
  TextFile INFIL;    // the station list, read during the pass
  TextFile OUTFIL;   // the work file, written during the pass
  LineString INLIN;  // the line last read
  // Degrees: latitude north positive, longitude WEST positive.
  Real MYLAT = 0;         // home latitude
  Real MYLON = 0;         // home longitude
  std::uint16_t CNT = 0;  // station lines handled, wraps to 0 after 65535
};

}  // namespace rbear
