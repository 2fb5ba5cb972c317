// rbear-list: the station list from the positions people have (numbers,
// Maidenhead locators, ADIF logs, CSV, GeoJSON), the check of both data
// files as rbear reads them, and the list exported for map tools.
//
//   rbear-list home POSITION | --from-log FILE
//   rbear-list add [--country-file FILE] NAME [POSITION]
//   rbear-list import [--keep-going] [--exact] [--country-file FILE] FILE...
//   rbear-list heading [--country-file FILE] TARGET
//   rbear-list check
//   rbear-list export [--format=csv|geojson|kml] [-o FILE]
//   rbear-list -h | --help | --version
//
// Exit status: 0 done; 1 a file could not be read or written, a position
// or record could not be converted, check found a fault, or heading's
// TARGET is none it knows (one line on the standard error, or FILE:LINE:
// reason, says which); 2 a usage error.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/command_line.h"
#include "list/commands.h"
#include "list/import.h"
#include "rbear_version.h"

namespace {

using rbear::list::kProgram;

// The usage, the export formats taken from their table.
std::string usage() {
  // Both separators passed to export_format_names are "|", so the names read csv|geojson|kml
  // between the literals around them. A format added to the table shows up here without an edit.
  return "Usage: rbear-list home POSITION | --from-log FILE\n"
         "       rbear-list add [--country-file FILE] NAME [POSITION]\n"
         "       rbear-list import [--keep-going] [--exact] [--country-file FILE] FILE...\n"
         "       rbear-list heading [--country-file FILE] TARGET\n"
         "       rbear-list check\n"
         "       rbear-list export [--format=" +
         rbear::list::export_format_names("|", "|") +
         "] [-o FILE]\n"
         "       rbear-list -h | --help | --version\n";
}

// What --help adds to the usage, the import and export formats taken from
// their tables.
constexpr const char* kHelpHead =
    "Works on the home position kpl1.txt and the station list kpl2.txt in the\n"
    "current directory, the files rbear reads.\n"
    "\n"
    "  home POSITION        write the home position into kpl1.txt\n"
    "  home --from-log FILE the home position from an ADIF log's MY_LAT and MY_LON\n"
    "                       (or MY_GRIDSQUARE), when all its records agree\n"
    "  add NAME POSITION    add a station line to kpl2.txt (made when missing);\n"
    "                       a call sign with no POSITION is put at its country\n"
    "  heading TARGET       the short and long path from home to TARGET: a station\n"
    "                       of kpl2.txt by name, a POSITION or a call sign\n"
    "  import FILE...       add the stations of each FILE (- the standard input),\n"
    "                       stations already in the list passed over; a record with\n"
    "                       no position is put at its call's country (--exact: such\n"
    "                       a record fails); --keep-going writes the good records\n"
    "                       when some cannot be converted (else nothing is written).\n"
    "                       Formats:\n";
// Sets each import format's line beneath the "Formats:" that ends kHelpHead, so a change to the
// columns of the help text has to be made here too.
constexpr const char* kHelpFormatIndent = "                         ";
constexpr const char* kHelpTail =
    "POSITION: latitude and longitude in degrees, north and east positive\n"
    "(-33.87 151.21) or with hemisphere letters (40.71N 74.01W), or a Maidenhead\n"
    "locator of 4, 6 or 8 characters (FN20xr), taken at its centre; also in\n"
    "degrees, minutes and seconds (40 42 46 N 74 0 21 W).\n"
    "\n"
    "Call signs are placed by the country file, /usr/share/hamradio-files/cty.dat\n"
    "(Debian package hamradio-files), or the one --country-file FILE names.\n"
    "\n"
    "Exit status: 0 done, 1 a file could not be read or written, a position or\n"
    "record could not be converted, check found a fault, or TARGET is none of\n"
    "these; 2 usage error.\n"
    "See rbear-list(1).\n";

// Stitches the help from kHelpHead, one line per import format, the check and export lines, and
// kHelpTail. The format lines must come straight after kHelpHead, whose last line announces them.
std::string help() {
  std::string text = kHelpHead;
  for (const rbear::list::ImportFormat& f : rbear::list::import_formats()) {
    std::string extensions;
    for (const std::string_view e : f.extensions) {
      // The dot is part of the separator: extensions a and b come out as ".a, .b".
      extensions += (extensions.empty() ? "." : ", .") + std::string(e);
    }
    text += std::string(kHelpFormatIndent) + f.name + " (" + extensions + ")\n";
  }
  text +=
      "  check                name every line rbear would not update as expected\n"
      "  export               the list as rbear computes it, with kilometres, the\n"
      "                       long path and the locator; --format=FORMAT, one of\n"
      "                       " +
      rbear::list::export_format_names(", ", ", ") +
      " (default: " + std::string(rbear::list::kDefaultExportFormat) +
      ");\n"
      "                       -o FILE (default: standard output)\n"
      "\n";
  return text + kHelpTail;
}

// What rbear-list says of itself, made once.
const rbear::data::ProgramText& program_text() {
  // ProgramText is given the c_str() pointers of the two strings, so these are static as well and
  // are built before it. As locals they would be gone while the returned reference still pointed
  // at them. All three are made on the first call.
  static const std::string usage_text = usage();
  static const std::string help_text = help();
  static const rbear::data::ProgramText text{kProgram, usage_text.c_str(), help_text.c_str()};
  return text;
}

// Hands back the exit status, so that a caller can report the mistake and leave in a single return
// statement.
int report_usage_error(const std::string& message) {
  return rbear::data::report_usage_error(program_text(), message);
}

// The arguments after the command's name (`args`, the command first), read
// as options and operands.
class CommandArgs {
 public:
  // Copies no text: the pointers lead into the strings of `args`, which must outlive this object
  // and stay unchanged while it is in use. Anything that erases from `args`, as take_country_file
  // does, has to run before this.
  explicit CommandArgs(const std::vector<std::string>& args) {
    pointers_.reserve(args.size());
    for (const std::string& a : args) pointers_.push_back(a.c_str());
  }
  // The returned CommandLine is given this object's own array, so the CommandArgs has to be a
  // named variable that lives as long as the line. Index 0 holds the command's name, where argv
  // has the program's.
  rbear::data::CommandLine line() { return {static_cast<int>(pointers_.size()), pointers_.data()}; }

