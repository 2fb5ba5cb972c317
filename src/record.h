// The station record update: one line of the station list.
#pragma once

namespace rbear {

// Reads the next station line, converts its latitude and longitude,
// computes range and bearing from home, writes the updated line to the work
// file and shows the running count.
void PROCESS_A_RECORD();

}  // namespace rbear
