// The bytes of a file being imported, read as a stream: from a descriptor
// (a regular file, a pipe, a FIFO, a terminal) a block at a time through
// the system-call seam, or from memory. The importers take them one at a
// time, and the one line counter of every importer counts as they go: LF,
// CR and CR LF each end a line. Memory stays one block, whatever the
// file's size.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "text/line_rules.h"

namespace rbear::list {

// The UTF-8 byte order mark some programs write first.
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

class ImportInput {
 public:
  static constexpr int kEnd = -1;  // no byte left (or a read failed: error())

  // The bytes of an open descriptor, not closed here.
  explicit ImportInput(int fd);
  // Bytes in memory, which must outlive the input.
  explicit ImportInput(std::string_view bytes);

  ImportInput(const ImportInput&) = delete;
  ImportInput& operator=(const ImportInput&) = delete;

  // The next byte (0-255) without taking it, or kEnd.
  int peek() {
    if (pos_ == end_ && !fill()) return kEnd;
    return static_cast<unsigned char>(data_[pos_]);
  }

  // Takes the next byte: returns it (0-255), or kEnd.
  int get() {
    const int c = peek();
    if (c == kEnd) return kEnd;
    ++pos_;
    ++taken_;
    const auto byte = static_cast<unsigned char>(c);
    if (line_rules::begins_line_end(byte, after_cr_)) ++line_;
    after_cr_ = byte == line_rules::kCR;
    return c;
  }

  // Up to `n` bytes from the next one on, without taking them (fewer at
  // the end of the data); `n` at most kBlock.
  [[nodiscard]] std::string_view ahead(std::size_t n);

  // Takes `prefix` when the next bytes are it (at most kBlock).
  void skip(std::string_view prefix);

  // The line (from 1) of the next byte. A line end belongs to the line it
  // ends; the LF of a CR LF is counted with its CR.
  [[nodiscard]] std::size_t line() const { return line_; }

  // Bytes taken so far.
  [[nodiscard]] std::size_t taken() const { return taken_; }

  // The errno of a read that failed (the data then end there), or 0.
  [[nodiscard]] int error() const { return error_; }

  static constexpr std::size_t kBlock = std::size_t{1} << 16;

 private:
  // Reads the next block (keeping the bytes from pos_ on); false at the
  // end of the data or on a failure.
  bool fill();

  int fd_ = -1;  // -1: bytes in memory
  std::string buffer_;
  const char* data_ = nullptr;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  std::size_t taken_ = 0;
  std::size_t line_ = 1;
  bool after_cr_ = false;
  bool at_end_ = false;
  int error_ = 0;
};

}  // namespace rbear::list
