// What the units of the text files share among themselves (text_file.cpp,
// text_input.cpp, replace.cpp), and nobody else includes: the characters of
// the line rules, how a failure is recorded on a file, and the end of a
// file's pin.
#pragma once

#include "platform/files/iocodes.h"
#include "platform/files/text_file.h"
#include "text/line_rules.h"

namespace rbear {

namespace file_ops {

// The characters of the line rules.
using line_rules::kCR;
using line_rules::kCtrlZ;
using line_rules::kLF;

// Sets the file's code (and errno: 0 for a code of the services' own) and
// the pending code.
void fail(TextFile& file, IoCode code);
void fail_errno(TextFile& file, int err, IoDirection direction);

// Closes the file's pin (TextFile), if it has one. Nothing is written
// through a pin and the file was flushed through its other descriptor, so
// its close can lose nothing and has nothing to report.
void let_go_of_pin(TextFile& file);

}  // namespace file_ops

}  // namespace rbear
