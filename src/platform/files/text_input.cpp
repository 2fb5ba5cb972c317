// Text files, reading: lines taken from the 128-byte fetches by the line
// rules of the data files, and from the input read ahead many at a time.
#include "platform/files/text_input.h"

#include <cerrno>
#include <cstring>

#include <bit>

#include "platform/files/block_io.h"
#include "platform/files/file_ops.h"
#include "platform/files/text_file.h"
#include "platform/files/text_file_internal.h"
#include "text/exact_io.h"

namespace rbear {

namespace {

using file_ops::fail;
using file_ops::fail_errno;
using file_ops::interrupted;
using file_ops::kCR;
using file_ops::kCtrlZ;
using file_ops::kLF;
using file_ops::OnBreak;

// The line ends of a fetch found at once from its marks, where the machine
// finds them sixteen bytes at a time; byte by byte in the exact build.
constexpr bool kLineEndMasks = line_rules::kVectorMarks && !kExactIo;

// Bytes of one word of line-end marks.
constexpr std::size_t kLineEndWord = line_rules::kWordBytes;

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

// Bit i set where p[i] (i < 64) is a CR, an LF or a Ctrl-Z.
std::uint64_t line_end_bits(const unsigned char* p) {
  return line_rules::stop_bits(line_rules::marks_of_word(p));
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

// The line ends that read_held_run takes: how many, and the last two
// words of marks that have any, with theirs (bit i: a line end begins at
// word + i), from which the last line taken and the one before it are
// found once at the end.
struct TakenEnds {
  static constexpr std::size_t kNone = ~std::size_t{0};
  std::size_t lines = 0;
  bool full = false;  // the lines stop for want of room
  std::size_t last_word = 0;
  std::uint64_t last_ends = 0;
  std::size_t prior_word = 0;
  std::uint64_t prior_ends = 0;

  // Takes the `count` line ends of `ends` in the word at `word`.
  void take(std::uint64_t ends, std::size_t word, std::size_t count) {
    lines += count;
    if (ends == 0) return;
    prior_word = last_word;
    prior_ends = last_ends;
    last_word = word;
    last_ends = ends;
  }

  static std::size_t highest(std::uint64_t bits, std::size_t word) {
    return word + line_rules::kWordBytes - 1 - static_cast<std::size_t>(std::countl_zero(bits));
  }
  // Where the last line end taken begins (some is taken).
  [[nodiscard]] std::size_t final() const { return highest(last_ends, last_word); }
  // Where the one before it begins, kNone when none is.
  [[nodiscard]] std::size_t before() const {
    const std::uint64_t rest = last_ends ^ std::bit_floor(last_ends);
    if (rest != 0) return highest(rest, last_word);
    return prior_ends != 0 ? highest(prior_ends, prior_word) : kNone;
  }
};

// The lowest `n` set bits of `bits` (n below its count).
std::uint64_t lowest_bits(std::uint64_t bits, std::size_t n) {
  std::uint64_t kept = 0;
  for (; n > 0; --n) {
    kept |= bits & -bits;
    bits &= bits - 1;
  }
  return kept;
}

// Finds the line ends of the lines that read_held_run takes from
// data[start, limit): whole lines, never from a Ctrl-Z on, at most
// `max_lines`; a CR right before the limit is not taken (its LF may lie
// past it). `room_ends_first`: the limit is that of the room given.
struct HeldScan {
  const unsigned char* data;
  std::size_t start;
  std::size_t limit;
  bool room_ends_first;
  std::size_t max_lines;
  TakenEnds taken;
  bool cr_before = false;

  // Takes the line ends of the word at `word` as far as the start, a
  // Ctrl-Z, the limit and the room allow. Says whether the lines stop there.
  bool take_word(std::size_t word) {
    line_rules::Marks m = line_rules::marks_of_word(data + word);
    if (word < start) {  // nothing before the start
      const std::uint64_t from_start = ~line_rules::bits_below(start - word);
      m.cr &= from_start;
      m.lf &= from_start;
      m.ctrl_z &= from_start;
    }
    std::uint64_t ends = line_rules::line_end_starts(m, cr_before);
    cr_before = (m.cr >> (kLineEndWord - 1)) != 0;
    bool stop = false;
    if (m.ctrl_z != 0) {  // it ends the data: no line from it on
      ends &= line_rules::bits_below(static_cast<std::size_t>(std::countr_zero(m.ctrl_z)));
      stop = true;
    }
    if (limit - word <= kLineEndWord) {
      const std::size_t in_word = limit - word;
      ends &= line_rules::bits_below(in_word);
      if (data[limit - 1] == kCR) ends &= ~(std::uint64_t{1} << (in_word - 1));
      stop = true;
      taken.full = taken.full || room_ends_first;
    }
    const std::size_t room = max_lines - taken.lines;
    auto count = static_cast<std::size_t>(std::popcount(ends));
    if (count >= room) {
      ends = lowest_bits(ends, room);
      count = room;
      stop = taken.full = true;
    }
    taken.take(ends, word, count);
    return stop;
  }
};

// The scan itself, compiled for each kind of machine below, with the
// marks of the words in between found by `MarksOf`.
template <line_rules::Marks (*MarksOf)(const unsigned char*)>
[[gnu::always_inline]] inline TakenEnds scan_words(HeldScan scan) {
  std::size_t word = scan.start / kLineEndWord * kLineEndWord;
  if (!scan.take_word(word)) {
    // The words in between, where nothing of that can happen: counted only.
    for (word += kLineEndWord; word + kLineEndWord < scan.limit; word += kLineEndWord) {
      const line_rules::Marks m = MarksOf(scan.data + word);
      const std::uint64_t ends = line_rules::line_end_starts(m, scan.cr_before);
      const auto count = static_cast<std::size_t>(std::popcount(ends));
      if (m.ctrl_z != 0 || scan.taken.lines + count >= scan.max_lines) break;
      scan.cr_before = (m.cr >> (kLineEndWord - 1)) != 0;
      scan.taken.take(ends, word, count);
    }
    static_cast<void>(scan.take_word(word));  // where they stop
  }
  return scan.taken;
}

// For machines with the population-count instruction (the line ends of a
// word of marks counted in one step), and for those that also have AVX2 (the marks of a word found
// 32 bytes at a time). Chosen at the call rather than by the loader, which would make the choice
// before a sanitizer's run-time is ready.
#if defined(RBEAR_LINE_RULES_AVX2)
[[gnu::target("popcnt")]] TakenEnds scan_words_popcount(const HeldScan& scan) {
  return scan_words<line_rules::marks_of_word>(scan);
}
[[gnu::target("avx2,popcnt")]] TakenEnds scan_words_avx2(const HeldScan& scan) {
  return scan_words<line_rules::marks_of_word_avx2>(scan);
}

enum class Machine : std::uint8_t { kPlain, kPopcount, kAvx2 };

Machine machine() {
  if (__builtin_cpu_supports("avx2") != 0 && __builtin_cpu_supports("popcnt") != 0) {
    return Machine::kAvx2;
  }
  return __builtin_cpu_supports("popcnt") != 0 ? Machine::kPopcount : Machine::kPlain;
}
#endif

TakenEnds scan_held(const HeldScan& scan) {
#if defined(RBEAR_LINE_RULES_AVX2)
  static const Machine kind = machine();
  if (kind == Machine::kAvx2) return scan_words_avx2(scan);
  if (kind == Machine::kPopcount) return scan_words_popcount(scan);
#endif
  return scan_words<line_rules::marks_of_word>(scan);
}

}  // namespace

HeldRun read_held_run(TextFile& file, std::size_t max_lines, std::size_t max_bytes,
                      LineString& last) {
  if constexpr (kExactIo) return {};  // one line at a time
  if (file.state != FileState::kReading || file.pos >= file.end) return {};
  if (max_lines == 0 || max_bytes == 0) return {.full = true};  // no room at all
  const HeldInput held = block_held_input(file);
  if (held.size == 0) return {};
  static_assert(kTextBufferSize % kLineEndWord == 0, "the held input is whole words of marks");
  const unsigned char* const data = held.data;
  const std::size_t start = file.pos;
  // Every line taken ends, with its whole line end, before the end of what
  // is held or of the room given.
  const bool room_ends_first = held.size - start > max_bytes;
  const TakenEnds taken =
      scan_held(HeldScan{.data = data,
                         .start = start,
                         .limit = room_ends_first ? start + max_bytes : held.size,
                         .room_ends_first = room_ends_first,
                         .max_lines = max_lines,
                         .taken = {}});
  if (taken.lines == 0) return {.full = taken.full};
  const std::size_t final = taken.final();
  const std::size_t before = taken.before();
  const std::size_t at = final + line_rules::line_end_length(data, final, held.size);
  const std::size_t last_start =
      before == TakenEnds::kNone ? start
                                 : before + line_rules::line_end_length(data, before, held.size);
  const std::size_t last_len = final - last_start;
  last.len = static_cast<std::uint8_t>(last_len < LineString::kCapacity ? last_len
                                                                        : LineString::kCapacity);
  std::memcpy(last.data, data + last_start, last.len);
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
  return {.data = data + start, .size = at - start, .lines = taken.lines, .full = taken.full};
}

bool TEXT_EOF(TextFile& file) {
  if (file.state != FileState::kReading) {
    fail(file, kIoNotOpenForInput);
    return true;
  }
  return !fetch(file) || file.buf[file.pos] == kCtrlZ;
}

}  // namespace rbear
