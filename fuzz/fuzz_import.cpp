// Fuzz target: the importers of rbear-list over arbitrary bytes.
//
// The first byte of the input picks the format (its value modulo the
// number of formats, in the order of the formats' table); the rest is the
// file. Whatever the bytes, the import ends (no crash, no endless loop, no
// read outside the input), and what it gives is consistent with them:
// every record and note starts on a line the file has (counted here by the
// line rules: CR, LF and CR LF each end a line), records come in the order
// of their lines, a fault is on a line the file has, a record has either a
// position on the globe or an error, and the name fitted to the list's 20
// columns holds no control character that could split or end the list.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "list/field_text.h"
#include "list/import.h"
#include "text/line_rules.h"

namespace {

void Check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "check failed: %s\n", what);
  std::abort();
}

// The lines of `data` by the data files' line rule (CR, LF and CR LF
// each end a line), a byte at a time.
std::size_t LinesOf(std::string_view data) {
  std::size_t lines = 1;
  bool cr_before = false;
  for (const char c : data) {
    const auto byte = static_cast<unsigned char>(c);
    if (rbear::line_rules::begins_line_end(byte, cr_before)) ++lines;
    cr_before = byte == rbear::line_rules::kCR;
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace rbear::list;
  if (size == 0) return 0;
  const auto formats = import_formats();
  const ImportFormat& format = formats[data[0] % formats.size()];
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t lines = LinesOf(bytes);

  const ImportResult r = import_bytes(format, bytes);
  Check(r.fault.line >= 1 && r.fault.line <= lines, "the fault on a line of the file");
  std::size_t last = 1;
  for (const ImportRecord& rec : r.records) {
    Check(rec.line >= 1 && rec.line <= lines, "a record on a line of the file");
    Check(rec.line >= last, "records in the order of their lines");
    last = rec.line;
    Check(rec.pos.has_value() != !rec.error.empty(), "a position or an error");
    if (rec.pos) {
      Check(std::fabs(rec.pos->lat) <= 90 && std::fabs(rec.pos->lon) <= 180, "on the globe");
    }
    Check(!rec.no_position || !rec.pos, "no position means none");
    const NameText name = fit_name(rec.name);
    Check(name.text.size() == 20, "20 columns");
    for (const char c : name.text) {
      const auto b = static_cast<unsigned char>(c);
      Check(b >= 0x20 && b != 0x7F, "no control character in the list");
    }
  }
  for (const ImportNote& n : r.notes) {
    Check(n.line >= 1 && n.line <= lines, "a note on a line of the file");
  }
  return 0;
}
