// Data files changed under the directory lock, by compare-and-replace.
#include "data/file_edit.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/files/file_ops.h"
#include "platform/files/replace.h"
#include "platform/files/sys.h"
#include "station/data_files.h"

namespace rbear::data {

namespace {

constexpr std::size_t kReadChunk = std::size_t{1} << 20;
constexpr const char* kNotRegular = "is not a regular file; not changed";
// An edit in place after a step that failed: said so that it is not made again.
constexpr const char* kWrittenButNot = "written: the change is made, do not make it again; but ";

std::string code_reason(const TextFile& file, IoCode code) {
  if (file.error != 0) return std::strerror(file.error);
  return "I/O result code " + std::to_string(code);
}

// All of the open file `fd` from its start, read through the seam.
int read_whole(int fd, std::string& out) {
  out.clear();
  off_t at = 0;
  for (;;) {
    const std::size_t old = out.size();
    out.resize(old + kReadChunk);
    const ssize_t n = SYS.pread(fd, out.data() + old, kReadChunk, at);
    if (n < 0 && errno == EINTR) {
      out.resize(old);
      continue;
    }
    if (n < 0) return errno;
    out.resize(old + static_cast<std::size_t>(n));
    if (n == 0) return 0;
    at += n;
  }
}

// Puts the work file, given the bits of a new file, under the name `to`
// only while nothing stands there, and flushes the directory. Returns 0 or
// the errno (EEXIST: a file appeared meanwhile); `created` says whether the
// file was put there (a failure after that is the directory's flush).
int create_from_work(const TextFile& work, const char* to, bool& created) {
  const mode_t mode = file_ops::new_file_mode();
  const file_ops::CPath from(work.path);
  int err = file_ops::retrying([&] { return SYS.fchmod(work.pin_fd, mode); });
  if (err == 0) err = file_ops::sync_retrying(work.pin_fd);
  if (err == 0) err = file_ops::rename_without_replacing(from.text, to);
  if (err != 0) return err;
  created = true;
  bool opened = false;
  return file_ops::sync_directory(".", opened);
}

// Removes the work file this edit wrote, if its name still stands for it:
// whatever another program put there is left alone. Should the removal
// fail, the work file is a leftover that the next rbear or rbear-list
// removes, so there is nothing to report.
void remove_own_work_file(const TextFile& work) {
  const file_ops::CPath path(work.path);
  struct stat st {};
  if (work.identity.known && SYS.lstat(path.text, &st) == 0 &&
      file_ops::same_file(work.identity, st)) {
    static_cast<void>(SYS.unlink(path.text));
  }
}

// The signals that end the program, held back while the list is replaced:
// the replacement is short, and one that ended it halfway would leave the
// kept name it reserved for its repair behind, or a file set aside. One
// that came meanwhile acts once they are let through again (an ignored one
// stays ignored).
class HeldSignals {
 public:
  HeldSignals() {
    sigset_t ending;
    sigemptyset(&ending);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&ending, sig);
    held_ = pthread_sigmask(SIG_BLOCK, &ending, &before_) == 0;
  }
  ~HeldSignals() {
    if (held_) static_cast<void>(pthread_sigmask(SIG_SETMASK, &before_, nullptr));  // cannot fail
  }
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;

