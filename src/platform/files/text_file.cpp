// Text files: a path, a state and a 128-byte buffer, opening, writing and
// closing, and the pending I/O result code (reading: text_input.cpp).
#include "platform/files/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/files/block_io.h"
#include "platform/files/file_ops.h"
#include "platform/files/sys.h"
#include "platform/files/text_file_internal.h"
#include "text/exact_io.h"

namespace rbear {

IoCode INOUTRES = kIoOk;

IoCode IORESULT() {
  const IoCode code = INOUTRES;
  INOUTRES = kIoOk;
  return code;
}

namespace file_ops {

namespace {

void fail_with(TextFile& file, IoCode code, int err) {
  file.result = code;
  file.error = err;
  INOUTRES = code;
}

}  // namespace

void fail(TextFile& file, IoCode code) {
  fail_with(file, code, 0);
}

void fail_errno(TextFile& file, int err, IoDirection direction) {
  fail_with(file, io_code_from_errno(err, direction), err);
}

void let_go_of_pin(TextFile& file) {
  if (file.pin_fd < 0) return;
  close_after_failure(file.pin_fd);
  file.pin_fd = -1;
}

}  // namespace file_ops

namespace {

using file_ops::close_after_failure;
using file_ops::close_once;
using file_ops::CPath;
using file_ops::dup_retrying;
using file_ops::fail;
using file_ops::fail_errno;
using file_ops::identity_of;
using file_ops::let_go_of_pin;
using file_ops::OnBreak;
using file_ops::open_retrying;
using file_ops::retrying;
using file_ops::sync_retrying;

constexpr mode_t kWorkFileMode = 0600;
// A stale entry re-appearing between its removal and our exclusive create
// is removed again this many times before the create is given up as refused.
constexpr int kCreateAttempts = 3;

// Hands the buffered output to the system (block_io.h); the last hand-over,
// at close, also writes whatever is still gathered. A short write that makes
// no progress is a full disk. The buffered text is dropped either way.
enum class HandOver : bool { kFull, kLast };

bool hand_over(TextFile& file, HandOver which = HandOver::kFull) {
  const int err = which == HandOver::kLast ? block_finish_writing(file) : block_hand_over(file);
  file.end = 0;
  if (err == 0) return true;
  fail_errno(file, err, IoDirection::kWriting);
  return false;
}

void reset_buffer(TextFile& file) {
  file.pos = 0;
  file.end = 0;
  file.at_end = false;
}

// The identity of a file just written, with its size and modification time
// as its last write left them. Returns 0 or the errno.
int take_written_identity(TextFile& file) {
  struct stat st {};
  const int err = retrying([&] { return SYS.fstat(file.fd, &st); });
  if (err == 0) file.identity = identity_of(st);
  return err;
}

// Closes a file that is open, reporting the first failure. Output is handed
// over and synced first.
void close_open_file(TextFile& file) {
  int err = 0;
  IoCode code = kIoOk;
  int code_err = 0;  // the errno behind `code`
  if (file.state == FileState::kWriting) {
    if (!hand_over(file, HandOver::kLast)) {
      code = file.result;
      code_err = file.error;
    }
    // What the writer left, taken before the flush, which may take long:
    // the replacement proves the file still holds it.
    if (code == kIoOk) err = take_written_identity(file);
    if (code == kIoOk && err == 0) err = sync_retrying(file.fd);
  }
  block_release(file);
  const int close_err = close_once(file.fd);
  if (err == 0) err = close_err;
  if (code == kIoOk && err != 0) {
    code = io_code_from_errno(
        err, file.state == FileState::kWriting ? IoDirection::kWriting : IoDirection::kOther);
    code_err = err;
  }
  file.fd = -1;
  file.state = FileState::kClosed;
  reset_buffer(file);
  if (code != kIoOk) {
    fail(file, code);
    file.error = code_err;
  }
}

// Output items: nothing while a code is pending, 105 on a file not open
// for writing; else the bytes go into the buffer, which is handed over
// during the write that fills it.
void put_bytes_filling(TextFile& file, const char* bytes, std::size_t count);

void put_bytes(TextFile& file, const char* bytes, std::size_t count) {
  // The common case, small enough to be inlined: the bytes fit without
  // filling the buffer.
  if (INOUTRES == kIoOk && file.state == FileState::kWriting && count > 0 &&
      count < kTextBufferSize - file.end) {
    std::memcpy(file.buf + file.end, bytes, count);
    file.end = static_cast<std::uint16_t>(file.end + count);
    return;
  }
  put_bytes_filling(file, bytes, count);
}

// Every other case: a pending code, a file not open for writing, or bytes
// that fill the buffer (handed over during this write).
[[gnu::noinline]] void put_bytes_filling(TextFile& file, const char* bytes, std::size_t count) {
  if (INOUTRES != kIoOk) return;
  if (file.state != FileState::kWriting) {
    fail(file, kIoNotOpenForOutput);
    return;
  }
  while (count > 0) {
    const std::size_t room = kTextBufferSize - file.end;
    const std::size_t n = count < room ? count : room;
    std::memcpy(file.buf + file.end, bytes, n);
    file.end = static_cast<std::uint16_t>(file.end + n);
    bytes += n;
    count -= n;
    if (file.end == kTextBufferSize && !hand_over(file)) return;
  }
}

void put_blanks(TextFile& file, std::size_t count) {
  static constexpr char kBlanks[16] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                       ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  while (count > 0) {
    const std::size_t n = count < sizeof kBlanks ? count : sizeof kBlanks;
    put_bytes(file, kBlanks, n);
    count -= n;
  }
}

// The work file was created as `fd`: it is open for writing, and what it is
// is remembered, so that the replacement renames only this file. A file
// that cannot be looked at is given up, as a create that failed.
void open_created(TextFile& file, int fd) {
  struct stat st {};
  int err = retrying([&] { return SYS.fstat(fd, &st); });
  const int pin = err == 0 ? dup_retrying(fd, err) : -1;
  if (err != 0) {
    close_after_failure(fd);
    fail_errno(file, err, IoDirection::kOther);
    return;
  }
  file.pin_fd = pin;
  file.fd = fd;
  file.state = FileState::kWriting;
  file.identity = identity_of(st);
  reset_buffer(file);
}

}  // namespace

void ASSIGN(TextFile& file, std::string_view path) {
  file.path.assign(path);
  file.identity = file_ops::FileIdentity{};
}

void RESET(TextFile& file) {
  if (file.state != FileState::kClosed) close_open_file(file);
  let_go_of_pin(file);  // one left from an earlier REWRITE
  const CPath path(file.path);
  int err = 0;
  const int fd = open_retrying(path.text, O_RDONLY | O_CLOEXEC | O_NOCTTY, 0, err, OnBreak::kAct);
  if (fd < 0) {
    fail_errno(file, err, IoDirection::kOther);
    return;
  }
  // A directory opens for reading on this host; it is refused here, as it
  // would be by a read.
  struct stat st {};
  err = retrying([&] { return SYS.fstat(fd, &st); });
  if (err == 0 && S_ISDIR(st.st_mode)) err = EISDIR;
  if (err != 0) {
    close_after_failure(fd);
    fail_errno(file, err, IoDirection::kOther);
    return;
  }
  file.fd = fd;
  file.state = FileState::kReading;
  file.identity = identity_of(st);
  reset_buffer(file);
  block_begin_reading(file, st);
}

void REWRITE(TextFile& file) {
  if (file.state != FileState::kClosed) close_open_file(file);
  let_go_of_pin(file);  // one left from an earlier REWRITE
  const CPath path(file.path);
  int err = EEXIST;
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    struct stat st {};
    err = retrying([&] { return SYS.lstat(path.text, &st); });
    if (err == 0) {
      if (S_ISDIR(st.st_mode)) {
        fail_errno(file, EISDIR, IoDirection::kOther);
        return;
      }
      err = retrying([&] { return SYS.unlink(path.text); });
    }
    if (err != 0 && err != ENOENT) {
      fail_errno(file, err, IoDirection::kOther);
      return;
    }
    const int fd =
        open_retrying(path.text, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                      kWorkFileMode, err, OnBreak::kLeave);
    if (fd >= 0) {
      open_created(file, fd);
      if (file.state == FileState::kWriting) block_begin_writing(file);
      return;
    }
    if (err != EEXIST) break;
  }
  fail_errno(file, err, IoDirection::kWriting);
}

