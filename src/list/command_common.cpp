// What rbear-list's commands share.
#include "list/command_common.h"

#include <cstdio>

#include "data/command_line.h"
#include "data/read_files.h"
#include "data/target.h"

namespace rbear::list {

int fail(const std::string& file, const std::string& reason) {
  return data::report_failure(kProgram, file, reason);
}

int fail(const data::FileError& e) {
  return fail(e.file, e.reason);
}

void note(const std::string& text) {
  std::fprintf(stderr, "%s: %s\n", kProgram, text.c_str());
}

void note_at(const std::string& shown_path, std::size_t line, const std::string& text) {
  std::fprintf(stderr, "%s:%zu: %s\n", shown_path.c_str(), line, data::shown_field(text).c_str());
}

bool CallPlaces::ready() {
  if (!tried_) {
    // Set before the load, so that a failure is final: later calls skip this block, return false
    // and give no second note.
    tried_ = true;
    std::string reason;
    loaded_ = file_.load(options_.country_file, reason);
    if (!loaded_) note(data::country_file_trouble(options_.country_file, reason));
  }
  return loaded_;
}

void place_by_call(ImportRecord& rec, const std::string& shown_path, CallPlaces& places) {
  // Without the country file the record keeps the error it came with; ready() has said why, at its
  // first call.
  if (!places.ready()) return;
  const data::CountryMatch m = places.file().lookup(rec.name);
  // No country for the call: the reason replaces the record's error and its position is left
  // untouched. The match's position is taken only past this test.
  if (!m.place) {
    rec.error = rec.name + ": no position in the record, and none from its call: " + m.reason;
    return;
  }
  rec.pos = m.position();
  note_at(shown_path, rec.line, data::country_note(rec.name, m));
}

}  // namespace rbear::list
