// The station record update: one line of the station list.
#pragma once

namespace rbear {

// Reads the next station line into INLIN, updates it (its position
// converted into HISLAT and HISLON, SKIP when either fails, R and B from the
// home position, BEARING and RANGE), writes the updated line to the work
// file and shows the running count on row 6. A failed write is shown on
// row 7 and ends the run through the error stop.
void PROCESS_A_RECORD();

}  // namespace rbear
