// The edits of a data file's text.
#include "list/list_edits.h"

#include "platform/files/text_file.h"
#include "text/line_rules.h"

namespace rbear::list {

namespace {

// Where the data ends for rbear: at the first Ctrl-Z, or the end.
std::size_t data_end(std::string_view content) {
  const std::size_t z = content.find(static_cast<char>(line_rules::kCtrlZ));
  return z == std::string_view::npos ? content.size() : z;
}

}  // namespace

std::string appended(std::string_view content, std::string_view lines) {
  const std::size_t end = data_end(content);
  std::string out(content.substr(0, end));
  if (!out.empty() && out.back() != '\r' && out.back() != '\n') out += kLineEnd;
  out += lines;
  out += content.substr(end);
  return out;
}

std::string first_line_replaced(std::string_view content, std::string_view line) {
  const std::size_t end = data_end(content);
  std::size_t cut = content.substr(0, end).find_first_of("\r\n");
  std::string out(line);
  out += kLineEnd;
  if (cut == std::string_view::npos) {
    out += content.substr(end);  // the Ctrl-Z and what follows
    return out;
  }
  cut += line_rules::line_end_length(reinterpret_cast<const unsigned char*>(content.data()), cut,
                                     content.size());
  out += content.substr(cut);
  return out;
}

}  // namespace rbear::list
