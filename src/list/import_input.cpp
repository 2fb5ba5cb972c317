// Reading an imported file a block at a time.
#include "list/import_input.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/files/file_ops.h"
#include "platform/files/sys.h"

namespace rbear::list {

ImportInput::ImportInput(int fd) : fd_(fd), buffer_(kBlock, '\0'), data_(buffer_.data()) {}

ImportInput::ImportInput(std::string_view bytes)
    : data_(bytes.data()), end_(bytes.size()), at_end_(true) {}

bool ImportInput::fill() {
  if (at_end_) return pos_ < end_;
  // What is left moves to the front; the rest of the block is read.
  if (pos_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + pos_, end_ - pos_);
    end_ -= pos_;
    pos_ = 0;
  }
  while (end_ < buffer_.size()) {
    const ssize_t n = SYS.read(fd_, buffer_.data() + end_, buffer_.size() - end_);
    if (n < 0 && errno == EINTR) {
      file_ops::interrupted(file_ops::OnBreak::kAct);
      continue;
    }
    if (n < 0) error_ = errno;
    if (n <= 0) {
      at_end_ = true;
      break;
    }
    end_ += static_cast<std::size_t>(n);
    // A pipe or a terminal hands over what it has: enough to go on with.
    break;
  }
  return pos_ < end_;
}

std::string_view ImportInput::ahead(std::size_t n) {
  if (n > kBlock) n = kBlock;
  while (end_ - pos_ < n && !at_end_) {
    const std::size_t had = end_ - pos_;
    static_cast<void>(fill());
    if (end_ - pos_ == had && at_end_) break;
  }
  return {data_ + pos_, std::min(n, end_ - pos_)};
}

void ImportInput::skip(std::string_view prefix) {
  if (ahead(prefix.size()) != prefix) return;
  for (std::size_t k = 0; k < prefix.size(); ++k) get();
}

}  // namespace rbear::list