 private:
  std::vector<const char*> pointers_;
};

// Puts one space between the arguments from index `from` on, so a position need not be quoted:
// home 40.71N 74.01W with `from` 1 gives "40.71N 74.01W". A `from` at or past the end gives an
// empty string.
std::string joined(const std::vector<std::string>& args, std::size_t from) {
  std::string out;
  for (std::size_t k = from; k < args.size(); ++k) out += (k > from ? " " : "") + args[k];
  return out;
}

int run_export(const std::vector<std::string>& args) {
  rbear::list::ExportOptions options;
  CommandArgs command_args(args);
  rbear::data::CommandLine line = command_args.line();
  // Each turn takes one option, with fresh optionals so that no value carries over from the turn
  // before. take_option returning true with its optional still empty means the option was there
  // but had no usable value, and `error` is then the message. A repeated option overwrites the
  // earlier one.
  while (!line.done()) {
    std::optional<std::string> format;
    std::optional<std::string> output;
    std::string error;
    if (line.take_option("format", 0, format, error)) {
      if (!format) return report_usage_error(error);
    } else if (line.take_option("output", 'o', output, error)) {
      if (!output) return report_usage_error(error);
      options.output = *output;
    } else {
      return report_usage_error("unexpected argument '" + std::string(line.current()) +
                                "' for export");
    }
    if (format) {
      const rbear::list::ExportFormat* f = rbear::list::find_export_format(*format);
      if (f == nullptr) {
        // The second separator goes before the last name, which gives "csv, geojson or kml".
        return report_usage_error("unknown format '" + *format +
                                  "': " + rbear::list::export_format_names(", ", " or "));
      }
      options.format = f;
    }
  }
  // Looked at after the loop, so the test is on the output name that is finally in force.
  if (options.output.empty()) return report_usage_error("the output file name is empty");
  return rbear::list::export_list(options);
}

// Takes --country-file FILE (or --country-file=FILE) out of `args` (before
// a "--"). False with `message` set when it has no value.
bool take_country_file(std::vector<std::string>& args, rbear::list::CountryOptions& country,
                       std::string& message) {
  constexpr std::string_view kOption = "--country-file";
  // Starts at 1 to leave the command alone, and has no step of its own: after an erase the next
  // argument already sits at index k, and stepping would pass over it. From import --country-file
  // c.dat a.csv, entries 1 and 2 go and a.csv is looked at next, again at index 1.
  for (std::size_t k = 1; k < args.size() && args[k] != "--";) {
    const std::string& a = args[k];
    if (a == kOption) {
      if (k + 1 >= args.size() || args[k + 1].empty()) {
        message = "option '--country-file' needs a FILE";
        return false;
      }
      country.country_file = args[k + 1];
      // FILE is copied out before its entry goes. `a` refers into `args`, so it must not be read
      // after this erase.
      args.erase(args.begin() + static_cast<std::ptrdiff_t>(k),
                 args.begin() + static_cast<std::ptrdiff_t>(k) + 2);
    } else if (a.rfind(std::string(kOption) + "=", 0) == 0) {
      // rfind from position 0 can match only at the very start, which makes the condition a prefix
      // test. The 1 added steps over the "=": --country-file=c.dat gives c.dat.
      country.country_file = a.substr(kOption.size() + 1);
      if (country.country_file.empty()) {
        message = "option '--country-file' needs a FILE";
        return false;
      }
      args.erase(args.begin() + static_cast<std::ptrdiff_t>(k));
    } else {
      ++k;
    }
  }
  return true;
}

// Expects `args` with --country-file already taken out by take_country_file; one left before a
// "--" would be reported here as an unknown option.
int run_import(const std::vector<std::string>& args, const rbear::list::CountryOptions& country) {
  rbear::list::ImportOptions options;
  options.country = country;
  std::vector<std::string> files;
  CommandArgs command_args(args);
  rbear::data::CommandLine line = command_args.line();
  while (!line.done()) {
    // Operands are asked for first, and that call may step over a "--", hence the second done()
    // before the flags are tried. Flags and files may be mixed, and the files keep the order they
    // were given in.
    if (line.at_operand()) {
      files.push_back(line.take());
    } else if (line.done()) {
      break;  // a "--" ended the arguments
    } else if (line.take_flag("keep-going")) {
      options.keep_going = true;
    } else if (line.take_flag("exact")) {
      options.exact = true;
    } else {
      return report_usage_error("unknown option '" + std::string(line.current()) + "' for import");
    }
  }
  if (files.empty()) return report_usage_error("import needs a FILE");
  return rbear::list::import_files(files, options);
}

int run(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return report_usage_error("a command is needed");
  const std::string command = args[0];
  rbear::list::CountryOptions country;
  // Done before any count of arguments, so the option and its FILE never pass for a NAME or
  // TARGET: add --country-file c.dat leaves just the command, and the size test below refuses it.
  if (command == "add" || command == "import" || command == "heading") {
    std::string message;
    if (!take_country_file(args, country, message)) return report_usage_error(message);
  }
  if (command == "-h" || command == "--help") return rbear::data::show_help(program_text());
  if (command == "--version") return rbear::data::show_version(program_text(), RBEAR_VERSION);
  if (command == "home") {
    if (args.size() < 2) return report_usage_error("home needs a POSITION");
    CommandArgs command_args(args);
    rbear::data::CommandLine line = command_args.line();
    std::optional<std::string> file;
    std::string error;
    // Only the argument right after the command is tried as this option. Otherwise everything is
    // taken as the position, so a southern latitude such as -33.87 keeps its minus sign and is not
    // refused as an unknown option.
    if (line.take_option("from-log", 0, file, error)) {
      if (!file || file->empty()) return report_usage_error("option '--from-log' needs a FILE");
      if (!line.done()) {
        return report_usage_error("unexpected argument '" + std::string(line.current()) + "'");
      }
      return rbear::list::set_home_from_log(*file);
    }
    return rbear::list::set_home(joined(args, 1));
  }
  if (command == "add") {
    if (args.size() < 2)
      return report_usage_error("add needs a NAME and a POSITION, or a call sign");
    // The name is a single argument, so one with spaces must be quoted, while the rest is joined
    // into the position. With no position the joined text is empty, which is the case of a call
    // sign put at its country.
    return rbear::list::add_station(args[1], joined(args, 2), country);
  }
  if (command == "import") return run_import(args, country);
  if (command == "heading") {
    if (args.size() < 2) return report_usage_error("heading needs a TARGET");
    return rbear::list::show_heading(joined(args, 1), country);
  }
  if (command == "check") {
    if (args.size() > 1) return report_usage_error("unexpected argument '" + args[1] + "'");
    return rbear::list::check_list();
  }
  if (command == "export") return run_export(args);
  return report_usage_error("unknown command '" + command + "'");
}

}  // namespace

// run is passed as a callback, and the status it returns for the command comes back through
// run_program.
int main(int argc, char** argv) {
  return rbear::data::run_program(kProgram, argc, argv, run);
}
