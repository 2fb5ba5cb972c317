// The station record update of every line of the list.
#pragma once

namespace rbear {

// While the end-of-file test on the station list reports more data: reads
// the next line into INLIN, updates it from the home position (MYLAT,
// MYLON), writes the updated line to the work file and shows the running
// count CNT on row 6. A failed write is shown on row 7 and ends the run
// through the error stop; a failed end test or read is a run-time stop.
//
// The lines are read and written in order on the run's thread; their
// updates, pure computations, are made in batches, on worker threads for a
// long list (pool/update_pool.h). The screen, the files, the count and
// every stop are as when each line is done in turn: a batch's lines are
// counted once they are written and committed, and a failure of any of them
// stops the run at that line.
void PROCESS_RECORDS();

}  // namespace rbear
