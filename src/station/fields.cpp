// The updated station line.
#include "station/fields.h"

#include <cstring>
#include <utility>

namespace rbear {
namespace {

constexpr char kBlank = ' ';

// Writes `text` right-justified in `Width` columns at `out`: blanks in
// front, and only the first `Width` characters of a longer text (the
// bearing and range texts never are longer).
template <std::size_t Width>
char* write_right_justified(char* out, std::string_view text) {
  // A converted line's bearing and range fill their columns: a copy of a
  // fixed size, which the compiler makes a few moves (the sizes below are
  // known only at run time: calls into the C library).
  if (text.size() >= Width) {
    std::memcpy(out, text.data(), Width);
    return out + Width;
  }
  const std::size_t kept = text.size() < Width ? text.size() : Width;
  const std::size_t blanks = Width - kept;
  std::memset(out, kBlank, blanks);
  if (kept > 0) std::memcpy(out + blanks, text.data(), kept);
  return out + Width;
}

// Every written column in turn, each with its width known when compiled.
template <std::size_t... Column>
void write_columns(char* out, const WrittenTexts& texts,
                   std::index_sequence<Column...> /*columns*/) {
  ((out = write_right_justified<kWrittenWidths[Column]>(out, texts[Column])), ...);
}

}  // namespace

void build_updated_line(std::string_view station, const WrittenTexts& texts,
                        char (&out)[kUpdatedLineLength]) {
  // Columns 1-31 as they are; a shorter line is padded with blanks so that
  // the first written column always starts right after the longitude and a
  // later run never reads it as part of the longitude.
  if (station.size() >= kKeptColumns) {
    std::memcpy(out, station.data(), kKeptColumns);  // the usual line: a fixed-size copy
  } else {
    const std::size_t kept = station.size() < kKeptColumns ? station.size() : kKeptColumns;
    if (kept > 0) std::memcpy(out, station.data(), kept);
    std::memset(out + kept, kBlank, kKeptColumns - kept);
  }
  write_columns(out + kKeptColumns, texts, std::make_index_sequence<kWrittenColumns>{});
}

}  // namespace rbear
