// Text files, reading: lines taken from the 128-byte fetches by the line
// rules of the data files, and from the input read ahead many at a time.
#include <cerrno>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <bit>

#include "platform/files/block_io.h"
#include "platform/files/file_ops.h"
#include "platform/files/text_file.h"

namespace rbear {

namespace {

using file_ops::fail;
using file_ops::fail_errno;
using file_ops::interrupted;
using file_ops::kCR;
using file_ops::kCtrlZ;
using file_ops::kLF;
using file_ops::OnBreak;

#if defined(__SSE2__) && !defined(RBEAR_EXACT_IO)
constexpr bool kLineEndMasks = true;
#else
constexpr bool kLineEndMasks = false;
#endif

// Bytes of one word of line-end marks.
constexpr std::size_t kLineEndWord = 64;

void mark_line_ends(TextFile& file);

// Makes sure input is waiting in the buffer. Returns false at the end of
// the data; a failed fetch sets the code and also counts as the end.
bool refill(TextFile& file);

bool fetch(TextFile& file) {
  if (file.pos < file.end) return true;  // the common case, inlined
  return refill(file);
}

// The buffer is used up: fetch the next one from the host.
[[gnu::noinline]] bool refill(TextFile& file) {
  if (file.at_end) return false;
  for (;;) {
    const ssize_t n = block_fetch(file);
    if (n > 0) {
      file.pos = 0;
      file.end = static_cast<std::uint16_t>(n);
      if (kLineEndMasks) mark_line_ends(file);
      file_ops::after_input_fetch();
      return true;
    }
    if (n == 0) {
      file.at_end = true;
      return false;
    }
    const int err = errno;
    if (err == EINTR) {
      interrupted(OnBreak::kAct);
      continue;
    }
    file.at_end = true;
    fail_errno(file, err, IoDirection::kReading);
    return false;
  }
}

// Bit i set where p[i] (i < 64) is a CR, an LF or a Ctrl-Z, sixteen bytes
// at a time where the machine has SSE2 (the fast build's; the exact build
// scans each line byte by byte, and the tests compare the two).
std::uint64_t line_end_bits(const unsigned char* p) {
  std::uint64_t bits = 0;
#if defined(__SSE2__)
  constexpr std::size_t kStep = 16;
  const __m128i cr = _mm_set1_epi8(static_cast<char>(kCR));
  const __m128i lf = _mm_set1_epi8(static_cast<char>(kLF));
  const __m128i ctrl_z = _mm_set1_epi8(static_cast<char>(kCtrlZ));
  for (std::size_t k = 0; k < kLineEndWord / kStep; ++k) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k * kStep));
    const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)),
                                     _mm_cmpeq_epi8(v, ctrl_z));
    bits |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(hit))} << (kStep * k);
  }
#else
  for (std::size_t i = 0; i < kLineEndWord; ++i) {
    if (p[i] == kCR || p[i] == kLF || p[i] == kCtrlZ) bits |= std::uint64_t{1} << i;
  }
#endif
  return bits;
}

// Finds every CR, LF and Ctrl-Z of the buffer just fetched into
// file.line_ends. Bytes from file.end on (left from an earlier fetch, or
// never written) count as none.
void mark_line_ends(TextFile& file) {
  static_assert(kTextBufferSize == 2 * kLineEndWord, "two words of marks");
  std::uint64_t words[2] = {line_end_bits(file.buf), line_end_bits(file.buf + kLineEndWord)};
  const std::size_t end = file.end;
  if (end < kLineEndWord) {
    words[0] &= (std::uint64_t{1} << end) - 1;
    words[1] = 0;
  } else if (end < kTextBufferSize) {
    words[1] &= (std::uint64_t{1} << (end - kLineEndWord)) - 1;
  }
  file.line_ends[0] = words[0];
  file.line_ends[1] = words[1];
}

// The first CR, LF or Ctrl-Z in [p, stop) of the read buffer, or stop
// (stop is buf + end): from the marks of the buffer in the fast build,
// byte by byte in the exact one.
const unsigned char* find_line_end(const TextFile& file, const unsigned char* p,
                                   const unsigned char* stop) {
  if constexpr (kLineEndMasks) {
    const std::size_t at = static_cast<std::size_t>(p - file.buf);
    if (at < 64) {
      const std::uint64_t first = file.line_ends[0] >> at;
      if (first != 0) return p + std::countr_zero(first);
      if (file.line_ends[1] != 0) return file.buf + 64 + std::countr_zero(file.line_ends[1]);
      return stop;
    }
    const std::uint64_t second = file.line_ends[1] >> (at - 64);
    return second != 0 ? p + std::countr_zero(second) : stop;
  }
  while (p < stop && *p != kCR && *p != kLF && *p != kCtrlZ) ++p;
  return p;
}

}  // namespace

