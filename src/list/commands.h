// rbear-list's commands, each returning the exit status; what goes wrong
// is said on the standard error, one line each.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "list/export_formats.h"

namespace rbear::list {

inline constexpr const char* kProgram = "rbear-list";
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// home POSITION: the home line of kpl1.txt (its other lines kept).
int set_home(std::string_view position);

// add NAME POSITION: one station line added to kpl2.txt.
int add_station(std::string_view name, std::string_view position);

// import [--keep-going] FILE...
int import_files(const std::vector<std::string>& files, bool keep_going);

// check: every fault of both files on the standard output.
int check_list();

struct ExportOptions {
  const ExportFormat* format = find_export_format(kDefaultExportFormat);
  std::string output = "-";  // "-": the standard output
};

// export: the list as rbear computes it.
int export_list(const ExportOptions& options);

}  // namespace rbear::list
