// The line rules of the program's data files, on bytes in memory: a line
// ends at CR, at LF, or at CR LF (one line end); Ctrl-Z marks the end of the
// data. Found 64 bytes at a time as words of marks, so that counting the
// lines of a stretch of text and splitting it into its lines take the same
// marks by the same rule.
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define RBEAR_LINE_RULES_AVX2 1
#endif

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "text/exact_io.h"

namespace rbear::line_rules {

inline constexpr unsigned char kCR = 13;
inline constexpr unsigned char kLF = 10;
inline constexpr unsigned char kCtrlZ = 26;  // end of the data
// The line end every line written ends with: CR LF.
inline constexpr std::string_view kWrittenLineEnd = "\r\n";

// Bytes of one word of marks.
inline constexpr std::size_t kWordBytes = 64;

// Where the line-end characters are among 64 bytes: bit i of each is set
// where p[i] is that character.
struct Marks {
  std::uint64_t cr = 0;
  std::uint64_t lf = 0;
  std::uint64_t ctrl_z = 0;
};

// Whether the machine finds the marks sixteen bytes at a time (SSE2).
#if defined(__SSE2__)
inline constexpr bool kVectorMarks = true;
#else
inline constexpr bool kVectorMarks = false;
#endif

// The marks of p[0, 64), sixteen bytes at a time where the machine has SSE2
// (the fast build's; the exact build looks at each byte).
inline Marks marks_of_word(const unsigned char* p) {
  Marks m;
#if defined(__SSE2__)
  if constexpr (!kExactIo) {
    constexpr std::size_t kStep = 16;
    const __m128i cr = _mm_set1_epi8(static_cast<char>(kCR));
    const __m128i lf = _mm_set1_epi8(static_cast<char>(kLF));
    const __m128i ctrl_z = _mm_set1_epi8(static_cast<char>(kCtrlZ));
    for (std::size_t k = 0; k < kWordBytes / kStep; ++k) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k * kStep));
      const auto bits_of = [&](__m128i c) {
        return std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, c)))}
               << (kStep * k);
      };
      m.cr |= bits_of(cr);
      m.lf |= bits_of(lf);
      m.ctrl_z |= bits_of(ctrl_z);
    }
    return m;
  }
#endif
  for (std::size_t i = 0; i < kWordBytes; ++i) {
    const std::uint64_t bit = std::uint64_t{1} << i;
    if (p[i] == kCR) m.cr |= bit;
    if (p[i] == kLF) m.lf |= bit;
    if (p[i] == kCtrlZ) m.ctrl_z |= bit;
  }
  return m;
}

#if defined(RBEAR_LINE_RULES_AVX2)
// The same, 32 bytes at a time, for machines with AVX2 (the caller checks
// that the machine has it: __builtin_cpu_supports("avx2")).
[[gnu::target("avx2")]] inline Marks marks_of_word_avx2(const unsigned char* p) {
  constexpr std::size_t kStep = 32;
  const __m256i cr = _mm256_set1_epi8(static_cast<char>(kCR));
  const __m256i lf = _mm256_set1_epi8(static_cast<char>(kLF));
  const __m256i ctrl_z = _mm256_set1_epi8(static_cast<char>(kCtrlZ));
  Marks m;
  // (No lambda here: it would not be compiled for AVX2.)
  for (std::size_t k = 0; k < kWordBytes / kStep; ++k) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + k * kStep));
    const auto cr_bits = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, cr)));
    const auto lf_bits = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, lf)));
    const auto z_bits =
        static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, ctrl_z)));
    m.cr |= std::uint64_t{cr_bits} << (kStep * k);
    m.lf |= std::uint64_t{lf_bits} << (kStep * k);
    m.ctrl_z |= std::uint64_t{z_bits} << (kStep * k);
  }
  return m;
}
#endif

// Bit i set where p[i] is a CR, an LF or a Ctrl-Z: where a line's text stops.
inline std::uint64_t stop_bits(const Marks& m) {
  return m.cr | m.lf | m.ctrl_z;
}

// Whether the byte `c` begins a line end: a CR, or an LF that does not
// follow a CR (`cr_before`: the byte before it is a CR). The rule of
// line_end_starts, a byte at a time, for text read as a stream.
constexpr bool begins_line_end(unsigned char c, bool cr_before) {
  return c == kCR || (c == kLF && !cr_before);
}

// Bit i set where a line end begins: at every CR, and at every LF that does
// not follow a CR (an LF right after a CR belongs to the CR's line end).
// `cr_before`: the byte before the word is a CR whose line end this word
// may finish.
constexpr std::uint64_t line_end_starts(const Marks& m, bool cr_before) {
  return m.cr | (m.lf & ~((m.cr << 1) | std::uint64_t{cr_before}));
}

// Bits below bit n (n <= 64).
constexpr std::uint64_t bits_below(std::size_t n) {
  return n >= kWordBytes ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1;
}

// The bytes of the line end beginning at data[at] (1, or 2 for CR LF), in
// text that goes on to data[size).
constexpr std::size_t line_end_length(const unsigned char* data, std::size_t at, std::size_t size) {
  return data[at] == kCR && at + 1 < size && data[at + 1] == kLF ? 2 : 1;
}

// Splits data[0, size), whole lines each with its line end and no Ctrl-Z,
// into its lines: line(text, length) for each in order, its line end left
// out. The bytes up to the next multiple of 64 past `size` must be
// readable (they are not looked at). Returns the number of lines.
template <typename Line>
std::size_t for_each_line(const unsigned char* data, std::size_t size, Line&& line) {
  std::size_t lines = 0;
  std::size_t start = 0;
  bool cr_before = false;
  for (std::size_t word = 0; word < size; word += kWordBytes) {
    const Marks m = marks_of_word(data + word);
    std::uint64_t ends = line_end_starts(m, cr_before) & bits_below(size - word);
    cr_before = (m.cr >> (kWordBytes - 1)) != 0;
    while (ends != 0) {
      const std::size_t at = word + static_cast<std::size_t>(std::countr_zero(ends));
      ends &= ends - 1;
      line(data + start, at - start);
      ++lines;
      start = at + line_end_length(data, at, size);
    }
  }
  return lines;
}

}  // namespace rbear::line_rules
