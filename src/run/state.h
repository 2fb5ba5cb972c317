// The program-wide state of a run, all of it, in one place. Every variable
// lives for the whole run; none is allocated.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/files/iocodes.h"
#include "platform/files/text_file.h"
#include "station/fields.h"
#include "text/pstring.h"
#include "text/real.h"

namespace rbear {

// Files. INFIL serves first for the home-position file, then for the list.
extern PathString MYFNAME;                                  // home-position file, "kpl1.txt"
extern PathString INFNAME;                                  // station list, "kpl2.txt"
inline constexpr std::string_view OUTFNAME = "$rbear.tmp";  // work file, current directory
extern TextFile INFIL;                                      // input: home file, then station list
extern TextFile OUTFIL;                                     // the work file during the pass
extern LineString INLIN;                                    // the line last read

// Positions. Degrees: latitude north positive, longitude WEST positive.
extern Real R0;      // degrees to radians, pi/180
extern Real MYLAT;   // home latitude, degrees
extern Real MYLON;   // home longitude, degrees
extern Real HISLAT;  // station latitude, degrees
extern Real HISLON;  // station longitude, degrees
extern Real L1;      // home latitude, radians
extern Real W1;      // home longitude, radians
extern Real L2;      // station latitude, radians
extern Real W2;      // station longitude, radians
extern Real R;       // range from CALC, statute miles
extern Real B;       // bearing from CALC, degrees

// The current station line's results.
extern PString<kBearingWidth> BEARING;  // bearing text, empty when not converted
extern PString<kRangeWidth> RANGE;      // range text, empty when not converted
extern bool SKIP;                       // latitude or longitude did not convert

// Counters and codes.
extern std::uint16_t CNT;   // station lines handled, wraps to 0 after 65535
extern std::uint16_t ERR;   // result code of the last field conversion
extern IoCode IOERRORCODE;  // I/O result code fetched after the last unchecked operation

}  // namespace rbear