void READLN(TextFile& file, LineString& line) {
  line.clear();
  if (file.state != FileState::kReading) {
    fail(file, kIoNotOpenForInput);
    return;
  }
  std::size_t len = 0;
  while (fetch(file)) {
    // Take characters up to the next line end or Ctrl-Z in this buffer.
    const unsigned char* p = file.buf + file.pos;
    const unsigned char* const stop = file.buf + file.end;
    const unsigned char* q = find_line_end(file, p, stop);
    const std::size_t n = static_cast<std::size_t>(q - p);
    const std::size_t keep = n < LineString::kCapacity - len ? n : LineString::kCapacity - len;
    std::memcpy(line.data + len, p, keep);
    len += keep;
    file.pos = static_cast<std::uint16_t>(file.pos + n);
    if (q == stop) continue;  // the line goes on in the next buffer
    if (*q == kCtrlZ) break;  // never consumed
    file.pos++;               // the CR or LF
    if (*q == kCR && fetch(file) && file.buf[file.pos] == kLF) file.pos++;
    break;
  }
  line.len = static_cast<std::uint8_t>(len);
}

namespace {

#if !defined(RBEAR_EXACT_IO)
constexpr bool kHeldLines = true;
#else
constexpr bool kHeldLines = false;
#endif

}  // namespace

std::size_t read_held_lines(TextFile& file, LineSpan* lines, std::size_t max, LineString& last) {
  if (!kHeldLines || file.state != FileState::kReading || file.pos >= file.end) return 0;
  const HeldInput held = block_held_input(file);
  if (held.size == 0) return 0;
  static_assert(kTextBufferSize % kLineEndWord == 0, "the held input is whole words of marks");
  const unsigned char* const data = held.data;
  const std::size_t size = held.size;
  // The line ends of the word at `word`, from `at` (the start of the next
  // line) on.
  std::size_t word = file.pos / kLineEndWord * kLineEndWord;
  std::size_t at = file.pos;
  std::uint64_t ends = line_end_bits(data + word) >> (at - word) << (at - word);
  std::size_t n = 0;
  while (n < max) {
    if (ends == 0) {  // the line goes on in the next word
      word += kLineEndWord;
      if (word == size) break;  // and past what is held
      ends = line_end_bits(data + word);
      continue;
    }
    const std::size_t q = word + static_cast<std::size_t>(std::countr_zero(ends));
    if (data[q] == kCtrlZ) break;  // ends the data
    std::size_t next = q + 1;
    if (data[q] == kCR) {
      if (next == size) break;  // whether an LF follows is not known yet
      if (data[next] == kLF) ++next;
    }
    lines[n++] = LineSpan{data + at, q - at};
    at = next;
    if (at - word < kLineEndWord) {
      ends &= ~std::uint64_t{0} << (at - word);
    } else {
      word = at / kLineEndWord * kLineEndWord;
      if (word == size) break;
      ends = line_end_bits(data + word) >> (at - word) << (at - word);
    }
  }
  if (n == 0) return 0;
  const LineSpan& final_line = lines[n - 1];
  last.len = static_cast<std::uint8_t>(
      final_line.len < LineString::kCapacity ? final_line.len : LineString::kCapacity);
  std::memcpy(last.data, final_line.data, last.len);
  // Where the reading goes on: in the fetch that holds the next byte, or at
  // the end of the fetch taken to its last byte.
  const std::size_t in_fetch = at % kTextBufferSize;
  const std::size_t fetch = at / kTextBufferSize - (in_fetch == 0 ? 1 : 0);
  if (fetch > 0) {
    block_serve_held(file, fetch);
    if (kLineEndMasks) mark_line_ends(file);
    file_ops::after_input_fetch();
  }
  file.pos = static_cast<std::uint16_t>(in_fetch == 0 ? kTextBufferSize : in_fetch);
  return n;
}

bool TEXT_EOF(TextFile& file) {
  if (file.state != FileState::kReading) {
    fail(file, kIoNotOpenForInput);
    return true;
  }
  return !fetch(file) || file.buf[file.pos] == kCtrlZ;
}

}  // namespace rbear
