// Writing an output file (the chart, an export): to a regular file
// through a temporary file in the same directory and one atomic rename;
// into a device or FIFO as it is; into a descriptor already open (the
// standard output, /dev/stderr, /dev/fd/N) as it is.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace rbear::data {

// Writes a whole output into the open descriptor `fd` (with
// file_ops::write_all, in as many pieces as it likes). Returns 0 or the
// errno of the failure; a failure leaves no file where a file would have
// been made.
using OutputWriter = std::function<int(int fd)>;

// The same data in one piece.
[[nodiscard]] OutputWriter writer_of(std::string_view data);

// Writes `data` to `path`: first to a new temporary file beside it (named
// .NAME.N, N a number), flushed to disk, then renamed over `path` in one step, so
// `path` is either as it was or complete. The file takes the permission
// bits of the file it replaces, or 0666 less the umask for a new one. Any
// catchable signal whose default action ends the process (SIGINT, SIGTERM,
// SIGHUP, SIGQUIT, SIGPIPE, a crash, ...; one ignored stays ignored) during
// the write removes the temporary file before the process ends by that
// signal, and an exception thrown by `write` (std::bad_alloc) removes it
// on its way out. On failure returns false with the system's reason in
// `reason`, and no temporary file is left.
bool write_file_atomically(const std::string& path, std::string_view data, std::string& reason);
bool write_file_atomically(const std::string& path, const OutputWriter& write, std::string& reason);

// What an output path names, as far as the chart is concerned.
enum class OutputKind : unsigned char {
  kDescriptor,   // a name of an open descriptor (named_descriptor): written into
  kNewFile,      // nothing: a new file is made
  kFile,         // a regular file: replaced
  kLinkToFile,   // a symbolic link to a regular file: the file replaced
  kStream,       // a character device, FIFO or socket (itself or through
                 // links): written into
  kDirectory,    // refused
  kBlockDevice,  // refused: a chart is never written onto a disk
  kBrokenLink,   // a symbolic link to nothing: refused
  kUnusable,     // cannot be looked at (the reason is in the error number)
};

// The kind of `path`; for kUnusable, and a link that cannot be followed,
// the system's error number in `err`.
[[nodiscard]] OutputKind output_kind(const std::string& path, int& err);

// The descriptor that `path` names as already open in this process:
// 0, 1 and 2 for /dev/stdin, /dev/stdout and /dev/stderr, N for /dev/fd/N,
// /proc/self/fd/N, /proc/thread-self/fd/N and /proc/PID/fd/N (PID this
// process's), also through symbolic links that lead to one of these names;
// -1 for any other path. Whether N is open is not looked at.
[[nodiscard]] int named_descriptor(const std::string& path);

// Writes the chart `data` to `path` without ever removing or renaming
// anything but a regular file:
// - a name of an open descriptor (named_descriptor): written into that
//   descriptor as it is, write_into_descriptor, whatever it is open on (a
//   log opened by the shell with >> is appended to);
// - nothing there, or a regular file: write_file_atomically;
// - a symbolic link to a regular file: the link is followed to the file
//   (through every link) and that file replaced in its own directory,
//   write_file_atomically; the link stays a link;
// - a character device, FIFO or socket (or a link to one): opened for
//   writing as it is (no creation, no truncation, no rename) and written
//   into, write_into_stream;
// - a directory, a block device or a link to nothing: refused.
// On failure returns false with the reason in `reason`.
bool write_chart(const std::string& path, std::string_view data, std::string& reason);
bool write_chart(const std::string& path, const OutputWriter& write, std::string& reason);

// Opens the existing `path` for writing, never creating or truncating it,
// and writes `data` into it; refuses a path that turns out to be a regular
// file, a directory or a block device once opened.
bool write_into_stream(const std::string& path, std::string_view data, std::string& reason);
bool write_into_stream(const std::string& path, const OutputWriter& write, std::string& reason);

// Replaces the regular file that the symbolic link `path` leads to.
bool replace_link_target(const std::string& path, std::string_view data, std::string& reason);
bool replace_link_target(const std::string& path, const OutputWriter& write, std::string& reason);

// Writes into the open descriptor `fd` as it is: at its offset, or at the
// end of its file where it was opened with O_APPEND; it is neither closed,
// flushed, truncated nor replaced. On failure (EBADF for a descriptor not
// open for writing) returns false with the reason.
bool write_into_descriptor(int fd, const OutputWriter& write, std::string& reason);

// Writes `data` to the standard output, write_into_descriptor. On failure
// returns false with the reason.
bool write_standard_output(std::string_view data, std::string& reason);
bool write_standard_output(const OutputWriter& write, std::string& reason);

// `a` and `b` name the same existing file.
[[nodiscard]] bool same_file(const std::string& a, const std::string& b);

// The guard that an output made from the data files never takes the place
// of one: "is the input file kpl1.txt; not overwritten" when `output` (a
// file name; "-", the standard output, never is) names the home file or
// the station list, else empty.
[[nodiscard]] std::string output_is_input(const std::string& output);

}  // namespace rbear::data
