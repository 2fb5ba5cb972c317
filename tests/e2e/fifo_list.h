// A station list that is a FIFO fed by the test: the program reads what the
// test has written and then waits, in a read, for more.
#pragma once

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "support/fixture_data.h"

#include "e2e/term_fixture.h"

namespace rbear::e2e {

class FifoList {
 public:
  explicit FifoList(const TempDir& dir) : path_(dir.path(rbear::testing::kList)) {
    if (mkfifo(path_.c_str(), 0644) != 0) throw std::runtime_error("mkfifo " + path_);
  }
  ~FifoList() { finish(); }
  FifoList(const FifoList&) = delete;
  FifoList& operator=(const FifoList&) = delete;

  // Opens the writing end once the program has opened the list.
  bool connect(TermSession& s, std::chrono::milliseconds timeout = kTimeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      fd_ = open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd_ >= 0) return true;
      if (errno != ENXIO || !s.running()) return false;
      s.pump(std::chrono::milliseconds{10});
    }
    return false;
  }

  // Writes all of `bytes`, feeding the terminal while the FIFO is full.
  void write(TermSession& s, std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n > 0) {
        bytes.remove_prefix(static_cast<std::size_t>(n));
      } else if (n < 0 && errno == EAGAIN) {
        s.pump(std::chrono::milliseconds{5});
      } else if (n < 0 && errno != EINTR) {
        ADD_FAILURE() << "write to the FIFO: errno " << errno;
        return;
      }
    }
  }

  // True once the program has read everything written so far.
  [[nodiscard]] bool drained() const {
    int unread = -1;
    return ioctl(fd_, FIONREAD, &unread) == 0 && unread == 0;
  }

  // Waits until the program has read all that was written and sleeps in a
  // read (seen so five times in a row).
  bool await_drained(TermSession& s, std::chrono::milliseconds timeout = kTimeout) {
    int asleep = 0;
    return s.wait_until(
        [&] {
          asleep = drained() && process_state(s.pid()) == 'S' ? asleep + 1 : 0;
          if (asleep < 5) s.pump(std::chrono::milliseconds{10});
          return asleep >= 5;
        },
        timeout);
  }

  // The end of the list.
  void finish() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  std::string path_;
  int fd_ = -1;
};

}  // namespace rbear::e2e
