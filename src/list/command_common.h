// What rbear-list's commands share: their messages on the standard
// error, and the country file read when a call sign first needs it.
#pragma once

#include <cstddef>
#include <string>

#include "data/country_file.h"
#include "data/read_files.h"
#include "list/counted.h"
#include "list/import.h"
#include "list/program.h"

namespace rbear::list {

// "rbear-list: FILE: REASON" on the standard error; returns kExitFailure.
int fail(const std::string& file, const std::string& reason);
int fail(const data::FileError& e);

// "rbear-list: TEXT" on the standard error.
void note(const std::string& text);

// "FILE:LINE: TEXT" on the standard error, for what a file's line gives
// (`shown_path` as the user is to see it; TEXT shown safely).
void note_at(const std::string& shown_path, std::size_t line, const std::string& text);

// The country file, read when a call first needs it.
class CallPlaces {
 public:
  explicit CallPlaces(const CountryOptions& options) : options_(options) {}

  // The country file, read at the first call; false (and said, once) when
  // it cannot be read.
  bool ready();
  [[nodiscard]] const data::CountryFile& file() const { return file_; }

 private:
  const CountryOptions& options_;
  data::CountryFile file_;
  bool tried_ = false;
  bool loaded_ = false;
};

// A record that carries no position placed by its call's country, and a
// note that says so; left as it is when the call has no country (its
// error then says why).
void place_by_call(ImportRecord& rec, const std::string& shown_path, CallPlaces& places);

}  // namespace rbear::list
