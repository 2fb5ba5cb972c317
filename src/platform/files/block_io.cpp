// Large-block reads and gathered writes behind the text files' 128-byte
// buffers, served as the same fetches and hand-overs.
#include "platform/files/block_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/files/file_ops.h"
#include "platform/files/sys.h"
#include "platform/process/exit_hook.h"
#include "text/exact_io.h"

namespace rbear {

namespace {

// The exact build reads and writes 128 bytes at a time.
constexpr bool kLargeBlocks = !kExactIo;

static_assert(kBlockSize % kTextBufferSize == 0, "a large block holds whole fetches");

// Files that use large blocks at the same time; any further one uses
// 128-byte calls. The program has two open at most.
constexpr std::size_t kSlots = 4;

struct Slot {
  int fd;
  bool in_use;
  bool writing;
  // Reading: data[pos, held) are whole fetches read and not yet served;
  // `next` is the file offset of the first byte not in them. Once `preads`
  // is set, every fetch is a 128-byte pread at `next`. `served` is set while
  // the fetch last served is data[pos - 128, pos).
  bool preads;
  bool served;
  // Writing: data[0, gathered) are the gathered hand-overs, each a whole
  // buffer but perhaps the last; they follow the first `written` bytes of
  // the file. The first `committed` of
  // those are committed; while `beyond` is set the file may hold bytes past
  // them (a block written, or being written, since).
  bool beyond;
  std::size_t pos;
  std::size_t held;
  off_t next;
  off_t written;
  off_t committed;
  std::size_t gathered;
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

// Writes p[done, n), counting in `done` what arrived as it arrives.
// Returns 0, or the errno (ENOSPC when the system took no bytes). An
// interrupted write acts on the signals (a terminating one ends the run)
// and goes on.
int write_out(int fd, const unsigned char* p, std::size_t n, std::size_t& done) {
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
    file_ops::interrupted(file_ops::OnBreak::kLeave);
  }
  return 0;
}

// Drops what was gathered.
void drop_gathered(Slot& s) {
  s.gathered = 0;
}

// A failure of the hand-over at data[at, at + n), after `done` bytes of it
// reached the file: reported with where it ends in the file. Everything
// written counts as committed, what the failing hand-over wrote too: the
// file holds what 128-byte writes would have left.
int fail_at(Slot& s, FileBuffer& file, std::size_t at, std::size_t n, std::size_t done, int err) {
  file.failed_end = static_cast<std::uint64_t>(s.written) + at + n;
  s.written += static_cast<off_t>(at + done);
  s.committed = s.written;
  s.beyond = false;
  drop_gathered(s);
  return err;
}

// The block's hand-overs from byte `from` of it on, one write each from
// where the large write stopped, as without gathering.
[[gnu::noinline, gnu::cold]] int write_one_by_one(Slot& s, FileBuffer& file, std::size_t from) {
  for (std::size_t at = from / kTextBufferSize * kTextBufferSize; at < s.gathered;
       at += kTextBufferSize) {
    const std::size_t n = s.gathered - at < kTextBufferSize ? s.gathered - at : kTextBufferSize;
    std::size_t done = from > at ? from - at : 0;
    const int err = write_out(s.fd, s.data + at, n, done);
    if (err != 0) return fail_at(s, file, at, n, done, err);
  }
  s.written += static_cast<off_t>(s.gathered);
  drop_gathered(s);
  return 0;
}

// Writes the gathered block in one large write. Should it fail or fall
// short, the rest of the block is written one hand-over at a time from
// where it stopped: the bytes it took are those 128-byte writes would have
// put there, and the first of those writes that fails is the one that
// would have failed, with the same code. Nothing is cut back: on a full
// disk, blocks freed by a truncation may not be taken again at once (ext4
// frees them when its journal commits), which would move the failure.
int flush_gathered(Slot& s, FileBuffer& file) {
  if (s.gathered == 0) return 0;
  s.beyond = true;  // from the first byte on, until committed
  std::size_t done = 0;
  if (write_out(s.fd, s.data, s.gathered, done) == 0) {
    s.written += static_cast<off_t>(s.gathered);
    drop_gathered(s);
    return 0;
  }
  return write_one_by_one(s, file, done);
}

// The exit hook: every file written through a slot is cut back to what was
// committed; anything after it counts as never handed over. Nothing can be
// reported any more at this point. Async-signal-safe: ftruncate only.
void cut_back_to_committed() {
  for (Slot& s : g_slots) {
    if (!s.in_use || !s.writing || !s.beyond) continue;
    // Nothing is left to try should it fail.
    while (SYS.ftruncate(s.fd, s.committed) != 0 && errno == EINTR) {
    }
    s.beyond = false;
  }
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
  s->served = false;
}

ssize_t block_fetch(FileBuffer& file) {
  Slot* const s = slot_of(file);
  if (s == nullptr) return SYS.read(file.fd, file.buf, kTextBufferSize);
  if (s->pos == s->held && !s->preads) {
    s->served = false;  // the block is read anew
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
    s->served = true;
    return static_cast<ssize_t>(kTextBufferSize);
  }
  s->served = false;
  const ssize_t n = SYS.pread(s->fd, file.buf, kTextBufferSize, s->next);
  if (n > 0) s->next += n;
  return n;
}

HeldInput block_held_input(const FileBuffer& file) {
  const Slot* const s = slot_of(file);
  if (s == nullptr || s->writing || !s->served) return {};
  const std::size_t from = s->pos - kTextBufferSize;
  return {s->data + from, s->held - from};
}

void block_serve_held(FileBuffer& file, std::size_t fetches) {
  Slot* const s = slot_of(file);
  if (s == nullptr || fetches == 0) return;
  s->pos += (fetches - 1) * kTextBufferSize;
  std::memcpy(file.buf, s->data + s->pos, kTextBufferSize);
  s->pos += kTextBufferSize;
}

void block_begin_writing(FileBuffer& file) {
  file.block = -1;
  file.handed_over = 0;
  if (!kLargeBlocks) return;
  Slot* const s = take_slot(file);
  if (s == nullptr) return;
  s->writing = true;
  s->written = s->committed = 0;
  s->beyond = false;
  drop_gathered(*s);
  set_exit_hook(ExitHookSlot::kWorkFile, cut_back_to_committed);
}

namespace {

// A hand-over of p[0, n) written at once, for a file without a slot.
int write_at_once(FileBuffer& file, const unsigned char* p, std::size_t n) {
  std::size_t done = 0;
  const int err = write_out(file.fd, p, n, done);
  if (err != 0) {
    file.failed_end = file.handed_over + n;
    return err;
  }
  file.handed_over += n;
  return 0;
}

int write_buffer(FileBuffer& file) {
  return write_at_once(file, file.buf, file.end);
}

// Gathers file.buf[0, end) (room is known to be there).
void gather(Slot& s, FileBuffer& file) {
  std::memcpy(s.data + s.gathered, file.buf, file.end);
  s.gathered += file.end;
  file.handed_over += file.end;
}

// The bytes that still fit in the block being gathered. A block ends where
// the file reaches the next multiple of the block size, so that every
// large write but the first after a commit covers one whole aligned stretch
// of the file (the system caches those in large pieces: writing the same
// bytes at other offsets costs it up to half as much again).
std::size_t room_in_block(const Slot& s) {
  const std::size_t into_block = static_cast<std::size_t>(s.written) % kBlockSize;
  return kBlockSize - into_block - s.gathered;
}

bool fits_in_block(const Slot& s, std::size_t bytes) {
  return bytes <= room_in_block(s);
}

}  // namespace

int block_hand_over(FileBuffer& file) {
  Slot* const s = slot_of(file);
  if (s == nullptr) return write_buffer(file);
  if (!fits_in_block(*s, file.end)) {
    const int err = flush_gathered(*s, file);
    if (err != 0) return err;  // this hand-over is dropped with the rest
  }
  gather(*s, file);
  return 0;
}

int block_hand_over_run(FileBuffer& file, const unsigned char* bytes, std::size_t count) {
  Slot* const s = slot_of(file);
  if (s == nullptr) {  // each written at once
    for (std::size_t k = 0; k < count; ++k) {
      const int err = write_at_once(file, bytes + k * kTextBufferSize, kTextBufferSize);
      if (err != 0) return err;
    }
    return 0;
  }
  for (std::size_t k = 0; k < count;) {
    if (!fits_in_block(*s, kTextBufferSize)) {
      const int err = flush_gathered(*s, file);
      if (err != 0) return err;  // the rest is dropped with what was gathered
    }
    // As many as the block has room for, in one copy.
    const std::size_t room = room_in_block(*s) / kTextBufferSize;
    const std::size_t n = count - k < room ? count - k : room;
    std::memcpy(s->data + s->gathered, bytes + k * kTextBufferSize, n * kTextBufferSize);
    s->gathered += n * kTextBufferSize;
    file.handed_over += n * kTextBufferSize;
    k += n;
  }
  return 0;
}

int block_commit(FileBuffer& file) {
  Slot* const s = slot_of(file);
  if (s == nullptr) return 0;  // every hand-over was written at once
  const int err = flush_gathered(*s, file);
  if (err != 0) return err;
  s->committed = s->written;
  s->beyond = false;
  return 0;
}

int block_finish_writing(FileBuffer& file) {
  Slot* const s = slot_of(file);
  if (s == nullptr) return write_buffer(file);
  int err = 0;
  if (file.end > 0) {
    if (!fits_in_block(*s, file.end)) err = flush_gathered(*s, file);
    if (err == 0) gather(*s, file);
  }
  return err != 0 ? err : block_commit(file);
}

void block_release(FileBuffer& file) {
  Slot* const s = slot_of(file);
  file.block = -1;
  if (s == nullptr) return;
  s->in_use = false;
  s->writing = false;
  s->beyond = false;
  drop_gathered(*s);
}

}  // namespace rbear
