// Which importer takes a file, and the lines of a text.
#include <algorithm>
#include <cctype>

#include "list/import.h"

namespace rbear::list {

namespace {

// Picks the importer from the path's extension and, only when that is none of the known ones, from
// the text itself. The content tests run from the most telling to the loosest. line_at stands
// apart: it turns a byte offset into a line number for the importers.
std::string lower_extension(std::string_view path) {
  const std::size_t dot = path.rfind('.');
  const std::size_t slash = path.rfind('/');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  std::string ext(path.substr(dot + 1));
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

bool has_eor(std::string_view text) {
  // An <eor> past the first 65,536 bytes is not seen.
  const std::string_view head = text.substr(0, std::size_t{1} << 16);
  const auto it =
      std::search(head.begin(), head.end(), std::begin("<eor>"), std::end("<eor>") - 1,
                  [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
  return it != head.end();
}

}  // namespace

ImportFormat import_format(std::string_view path, std::string_view text) {
  const std::string ext = lower_extension(path);
  if (ext == "adi" || ext == "adif") return ImportFormat::kAdif;
  if (ext == "csv") return ImportFormat::kCsv;
  if (ext == "geojson" || ext == "json") return ImportFormat::kGeoJson;
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  // Tried before the comma test, which JSON on one line could pass as well.
  if (first != std::string_view::npos && text[first] == '{') return ImportFormat::kGeoJson;
  if (has_eor(text)) return ImportFormat::kAdif;
  const std::string_view line = text.substr(0, text.find_first_of("\r\n"));
  if (line.find(',') != std::string_view::npos) return ImportFormat::kCsv;
  return ImportFormat::kUnknown;
}

std::size_t line_at(std::string_view text, std::size_t offset) {
  std::size_t line = 1;
  const std::size_t end = std::min(offset, text.size());
  for (std::size_t k = 0; k < end; ++k) {
    if (text[k] == '\n' || (text[k] == '\r' && (k + 1 >= text.size() || text[k + 1] != '\n'))) {
      ++line;
    }
  }
  return line;
}

}  // namespace rbear::list
