// The station record update: one line of the station list.
#pragma once

#include "fields.h"

namespace rbear {

// The update of the station line in INLIN, without any I/O: converts its
// latitude (columns 21-25) and longitude (26-31) into HISLAT and HISLON
// (SKIP when either fails), computes R and B from the home position MYLAT,
// MYLON with R0, formats BEARING and RANGE (empty when skipped), and builds
// the 39-character updated line.
void UPDATE_STATION_LINE(char (&updated)[kUpdatedLineLength]);

// Reads the next station line, converts its latitude and longitude,
// computes range and bearing from home, writes the updated line to the work
// file and shows the running count.
void PROCESS_A_RECORD();

}  // namespace rbear
