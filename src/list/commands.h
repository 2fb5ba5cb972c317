// rbear-list's commands, each returning the exit status; what goes wrong
// is said on the standard error, one line each.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "list/export_formats.h"
#include "list/program.h"

namespace rbear::list {

// home POSITION: the home line of kpl1.txt (its other lines kept).
int set_home(std::string_view position);

// home --from-log FILE: the home line from the operator's position the
// records of an ADIF log give, when all that give one agree to the home
// fields' resolution; else the positions found, with their counts, and
// nothing written.
int set_home_from_log(const std::string& path);

// add NAME POSITION: one station line added to kpl2.txt; with an empty
// POSITION, NAME is a call sign placed by its country's position in the
// country file, and a note says so.
int add_station(std::string_view name, std::string_view position, const CountryOptions& country);

// import [--keep-going] [--exact] FILE...: without `exact`, a record that
// carries no position at all takes its call's country's position, with a
// note for each.
struct ImportOptions {
  bool keep_going = false;
  bool exact = false;
  CountryOptions country;
};
int import_files(const std::vector<std::string>& files, const ImportOptions& options);

// heading TARGET: where TARGET is and the short and long path from home.
int show_heading(std::string_view target, const CountryOptions& country);

// check: every fault of both files on the standard output.
int check_list();

struct ExportOptions {
  const ExportFormat* format = find_export_format(kDefaultExportFormat);
  std::string output = "-";  // "-": the standard output
};

// export: the list as rbear computes it.
int export_list(const ExportOptions& options);

}  // namespace rbear::list
