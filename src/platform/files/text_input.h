// Text files, reading: lines taken from the 128-byte fetches by the line
// rules of the data files (text_file.h), and from the input read ahead many
// at a time.
#pragma once

#include <cstddef>

#include "platform/files/text_file.h"
#include "text/pstring.h"

namespace rbear {

// Reads the next line into `line` (at most 255 characters).
void READLN(TextFile& file, LineString& line);

// True when nothing is left to read or the next character is Ctrl-Z.
// Consumes nothing (it may fetch the next buffer).
bool TEXT_EOF(TextFile& file);

// Whole lines of the file as read, one after the other with their line
// ends: `lines` of them in data[0, size). `full`: the lines were cut short
// by the room given, not by what is read ahead.
struct HeldRun {
  const unsigned char* data = nullptr;
  std::size_t size = 0;
  std::size_t lines = 0;
  bool full = false;
};

// Reads up to `max_lines` lines, each as TEXT_EOF (false) then READLN would,
// but only lines that lie wholly, with their line end, in input already
// read ahead in a large block, never a Ctrl-Z, and at most `max_bytes`
// bytes of them: such lines need no fetch, so no code can come of them.
// They are returned as they lie in that input (line_rules::for_each_line
// splits them), valid until the next read of the file; `last` gets the last
// of them as READLN would give it. Fewer than `max_lines` (none too) when
// the next line is not wholly there, ends the data or does not fit in
// `max_bytes`: TEXT_EOF and READLN then handle it. The exact build
// (kExactIo) reads none.
HeldRun read_held_run(TextFile& file, std::size_t max_lines, std::size_t max_bytes,
                      LineString& last);

}  // namespace rbear