void WRITE_TEXT(TextFile& file, std::string_view text, std::size_t width) {
  if (width > text.size()) put_blanks(file, width - text.size());
  put_bytes(file, text.data(), text.size());
}

void WRITELN(TextFile& file) {
  put_bytes(file, kLineEnd.data(), kLineEnd.size());
}

namespace {

// bytes[0, total) as single writes would put them: into the buffer, handed
// over whenever it is full; whole buffers straight from the bytes. The file
// is open for writing and no code is pending. False when a write failed.
bool hand_over_bytes(TextFile& file, const char* bytes, std::size_t total) {
  std::size_t done = 0;
  // What the buffer holds first, filled up.
  if (file.end > 0) {
    const std::size_t room = kTextBufferSize - file.end;
    done = total < room ? total : room;
    std::memcpy(file.buf + file.end, bytes, done);
    file.end = static_cast<std::uint16_t>(file.end + done);
    if (file.end < kTextBufferSize) return true;
    if (!hand_over(file)) return false;
  }
  const std::size_t whole = (total - done) / kTextBufferSize;
  if (whole > 0) {
    const int err =
        block_hand_over_run(file, reinterpret_cast<const unsigned char*>(bytes) + done, whole);
    if (err != 0) {
      fail_errno(file, err, IoDirection::kWriting);
      return false;
    }
    done += whole * kTextBufferSize;
  }
  std::memcpy(file.buf, bytes + done, total - done);
  file.end = static_cast<std::uint16_t>(total - done);
  return true;
}

}  // namespace

bool write_ended_lines(TextFile& file, const char* bytes, std::size_t length, std::size_t count) {
  if constexpr (!kExactIo) {
    // All the lines at once; a pending code or a file not open for writing
    // is left to the single steps.
    if (length > 0 && INOUTRES == kIoOk && file.state == FileState::kWriting) {
      return hand_over_bytes(file, bytes, length * count);
    }
  }
  for (std::size_t k = 0; k < count; ++k) {
    WRITE_TEXT(file, std::string_view(bytes + k * length, length));
    if (INOUTRES != kIoOk) return false;
  }
  return true;
}

void commit_output(TextFile& file) {
  if (INOUTRES != kIoOk || file.state != FileState::kWriting) return;
  const int err = block_commit(file);
  if (err != 0) fail_errno(file, err, IoDirection::kWriting);
}

void CLOSE(TextFile& file) {
  if (file.state == FileState::kClosed) {
    fail(file, kIoFileNotOpen);
    return;
  }
  close_open_file(file);
}

void release_pin(TextFile& file) {
  let_go_of_pin(file);
}

}  // namespace rbear
