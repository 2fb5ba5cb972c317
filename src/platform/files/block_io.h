// Large-block input and output behind the text files' 128-byte buffers.
//
// Input. A regular file is read 64 KiB at a time and served as the same
// 128-byte fetches at the same offsets as reading it 128 bytes at a time
// would give. A large read that fails, or that ends short of a whole fetch,
// is not served past its last whole fetch: from there on the file is read
// with 128-byte preads, so a failing part of the file fails at the same
// fetch as with 128-byte reads. Anything that is not a regular file (a FIFO,
// a device) is read 128 bytes at a time: reading ahead there would take
// data that are not the program's.
//
// Output. On a file system that honours space reservations (ext4, xfs,
// tmpfs), space is reserved ahead of the writes (fallocate, keeping the
// size) in growing steps, never past the file size limit. A 128-byte
// hand-over that lies inside the reservation is gathered and written with
// others in one large write; as soon as a reservation fails, every
// hand-over is written at once with one 128-byte write again, so a full
// disk surfaces at the same hand-over as without the reservation. Closing
// the file, and every way out of the process (exit_hook.h), first writes
// what was gathered and gives back the reserved space past the end.
//
// Built with RBEAR_EXACT_IO, every file is read and written 128 bytes at a
// time, as before any of this; the tests compare the two.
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
  // Reading: buf[pos, end) is fetched and not yet taken. Writing: buf[0, end)
  // waits to be handed over.
  std::uint16_t pos = 0;
  std::uint16_t end = 0;
  std::int8_t block = -1;  // its large-block slot; -1: none
  unsigned char buf[kTextBufferSize] = {};
};

// Bytes of one large read or write.
inline constexpr std::size_t kBlockSize = std::size_t{64} * 1024;
// Bytes reserved by the first step; each further step reserves twice as
// much as the one before, up to the largest step. Few steps mean few
// extents on disk, so the file takes no more blocks than written without
// them.
inline constexpr off_t kFirstReserveStep = off_t{1024} * 1024;
inline constexpr off_t kLargestReserveStep = off_t{64} * 1024 * 1024;

// The file was opened for reading; `st` is its status.
void block_begin_reading(FileBuffer& file, const struct stat& st);

// The next 128-byte fetch into file.buf, as read(2) into it would be: the
// number of bytes (> 0), 0 at the end, or -1 with errno set.
[[nodiscard]] ssize_t block_fetch(FileBuffer& file);

// The file was created for writing.
void block_begin_writing(FileBuffer& file);

// Hands over file.buf[0, file.end): gathered inside the reservation, or
// written at once. Returns 0, or the errno of the failure (ENOSPC when the
// system took no bytes).
[[nodiscard]] int block_hand_over(FileBuffer& file);

// The last hand-over, at close: the rest of file.buf and everything
// gathered is written and the reserved space past the end given back.
// Returns 0 or the errno of the first failure.
[[nodiscard]] int block_finish_writing(FileBuffer& file);

// The file is being closed: its large-block state is given up.
void block_release(FileBuffer& file);

}  // namespace rbear
