// Length-counted texts with a fixed maximum length, and the 1-based
// substring rule the program's fields are taken with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace rbear {

// A text of at most N characters (N <= 255). Storing a longer text keeps
// its first N characters. Holds no pointers and never allocates.
template <std::size_t N>
struct PString {
  static_assert(N > 0 && N <= 255, "a counted text holds at most 255 characters");
  static constexpr std::size_t kCapacity = N;

  std::uint8_t len = 0;
  char data[N] = {};

  constexpr void assign(std::string_view text) {
    const std::size_t n = text.size() < N ? text.size() : N;
    for (std::size_t i = 0; i < n; ++i) data[i] = text[i];
    len = static_cast<std::uint8_t>(n);
  }
  constexpr void clear() { len = 0; }
  [[nodiscard]] constexpr std::string_view view() const { return {data, len}; }
  constexpr operator std::string_view() const {
    return view();
  }  // NOLINT(google-explicit-constructor)
};

using LineString = PString<255>;  // a line as read or written
using PathString = PString<79>;   // a file path

// Substring by 1-based position and count: a start beyond the end gives the
// empty text, a count running past the end stops at the end. A start of 0 is
// treated as 1.
[[nodiscard]] constexpr std::string_view COPY(std::string_view text, std::size_t start,
                                              std::size_t count) {
  if (start == 0) start = 1;
  if (start > text.size()) return {};
  // The start is known to lie within the text: no range check (nor the
  // exception it could throw) is needed.
  const std::size_t rest = text.size() - (start - 1);
  return {text.data() + (start - 1), count < rest ? count : rest};
}

}  // namespace rbear
