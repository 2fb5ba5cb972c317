// rbear-list: the station list from the positions people have (numbers,
// Maidenhead locators, ADIF logs, CSV, GeoJSON), the check of both data
// files as rbear reads them, and the list exported for map tools.
//
//   rbear-list home POSITION
//   rbear-list add NAME POSITION
//   rbear-list import [--keep-going] FILE...
//   rbear-list check
//   rbear-list export [--format=csv|geojson|kml] [-o FILE]
//   rbear-list -h | --help | --version
//
// Exit status: 0 done; 1 a file could not be read or written, a position
// or record could not be converted, or check found a fault (one line on
// the standard error, or FILE:LINE: reason, says which); 2 a usage error.
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/output.h"
#include "list/commands.h"
#include "rbear_version.h"

namespace {

using rbear::list::kExitFailure;
using rbear::list::kExitUsage;
using rbear::list::kProgram;

// The usage, the export formats taken from their table.
std::string usage() {
  return "Usage: rbear-list home POSITION\n"
         "       rbear-list add NAME POSITION\n"
         "       rbear-list import [--keep-going] FILE...\n"
         "       rbear-list check\n"
         "       rbear-list export [--format=" +
         rbear::list::export_format_names("|", "|") +
         "] [-o FILE]\n"
         "       rbear-list -h | --help | --version\n";
}

// What --help adds to the usage.
std::string help() {
  return std::string(
             "Works on the home position kpl1.txt and the station list kpl2.txt in the\n"
             "current directory, the files rbear reads.\n"
             "\n"
             "  home POSITION        write the home position into kpl1.txt\n"
             "  add NAME POSITION    add a station line to kpl2.txt (made when missing)\n"
             "  import FILE...       add the stations of ADIF logs (.adi), CSV tables and\n"
             "                       GeoJSON files; --keep-going writes the good records\n"
             "                       when some cannot be converted (else nothing is written)\n"
             "  check                name every line rbear would not update as expected\n"
             "  export               the list as rbear computes it, with kilometres, the\n"
             "                       long path and the locator; --format=FORMAT, one of\n"
             "                       ") +
         rbear::list::export_format_names(", ", ", ") +
         " (default: " + std::string(rbear::list::kDefaultExportFormat) +
         ");\n"
         "                       -o FILE (default: standard output)\n"
         "\n"
         "POSITION: latitude and longitude in degrees, north and east positive\n"
         "(-33.87 151.21) or with hemisphere letters (40.71N 74.01W), or a Maidenhead\n"
         "locator of 4, 6 or 8 characters (FN20xr), taken at its centre.\n"
         "\n"
         "Exit status: 0 done, 1 a file could not be read or written, a position or\n"
         "record could not be converted, or check found a fault; 2 usage error.\n"
         "See rbear-list(1).\n";
}

int report_usage_error(const std::string& message) {
  std::fprintf(stderr, "%s: %s\n%sTry '%s --help' for more information.\n", kProgram,
               message.c_str(), usage().c_str(), kProgram);
  return kExitUsage;
}

std::string joined(const std::vector<std::string>& args, std::size_t from) {
  std::string out;
  for (std::size_t k = from; k < args.size(); ++k) out += (k > from ? " " : "") + args[k];
  return out;
}

int run_export(const std::vector<std::string>& args) {
  rbear::list::ExportOptions options;
  for (std::size_t k = 1; k < args.size(); ++k) {
    const std::string& a = args[k];
    std::optional<std::string> format;
    if (a.rfind("--format=", 0) == 0) {
      format = a.substr(9);
    } else if (a == "--format") {
      if (k + 1 >= args.size()) return report_usage_error("option '--format' needs a value");
      format = args[++k];
    } else if (a == "-o" || a == "--output") {
      if (k + 1 >= args.size()) return report_usage_error("option '" + a + "' needs a value");
      options.output = args[++k];
    } else if (a.rfind("--output=", 0) == 0) {
      options.output = a.substr(9);
    } else if (a.rfind("-o", 0) == 0) {
      options.output = a.substr(2);
    } else {
      return report_usage_error("unexpected argument '" + a + "' for export");
    }
    if (format) {
      const rbear::list::ExportFormat* f = rbear::list::find_export_format(*format);
      if (f == nullptr) {
        return report_usage_error("unknown format '" + *format +
                                  "': " + rbear::list::export_format_names(", ", " or "));
      }
      options.format = f;
    }
  }
  if (options.output.empty()) return report_usage_error("the output file name is empty");
  return rbear::list::export_list(options);
}

int run_import(const std::vector<std::string>& args) {
  bool keep_going = false;
  std::vector<std::string> files;
  bool options_end = false;
  for (std::size_t k = 1; k < args.size(); ++k) {
    const std::string& a = args[k];
    if (!options_end && a == "--keep-going") {
      keep_going = true;
    } else if (!options_end && a == "--") {
      options_end = true;
    } else if (!options_end && a.size() > 1 && a[0] == '-') {
      return report_usage_error("unknown option '" + a + "' for import");
    } else {
      files.push_back(a);
    }
  }
  if (files.empty()) return report_usage_error("import needs a FILE");
  return rbear::list::import_files(files, keep_going);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return report_usage_error("a command is needed");
  const std::string& command = args[0];
  if (command == "-h" || command == "--help") {
    std::fputs(usage().c_str(), stdout);
    std::fputs(help().c_str(), stdout);
    return std::fflush(stdout) == 0 ? 0 : kExitFailure;
  }
  if (command == "--version") {
    std::printf("%s %s\n", kProgram, RBEAR_VERSION);
    return std::fflush(stdout) == 0 ? 0 : kExitFailure;
  }
  if (command == "home") {
    if (args.size() < 2) return report_usage_error("home needs a POSITION");
    return rbear::list::set_home(joined(args, 1));
  }
  if (command == "add") {
    if (args.size() < 3) return report_usage_error("add needs a NAME and a POSITION");
    return rbear::list::add_station(args[1], joined(args, 2));
  }
  if (command == "import") return run_import(args);
  if (command == "check") {
    if (args.size() > 1) return report_usage_error("unexpected argument '" + args[1] + "'");
    return rbear::list::check_list();
  }
  if (command == "export") return run_export(args);
  return report_usage_error("unknown command '" + command + "'");
}
