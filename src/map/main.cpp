// rbear-map: draws the station list around home as an SVG chart.
//
//   rbear-map [-o FILE] [--rings MILES] [--no-labels] [--no-land]
//             [--graticule] [--heading DEG] [-h | --help] [--version]
//
// Exit status: 0 the chart was written; 1 a file could not be read or
// written, or a home field does not convert (one line on the standard
// error names the file and the reason); 2 a usage error.
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "data/command_line.h"
#include "data/output.h"
#include "data/text_tools.h"
#include "map/chart.h"
#include "map/input.h"
#include "map/svg_document.h"
#include "rbear_version.h"
#include "station/geometry.h"

namespace {

constexpr const char* kProgram = "rbear-map";
constexpr const char* kDefaultOutput = "kpl2.svg";

constexpr const char* kUsage =
    "Usage: rbear-map [-o FILE] [--rings MILES] [--no-labels] [--no-land] [--graticule]\n"
    "                 [--heading DEG] [-h | --help] [--version]\n";

constexpr const char* kHelp =
    "Draws the station list kpl2.txt around the home position in kpl1.txt (both\n"
    "in the current directory, read as rbear reads them) as an azimuthal\n"
    "equidistant chart in SVG: north up, each station at its bearing and range,\n"
    "on the world's land out to the antipode at the rim. Neither file is changed.\n"
    "\n"
    "  -o FILE, --output=FILE  write the chart to FILE (default kpl2.svg);\n"
    "                          - writes it to the standard output; a device or\n"
    "                          FIFO, and /dev/stdout, /dev/fd/N (a descriptor\n"
    "                          the shell opened, >> appends), are written into,\n"
    "                          never replaced\n"
    "  --rings MILES           a range ring every MILES statute miles\n"
    "                          (default: 1-2-5 steps, at most 5 rings; a step\n"
    "                          giving more than 20 is widened to a 1-2-5 one)\n"
    "  --no-labels             draw the stations without their names\n"
    "  --no-land               no land: the chart reaches the farthest station\n"
    "  --graticule             parallels and meridians every 30 degrees\n"
    "  --heading DEG           a line from home to the edge at DEG degrees\n"
    "                          clockwise from north (where an antenna points)\n"
    "  -h, --help              show this help and exit\n"
    "  --version               show the version and exit\n"
    "\n"
    "Exit status: 0 chart written, 1 a file could not be read or written or a\n"
    "home field does not convert, 2 usage error. See rbear-map(1).\n";

constexpr rbear::data::ProgramText kText{kProgram, kUsage, kHelp};

// The members start at their defaults and parse_options overwrites only what an argument names, so
// a repeated option keeps its last value: -o a.svg -o b.svg writes b.svg.
struct Options {
  std::string output = kDefaultOutput;
  rbear::map::ChartOptions chart;
  bool help = false;
  bool version = false;
};

// A positive number of miles, or nullopt with the usage error in `error`.
std::optional<double> parse_miles(const std::string& text, std::string& error) {
  const std::optional<double> value = rbear::data::number_of(text);
  if (!value || !(*value > 0)) {
    error = "invalid --rings value '" + text + "': a positive number of miles is needed";
    return std::nullopt;
  }
  return value;
}

// A heading in degrees, any finite number, or nullopt with the usage
// error in `error`.
std::optional<double> parse_heading(const std::string& text, std::string& error) {
  const std::optional<double> value = rbear::data::number_of(text);
  if (!value) {
    error = "invalid --heading value '" + text + "': degrees from north are needed";
    return std::nullopt;
  }
  return value;
}

// Takes the option at hand when it is one with a value. False when it is
// none of them, or (with `error` set) when its value is missing or wrong.
bool take_valued(rbear::data::CommandLine& args, Options& o, std::string& error) {
  std::optional<std::string> value;
  if (args.take_option("output", 'o', value, error)) {
    if (value) o.output = *value;
    return value.has_value();
  }
  if (args.take_option("rings", 0, value, error)) {
    const std::optional<double> miles = value ? parse_miles(*value, error) : std::nullopt;
    if (miles) o.chart.ring_step = *miles;
    return miles.has_value();
  }
  if (args.take_option("heading", 0, value, error)) {
    const std::optional<double> deg = value ? parse_heading(*value, error) : std::nullopt;
    if (deg) o.chart.heading = *deg;
    return deg.has_value();
  }
  return false;
}

// The options, or nullopt with the usage error in `error`.
std::optional<Options> parse_options(int argc, char** argv, std::string& error) {
  Options o;
  rbear::data::CommandLine args(argc, argv);
  while (!args.done()) {
    if (args.at_operand()) {
      error = "unexpected argument '" + std::string(args.current()) + "'";
      return std::nullopt;
    }
    if (args.done()) break;
    if (take_valued(args, o, error)) continue;
    if (!error.empty()) return std::nullopt;
    if (args.take_flag("no-labels")) {
      o.chart.labels = false;
    } else if (args.take_flag("no-land")) {
      o.chart.land = false;
    } else if (args.take_flag("graticule")) {
      o.chart.graticule = true;
    } else if (args.take_flag("help", 'h')) {
      o.help = true;
    } else if (args.take_flag("version")) {
      o.version = true;
    } else {
      error = "unknown option '" + std::string(args.current()) + "'";
      return std::nullopt;
    }
  }
  if (o.output.empty()) {
    error = "the output file name is empty";
    return std::nullopt;
  }
  return o;
}

// A failure with a file, said on standard error; the run then ends with
// status 1.
int report_failure(const std::string& file, const std::string& reason) {
  return rbear::data::report_failure(kProgram, file, reason);
}

int run(int argc, char** argv) {
  std::string usage_error;
  const std::optional<Options> parsed = parse_options(argc, argv, usage_error);
  if (!parsed) return rbear::data::report_usage_error(kText, usage_error);
  const Options& options = *parsed;
  if (options.help) return rbear::data::show_help(kText);
  if (options.version) return rbear::data::show_version(kText, RBEAR_VERSION);

  rbear::map::Input input;
  rbear::map::InputError error;
  if (!rbear::map::read_input(input, error)) return report_failure(error.file, error.reason);

  const bool to_stdout = options.output == "-";
  // The chart never takes the place of either file it is drawn from.
  if (const std::string reason = rbear::data::output_is_input(options.output); !reason.empty()) {
    return report_failure(options.output, reason);
  }

  const rbear::map::Layout layout = rbear::map::lay_out(input, options.chart);
  const std::string svg = rbear::map::render_svg(input, layout, options.chart);

  if (layout.rings.widened) {
    std::fprintf(stderr, "%s: --rings %s mi would draw more than %zu rings: widened to %s mi\n",
                 kProgram,
                 rbear::data::shortest_text(static_cast<double>(options.chart.ring_step)).c_str(),
                 rbear::map::kMaxRings,
                 rbear::data::decimal_text(static_cast<double>(layout.rings.step), 3).c_str());
  }
  if (layout.rings.too_wide) {
    std::fprintf(
        stderr,
        "%s: --rings %s mi is wider than the chart (%s mi to the antipode): no ring drawn\n",
        kProgram,
        rbear::data::decimal_text(static_cast<double>(options.chart.ring_step), 3).c_str(),
        rbear::data::decimal_text(rbear::kAntipodeMiles, 0).c_str());
  }

  std::string reason;
  if (to_stdout) {
    if (!rbear::data::write_standard_output(svg, reason)) {
      return report_failure("standard output", reason);
    }
  } else if (!rbear::data::write_chart(options.output, svg, reason)) {
    return report_failure(options.output, reason);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return rbear::data::run_program(kProgram, argc, argv, run);
}
