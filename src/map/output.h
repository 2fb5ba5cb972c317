// Writing the chart: to a file through a temporary file in the same
// directory and one atomic rename, or to the standard output.
#pragma once

#include <string>
#include <string_view>

namespace rbear::map {

// Writes `data` to `path`: first to a new temporary file beside it (named
// .NAME.XXXXXX), flushed to disk, then renamed over `path` in one step, so
// `path` is either as it was or complete. The file takes the permission
// bits of the file it replaces, or 0666 less the umask for a new one. A
// termination signal (SIGINT, SIGTERM, SIGHUP) during the write removes the
// temporary file before the process ends by that signal. On failure returns
// false with the system's reason in `reason`, and no temporary file is
// left.
bool write_file_atomically(const std::string& path, std::string_view data, std::string& reason);

// Writes `data` to the standard output. On failure returns false with the
// reason.
bool write_standard_output(std::string_view data, std::string& reason);

// `a` and `b` name the same existing file.
[[nodiscard]] bool same_file(const std::string& a, const std::string& b);

}  // namespace rbear::map
