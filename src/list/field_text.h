// The list's fields written from positions and names: each value as the
// nearest text that fits its columns and that rbear's field conversion
// reads back, and the name cut to its 20 columns.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "data/position.h"

namespace rbear::list {

using data::LatLon;

// A value written into a field of `width` columns.
struct FieldText {
  std::string text;  // right-justified in the field's width
  double value;      // what rbear reads back from it
  bool exact;        // the value read back is the value given
};

// The text of at most `width` characters nearest to `value` that the
// field conversion (TEXT_TO_REAL) reads back, blanks in front up to
// `width`. nullopt when no text fits (a value too large for the field).
[[nodiscard]] std::optional<FieldText> fit_field(double value, std::size_t width);

// A station's name in the list's 20 columns: cut there, never inside a
// UTF-8 character; the line-end characters and Ctrl-Z (which would split
// or end the list) and other control characters as blanks; padded with
// blanks.
struct NameText {
  std::string text;  // exactly 20 bytes
  bool cut;          // the name was longer than 20 columns
};
[[nodiscard]] NameText fit_name(std::string_view name);

// The fields of a position as the list holds them: latitude in 5 columns,
// longitude WEST positive in 6.
struct PositionFields {
  FieldText lat;
  FieldText lon;
};
[[nodiscard]] std::optional<PositionFields> position_fields(const LatLon& pos);

// "written as 40.73 (5 columns)": what a note says of a field that lost
// precision, or empty when it did not.
[[nodiscard]] std::string precision_note(const char* what, double given, const FieldText& field);

}  // namespace rbear::list
