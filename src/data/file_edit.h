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

namespace rbear::data {

class FileEdit {
 public:
  // Takes the directory lock (held until the process ends) and reads the
  // file `path` (in the current directory) whole; a missing file reads as
  // empty. False with `error` set when the lock is another run's or the
  // file cannot be read.
  bool begin(std::string_view path, FileError& error);

  [[nodiscard]] const std::string& content() const { return content_; }
  [[nodiscard]] bool existed() const { return existed_; }

  // Puts `content` in the file's place: written to the work file, flushed,
  // then exchanged with the file when it is still the one that was read,
  // unchanged; a file that was missing is created only if it is still
  // missing. False with `error` set otherwise: the file left as it was,
  // or, when a step after the replacement failed, the new content in place
  // and `error` saying so (that the change is made, and where a file set
  // aside is kept).
  bool commit(std::string_view content, FileError& error);

 private:
  TextFile target_;
  TextFile work_;
  std::string path_;
  std::string content_;
  bool existed_ = false;
};

}  // namespace rbear::data
