// The edits of a data file's text that rbear-list makes, as rbear reads
// the file: lines added at the end of its data, its first line replaced.
#pragma once

#include <string>
#include <string_view>

namespace rbear::list {
// `content` with `lines` (each ending with the line end) added where rbear
// reads the list's last line: after the last line end, with one put in
// first when the last line has none, and before a Ctrl-Z (which ends the
// data: nothing after it is ever read), which stays with what follows it.
[[nodiscard]] std::string appended(std::string_view content, std::string_view lines);

// `content` with its first line (up to its line end) replaced by `line`.
[[nodiscard]] std::string first_line_replaced(std::string_view content, std::string_view line);

}  // namespace rbear::list