 private:
  sigset_t before_{};
  bool held_ = false;
};

// What a failed replacement did, in words: whether the edit is in place
// (then it must not be made again), and where a file set aside is kept.
std::string replace_failure(const ReplaceResult& replaced, const TextFile& work,
                            const TextFile& target, IoCode code) {
  const bool refused = code == kIoAccessDenied && work.error == 0;
  const std::string reason = code_reason(work.error != 0 ? work : target, code);
  const std::string kept = replaced.kept[0] != '\0'
                               ? std::string("; the file set aside is kept as ") + replaced.kept +
                                     " (look at it, then remove it)"
                               : std::string();
  if (replaced.target_is_new) {
    std::string text = kWrittenButNot;
    switch (replaced.step) {
      case ReplaceStep::kCheckList:
        text += "another program changed the old file while it was being replaced";
        break;
      case ReplaceStep::kAfterReplace:
        text += replaced.kept[0] != '\0' ? "the old file could not be removed: " + reason
                                         : "not made durable: " + reason;
        break;
      default:
        text += "another program removed the old file while it was being replaced";
        break;
    }
    return text + kept;
  }
  if (replaced.step == ReplaceStep::kReserveKeptName) {
    const std::string name(target.path.view());
    return refused ? "not changed: " + name + ".kept and " + name + ".kept.1 to " + name +
                         ".kept.99 all exist; remove those you no longer need and try again"
                   : "not changed: no name beside it could be reserved for a copy: " + reason;
  }
  if (refused) {
    return "is read-only, or was changed by another program while it was being written; "
           "not changed by this command" +
           kept;
  }
  return reason + "; not changed by this command" + kept;
}

}  // namespace

bool FileEdit::begin(std::string_view path, FileError& error) {
  path_ = std::string(path);
  ASSIGN(work_, kWorkFileName);
  LOCK_DIRECTORY(work_);
  IoCode code = IORESULT();
  if (code == kIoAccessDenied) {
    error = {path_,
             "another rbear or rbear-list is at work in this directory; nothing written, "
             "try again when it has ended"};
    return false;
  }
  if (code != kIoOk) {
    error = {".", "cannot be locked: " + code_reason(work_, code)};
    return false;
  }
  // A FIFO or a device has no content to add to, and opening a FIFO would
  // wait for a writer: it is left as it is.
  struct stat st {};
  if (SYS.stat(path_.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    error = {path_, kNotRegular};
    return false;
  }
  ASSIGN(target_, path_);
  RESET(target_);
  code = IORESULT();
  if (code == kIoFileNotFound) {
    existed_ = false;
    content_.clear();
    return true;
  }
  if (code != kIoOk) {
    error = {path_, code_reason(target_, code)};
    return false;
  }
  existed_ = true;
  if (!target_.identity.regular) {
    CLOSE(target_);
    static_cast<void>(IORESULT());
    error = {path_, kNotRegular};
    return false;
  }
  const int err = read_whole(target_.fd, content_);
  CLOSE(target_);
  code = IORESULT();
  if (err != 0 || code != kIoOk) {
    error = {path_, err != 0 ? std::strerror(err) : code_reason(target_, code)};
    return false;
  }
  return true;
}

bool FileEdit::commit(std::string_view content, FileError& error) {
  REWRITE(work_);
  IoCode code = IORESULT();
  if (code == kIoOk) {
    WRITE_TEXT(work_, content);
    CLOSE(work_);  // flushed to stable storage
    code = IORESULT();
  }
  if (code != kIoOk) {
    error = {std::string(kWorkFileName), code_reason(work_, code)};
    release_pin(work_);
    remove_own_work_file(work_);
    return false;
  }
  if (!existed_) {
    bool created = false;
    const int err = create_from_work(work_, path_.c_str(), created);
    release_pin(work_);
    if (err == 0) return true;
    if (created) {
      error = {path_, std::string(kWrittenButNot) + "not made durable: " + std::strerror(err)};
      return false;
    }
    remove_own_work_file(work_);
    error = {path_, err == EEXIST ? "was created by another program meanwhile; not replaced"
                                  : std::strerror(err)};
    return false;
  }
  CHECK_REPLACEABLE(target_);
  code = IORESULT();
  ReplaceResult replaced;
  if (code == kIoOk) {
    const HeldSignals held;
    replaced = RENAME_OVER(work_, target_);
    code = IORESULT();
    if (code == kIoOk) return true;
  }
  release_pin(work_);
  if (!replaced.target_is_new) remove_own_work_file(work_);
  error = {path_, replace_failure(replaced, work_, target_, code)};
  return false;
}

}  // namespace rbear::data
