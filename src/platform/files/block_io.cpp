// Large-block reads and gathered writes behind the text files' 128-byte
// buffers, served as the same fetches and hand-overs.
#include "platform/files/block_io.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/resource.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>

#include "platform/files/file_ops.h"
#include "platform/files/sys.h"
#include "platform/process/exit_hook.h"

namespace rbear {

namespace {

#if defined(RBEAR_EXACT_IO)
constexpr bool kLargeBlocks = false;
#else
constexpr bool kLargeBlocks = true;
#endif

static_assert(kBlockSize % kTextBufferSize == 0, "a large block holds whole fetches");
static_assert(kFirstReserveStep % static_cast<off_t>(kBlockSize) == 0);

// Files that use large blocks at the same time; any further one uses
// 128-byte calls. The program has two open at most.
constexpr std::size_t kSlots = 4;

// The file systems whose reservations hold: writing inside reserved space
// never finds the disk full.
constexpr decltype(statfs::f_type) kReservingFileSystems[] = {EXT4_SUPER_MAGIC, XFS_SUPER_MAGIC,
                                                              TMPFS_MAGIC};

constexpr off_t kNoLimit = std::numeric_limits<off_t>::max();

struct Slot {
  int fd;
  bool in_use;
  bool writing;
  // Reading: data[pos, held) are whole fetches read and not yet served;
  // `next` is the file offset of the first byte not in them. Once `preads`
  // is set, every fetch is a 128-byte pread at `next`.
  bool preads;
  // Writing: [0, reserved) is reserved while `reserving`.
  bool reserving;
  bool reserved_once;  // a reservation was asked for: space past the end may be held
  std::size_t pos;
  std::size_t held;
  off_t next;
  // Writing: data[0, gathered) are gathered hand-overs that follow the
  // first `written` bytes of the file; data[0, flushed) of them are written
  // already.
  off_t written;
  off_t reserved;
  off_t step;        // bytes the next reservation step adds
  off_t size_limit;  // RLIMIT_FSIZE, bytes
  std::size_t gathered;
  std::size_t flushed;
  unsigned char data[kBlockSize];
};

constinit Slot g_slots[kSlots] = {};

Slot* take_slot(FileBuffer& file) {
  for (std::size_t i = 0; i < kSlots; ++i) {
    Slot& s = g_slots[i];
    if (s.in_use) continue;
    s.in_use = true;
    s.fd = file.fd;
    file.block = static_cast<std::int8_t>(i);
    return &s;
  }
  return nullptr;
}

Slot* slot_of(const FileBuffer& file) {
  if (file.block < 0) return nullptr;
  return &g_slots[static_cast<unsigned char>(file.block)];
}

// What an interrupted write does: in the run, the signals are acted on (a
// terminating one ends the run, after this file's gathered output is
// written); on the way out, the call is simply made again.
enum class OnInterrupt : bool { kServiceSignals, kRetry };

// Writes p[done, n), counting in `done` what arrived as it arrives (a
// signal that ends the run meanwhile finds it up to date). Returns 0, or the
// errno (ENOSPC when the system took no bytes).
int write_out(int fd, const unsigned char* p, std::size_t n, std::size_t& done,
              OnInterrupt on_interrupt) {
  while (done < n) {
    const ssize_t w = SYS.write(fd, p + done, n - done);
    if (w > 0) {
      done += static_cast<std::size_t>(w);
      continue;
    }
    // A write that takes nothing, or fails without saying why, is a full
    // disk: it must never pass for a success.
    if (w == 0) return ENOSPC;
    const int err = errno;
    if (err == 0) return ENOSPC;
    if (err != EINTR) return err;
    if (on_interrupt == OnInterrupt::kServiceSignals)
      file_ops::interrupted(file_ops::OnBreak::kLeave);
  }
  return 0;
}

// Writes what was gathered. In the run a failure drops it, as a failed
// hand-over drops its buffer.
int flush_gathered(Slot& s, OnInterrupt on_interrupt) {
  const int err = write_out(s.fd, s.data, s.gathered, s.flushed, on_interrupt);
  if (err != 0 && on_interrupt == OnInterrupt::kRetry) return err;
  s.written += static_cast<off_t>(s.flushed);
  s.gathered = s.flushed = 0;
  return err;
}

// One hand-over written at once.
int write_now(Slot& s, const unsigned char* p, std::size_t n) {
  std::size_t done = 0;
  const int err = write_out(s.fd, p, n, done, OnInterrupt::kServiceSignals);
  s.written += static_cast<off_t>(done);
  return err;
}

// Extends the reservation to cover at least `needed` bytes, one step at a
// time and never past the size limit. A refusal (a full disk, a quota, a
// file system that cannot) ends reserving for this file: the hand-overs are
// then written one by one, and the disk's own answer to each is the one
// reported.
void extend_reservation(Slot& s, off_t needed) {
  off_t end = s.reserved + s.step;
  if (end > s.size_limit) end = s.size_limit;
  if (end < needed) {
    s.reserving = false;
    return;
  }
  s.reserved_once = true;
  for (;;) {
    if (SYS.fallocate(s.fd, FALLOC_FL_KEEP_SIZE, s.reserved, end - s.reserved) == 0) {
      s.reserved = end;
      if (s.step < kLargestReserveStep) s.step *= 2;
      return;
    }
    if (errno != EINTR) break;
    file_ops::interrupted(file_ops::OnBreak::kLeave);
  }
  s.reserving = false;
}

// Gives back the reserved space past the end of the file. The file's own
// size is taken, so that a hand-over cut short by a signal is counted too.
int release_reservation(Slot& s, OnInterrupt on_interrupt) {
  if (!s.reserved_once) return 0;
  struct stat st {};
  for (;;) {
    const bool done = SYS.fstat(s.fd, &st) == 0 && SYS.ftruncate(s.fd, st.st_size) == 0;
    if (done) break;
    const int err = errno;
    if (err != EINTR) return err;
    if (on_interrupt == OnInterrupt::kServiceSignals)
      file_ops::interrupted(file_ops::OnBreak::kLeave);
  }
  s.reserved_once = false;
  s.reserving = false;
  return 0;
}

// The exit hook: every file's gathered output, which counts as handed over
// already, is written, and the reserved space given back. Nothing can be
// reported any more at this point. Async-signal-safe: write, fstat and
// ftruncate only.
void write_held_output() {
  for (Slot& s : g_slots) {
    if (!s.in_use || !s.writing) continue;
    // Whatever fails, the next step is still worth trying.
    static_cast<void>(flush_gathered(s, OnInterrupt::kRetry));
    static_cast<void>(release_reservation(s, OnInterrupt::kRetry));
  }
}

bool reservations_hold(int fd) {
  struct statfs fs {};
  int r;
  do {
    r = SYS.fstatfs(fd, &fs);
  } while (r != 0 && errno == EINTR);
  if (r != 0) return false;  // unknown: written 128 bytes at a time
  for (const auto type : kReservingFileSystems) {
    if (fs.f_type == type) return true;
  }
  return false;
}

}  // namespace

void block_begin_reading(FileBuffer& file, const struct stat& st) {
  file.block = -1;
  if (!kLargeBlocks || !S_ISREG(st.st_mode)) return;
  Slot* const s = take_slot(file);
  if (s == nullptr) return;
  s->writing = false;
  s->pos = s->held = 0;
  s->next = 0;
  s->preads = false;
}

ssize_t block_fetch(FileBuffer& file) {
  Slot* const s = slot_of(file);
  if (s == nullptr) return SYS.read(file.fd, file.buf, kTextBufferSize);
  if (s->pos == s->held && !s->preads) {
    const ssize_t n = SYS.read(s->fd, s->data, kBlockSize);
    if (n == 0) return 0;
    if (n < 0) {
      if (errno == EINTR) return -1;
      s->preads = true;  // from the start of this block, 128 bytes at a time
    } else {
      const std::size_t got = static_cast<std::size_t>(n);
      s->pos = 0;
      s->held = got - got % kTextBufferSize;
      s->next += static_cast<off_t>(s->held);
      // A short block ending inside a fetch: that fetch and all after it
      // are read as 128-byte reads would read them.
      s->preads = s->held != got;
    }
  }
  if (s->pos < s->held) {
    std::memcpy(file.buf, s->data + s->pos, kTextBufferSize);
    s->pos += kTextBufferSize;
    return static_cast<ssize_t>(kTextBufferSize);
  }
  const ssize_t n = SYS.pread(s->fd, file.buf, kTextBufferSize, s->next);
  if (n > 0) s->next += n;
  return n;
}

void block_begin_writing(FileBuffer& file) {
  file.block = -1;
  if (!kLargeBlocks || !reservations_hold(file.fd)) return;
  struct rlimit limit {};
  if (SYS.getrlimit(RLIMIT_FSIZE, &limit) != 0) return;  // unknown: no reservation
  Slot* const s = take_slot(file);
  if (s == nullptr) return;
  s->writing = true;
  s->written = s->reserved = 0;
  s->step = kFirstReserveStep;
  s->size_limit = limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > static_cast<rlim_t>(kNoLimit)
                      ? kNoLimit
                      : static_cast<off_t>(limit.rlim_cur);
  s->gathered = s->flushed = 0;
  s->reserving = true;
  s->reserved_once = false;
  set_exit_hook(write_held_output);
}

namespace {

// The buffer written at once, for a file without a slot.
int write_buffer(const FileBuffer& file) {
  std::size_t done = 0;
  return write_out(file.fd, file.buf, file.end, done, OnInterrupt::kServiceSignals);
}

// Hands file.buf[0, end) over through the slot: gathered while it lies
// inside the reservation (extended first when `extend`), else written at
// once after what was gathered. Inlined into both callers: a call here
// costs about 7 instructions a line.
[[gnu::always_inline]] inline int hand_over_through(Slot& s, const FileBuffer& file, bool extend) {
  const off_t end = s.written + static_cast<off_t>(s.gathered + file.end);
  if (extend && s.reserving && end > s.reserved) extend_reservation(s, end);
  if (s.reserving && end <= s.reserved) {
    std::memcpy(s.data + s.gathered, file.buf, file.end);
    s.gathered += file.end;
    return 0;
  }
  const int err = flush_gathered(s, OnInterrupt::kServiceSignals);
  return err != 0 ? err : write_now(s, file.buf, file.end);
}

}  // namespace

int block_hand_over(FileBuffer& file) {
  Slot* const s = slot_of(file);
  if (s == nullptr) return write_buffer(file);
  const int err = hand_over_through(*s, file, true);
  if (err != 0 || s->gathered + kTextBufferSize <= kBlockSize) return err;
  return flush_gathered(*s, OnInterrupt::kServiceSignals);  // the block is full
}

int block_finish_writing(FileBuffer& file) {
  Slot* const s = slot_of(file);
  if (s == nullptr) return write_buffer(file);
  // The last hand-over reserves nothing more: what does not fit the
  // reservation is written at once.
  int err = file.end > 0 ? hand_over_through(*s, file, false) : 0;
  if (err == 0) err = flush_gathered(*s, OnInterrupt::kServiceSignals);
  // The reserved space is given back even after a failure.
  const int release_err = release_reservation(*s, OnInterrupt::kServiceSignals);
  return err != 0 ? err : release_err;
}

void block_release(FileBuffer& file) {
  Slot* const s = slot_of(file);
  file.block = -1;
  if (s == nullptr) return;
  s->in_use = false;
  s->writing = false;
  s->gathered = s->flushed = 0;
  s->reserved_once = false;
}

}  // namespace rbear
