// The station record update: one line of the station list.
#pragma once

#include <cstdint>

#include "platform/files/text_file.h"
#include "station/update.h"
#include "text/pstring.h"

namespace rbear {

// Reads the next station line of `INFIL` into `INLIN`, updates it from the
// home position `home` (range and bearing, blank when its position does not
// convert), writes the updated line to the work file `OUTFIL` and shows the
// running count `CNT`, raised first, on row 6. A failed write is shown on
// row 7 and ends the run through the error stop.
void PROCESS_A_RECORD(const HomePosition& home, TextFile& INFIL, TextFile& OUTFIL,
                      LineString& INLIN, std::uint16_t& CNT);

}  // namespace rbear
