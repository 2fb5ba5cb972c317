// The station record update of every line of the list.
#pragma once

#include <cstdint>

#include "platform/files/text_file.h"
#include "station/update.h"
#include "text/pstring.h"

namespace rbear {

// While the end-of-file test on the station list `INFIL` reports more
// data: reads the next line into `INLIN`, updates it from the home position
// `home` (range and bearing, blank when its position does not convert),
// writes the updated line to the work file `OUTFIL` and shows the running
// count `CNT`, raised first, on row 6. A failed write is shown on row 7 and
// ends the run through the error stop; a failed end test or read is a
// run-time stop.
//
// The lines are read and written in order on the run's thread; their
// updates, pure computations, are made in batches, on worker threads for a
// long list (pool/update_pool.h). The screen, the files, the count and
// every stop are as when each line is done in turn: a batch's lines are
// counted once they are written and committed, and a failure of any of them
// stops the run at that line.
void PROCESS_RECORDS(const HomePosition& home, TextFile& INFIL, TextFile& OUTFIL, LineString& INLIN,
                     std::uint16_t& CNT);

}  // namespace rbear
