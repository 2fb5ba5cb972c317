// Text files: a path, a state and a 128-byte buffer, with the line rules of
// the program's data files.
//
// Reading: a line ends at CR, at LF, at CR LF (one line end) or at the end
// of the data; Ctrl-Z (26) marks the end of the data and nothing after it
// is ever delivered; a line holds at most 255 characters and the rest of a
// longer line is skipped. Writing: lines end with CR LF.
//
// Every failing operation sets the pending I/O result code INOUTRES (left
// alone by a successful one); IORESULT() fetches and clears it. Output
// operations do nothing while a code is pending, so the items after a
// failed one in the same write statement are dropped, not half-written.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string_view>

#include "platform/files/block_io.h"
#include "platform/files/file_ops.h"
#include "platform/files/iocodes.h"
#include "text/line_rules.h"
#include "text/pstring.h"

namespace rbear {

enum class FileState : std::uint8_t { kClosed, kReading, kWriting };

// A text file: its descriptor and 128-byte buffer (FileBuffer, block_io.h),
// its state, path and the code and errno of its last failed operation.
struct TextFile : FileBuffer {
  FileState state = FileState::kClosed;
  PathString path;
  IoCode result = kIoOk;  // code of the last failed operation on this file
  int error = 0;          // its errno; 0 when the code is the services' own (103, 104, 105, 5)
  bool at_end = false;    // reading: the host has no more data (or a fetch failed)
  file_ops::FileIdentity identity;  // set when opened, kept when closed
  // Written by REWRITE: a second descriptor of the file, held until the
  // replacement, so that its inode number (the identity the replacement
  // checks) cannot be given to another file meanwhile. -1 when none.
  int pin_fd = -1;
  // Reading, in the fast build: bit i is set where buf[i] (i < end) is a
  // CR, an LF or a Ctrl-Z, found for the whole buffer when it is fetched.
  std::uint64_t line_ends[2] = {};
};

// The pending I/O result code.
extern IoCode INOUTRES;

// Returns the pending code and sets it to 0.
IoCode IORESULT();

// Names a closed file (the path is cut to 79 characters) and forgets what
// was remembered of the file it named before. Never fails.
void ASSIGN(TextFile& file, std::string_view path);

// Opens an existing file for reading from its start, and remembers its
// identity and state. A directory gives 5.
void RESET(TextFile& file);

// Creates the file for writing, anew: whatever non-directory entry has its
// name (an old file, a symbolic or hard link, a FIFO) is removed without
// being followed, and the file is created exclusively with mode 0600, so
// writing through the file can never reach another file. A directory of
// that name gives 5. The identity of the new file is remembered.
void REWRITE(TextFile& file);

// Write items: blanks first up to `width`, never cut.
void WRITE_TEXT(TextFile& file, std::string_view text, std::size_t width = 0);
// The line end, CR LF.
void WRITELN(TextFile& file);

// The line end that WRITELN writes.
inline constexpr std::string_view kLineEnd = line_rules::kWrittenLineEnd;

// Lines of `length` bytes each, each ending with kLineEnd, one after the
// other at `bytes`: WRITE_TEXT(file, line k) for each line k below `count`,
// which puts the same bytes as its text and WRITELN would. The lines after
// a failed one are not written (the code is pending). The fast build hands
// them over without the single steps. Returns false when a write failed.
[[nodiscard]] bool write_ended_lines(TextFile& file, const char* bytes, std::size_t length,
                                     std::size_t count);

// Output: writes what was handed over and commits it (block_io.h): a
// failure of any hand-over made since the last commit surfaces here, if not
// before, with where the failing hand-over ends in file.failed_end; on every
// way out of the process the file is cut back to what was committed.
// Nothing while a code is pending; nothing to do on a file not open for
// writing.
void commit_output(TextFile& file);

// Closes the file. Output: the buffer is handed over and the data flushed
// to stable storage (fsync), then the file is closed even if that failed;
// the first failure is reported. Closing a closed file gives 103.
void CLOSE(TextFile& file);

// Gives up the pin REWRITE keeps (RENAME_OVER lets go of it itself), for a
// caller that put the work file in place by other means or abandons it.
void release_pin(TextFile& file);

}  // namespace rbear
