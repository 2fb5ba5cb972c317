// Changing a data file as rbear changes the list: under the directory lock
// that one run per directory takes, the file read whole, its new content
// written to the work file, and the work file put in its place only if the
// file is still the one that was read, unchanged (platform/files/replace.h).
// At every moment the file's name stands for the old file or the complete
// new one.
#pragma once

#include <string>
#include <string_view>

#include "data/read_files.h"
#include "platform/files/text_file.h"

namespace rbear::list {

class FileEdit {
 public:
  // Takes the directory lock (held until the process ends) and reads the
  // file `path` (in the current directory) whole; a missing file reads as
  // empty. False with `error` set when the lock is another run's or the
  // file cannot be read.
  bool begin(std::string_view path, data::FileError& error);

  [[nodiscard]] const std::string& content() const { return content_; }
  [[nodiscard]] bool existed() const { return existed_; }

  // Puts `content` in the file's place: written to the work file, flushed,
  // then exchanged with the file when it is still the one that was read,
  // unchanged; a file that was missing is created only if it is still
  // missing. False with `error` set otherwise, the file left as it was.
  bool commit(std::string_view content, data::FileError& error);

 private:
  TextFile target_;
  TextFile work_;
  std::string path_;
  std::string content_;
  bool existed_ = false;
};

// All of the file `path` into `out`. Returns 0 or the errno.
int read_file(const std::string& path, std::string& out);

// `content` with `lines` (each ending with the line end) added where rbear
// reads the list's last line: after the last line end, with one put in
// first when the last line has none, and before a Ctrl-Z (which ends the
// data: nothing after it is ever read), which stays with what follows it.
[[nodiscard]] std::string appended(std::string_view content, std::string_view lines);

// `content` with its first line (up to its line end) replaced by `line`.
[[nodiscard]] std::string first_line_replaced(std::string_view content, std::string_view line);

}  // namespace rbear::list
