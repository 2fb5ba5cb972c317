// Large-block input and output behind the text files' 128-byte buffers.
//
// Input. A regular file is read 256 KiB at a time and served as the same
// 128-byte fetches at the same offsets as reading it 128 bytes at a time
// would give. A large read that fails, or that ends short of a whole fetch,
// is not served past its last whole fetch: from there on the file is read
// with 128-byte preads, so a failing part of the file fails at the same
// fetch as with 128-byte reads. Anything that is not a regular file (a FIFO,
// a device) is read 128 bytes at a time: reading ahead there would take
// data that are not the program's.
//
// Output. Hand-overs are gathered and written in large blocks on every
// file system, and each is reported at once as taken. Should a large write
// fail or fall short, the rest of its block is written one hand-over at a
// time from the byte where it stopped, one write each, exactly as without
// gathering: the bytes it took are those 128-byte writes would have put
// there, and the first of those writes that fails is the one that would
// have failed, with the same code and the same bytes in the file. Nothing
// is cut back then: on a full ext4, blocks given back by a truncation are
// free again only once its journal commits, which would move the failure.
// The failure is reported by where the failing hand-over ends in the file
// (FileBuffer::failed_end): an owner whose hand-overs carry records of one
// length finds the failing record from it. Since that failure may belong
// to a hand-over already reported as taken, an owner that must stop at the
// failing hand-over itself shows nothing of the hand-overs after its last
// commit (block_commit) until the next one succeeds: a commit writes what
// is gathered, and on every way out of the process (exit_hook.h) the file
// is cut back to what was committed, as if nothing after it had been
// handed over. A failure commits what was written up to it, what the
// failing hand-over wrote too. Closing the file writes everything and
// commits it. A file system that reports a full disk only when the data
// are flushed (fsync, close) does so for both the same way. Nothing here
// asks the disk for anything while writing (no writeback hint, no flush):
// on a slow disk such a call waits for it (for ext4's journal, seconds),
// and a signal during the writing must be acted on at once. The flush at
// close writes what the system has not yet.
//
// The exact build (kExactIo) reads and writes every file 128 bytes at a
// time, every hand-over written at once; a commit has nothing to do.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace rbear {

inline constexpr std::size_t kTextBufferSize = 128;

// What of a text file the large-block layer works on: its descriptor, its
// 128-byte buffer and its large-block state.
struct FileBuffer {
  int fd = -1;
  // Writing: the bytes handed over so far, and the file offset just past
  // the last byte of the hand-over whose failure was reported last.
  std::uint64_t handed_over = 0;
  std::uint64_t failed_end = 0;
  // Reading: buf[pos, end) is fetched and not yet taken. Writing: buf[0, end)
  // waits to be handed over.
  std::uint16_t pos = 0;
  std::uint16_t end = 0;
  std::int8_t block = -1;  // its large-block slot; -1: none
  unsigned char buf[kTextBufferSize] = {};
};

// Bytes of one large read or write.
inline constexpr std::size_t kBlockSize = std::size_t{256} * 1024;

// The file was opened for reading; `st` is its status.
void block_begin_reading(FileBuffer& file, const struct stat& st);

// The next 128-byte fetch into file.buf, as read(2) into it would be: the
// number of bytes (> 0), 0 at the end, or -1 with errno set.
[[nodiscard]] ssize_t block_fetch(FileBuffer& file);

// Input already read, from the start of the fetch in file.buf on: that
// fetch (the same bytes as file.buf) and the whole fetches read after it
// and not yet served, in the order of the file. Empty unless file.buf was
// last filled from a large block. Valid until the next fetch.
struct HeldInput {
  const unsigned char* data = nullptr;
  std::size_t size = 0;  // a multiple of kTextBufferSize
};
[[nodiscard]] HeldInput block_held_input(const FileBuffer& file);

// The owner took the held input up to fetch `fetches` after the one in
// file.buf: those fetches are served into file.buf as block_fetch would
// serve them, one after the other, the last staying there. `fetches` is
// less than the held fetches after the current one.
void block_serve_held(FileBuffer& file, std::size_t fetches);

// The file was created for writing.
void block_begin_writing(FileBuffer& file);

// Hands over file.buf[0, file.end): gathered (a full block is written
// first), or written at once. Returns 0, or the errno of the failure
// (ENOSPC when the system took no bytes) with where the failing hand-over
// ends in file.failed_end.
[[nodiscard]] int block_hand_over(FileBuffer& file);

// Hands over bytes[0, count * kTextBufferSize) as `count` whole buffers
// handed over one after the other would be; file.buf is left alone (it
// holds nothing). Returns 0, or the errno as block_hand_over does, the
// hand-overs after the failing one dropped.
[[nodiscard]] int block_hand_over_run(FileBuffer& file, const unsigned char* bytes,
                                      std::size_t count);

// Writes what is gathered and commits everything handed over so far (see
// above). Returns 0, or the errno as block_hand_over does.
[[nodiscard]] int block_commit(FileBuffer& file);

// The last hand-over, at close: the rest of file.buf and everything
// gathered is written and committed. Returns 0 or the errno of the first
// failure, as block_hand_over does.
[[nodiscard]] int block_finish_writing(FileBuffer& file);

// The file is being closed: its large-block state is given up.
void block_release(FileBuffer& file);

}  // namespace rbear
