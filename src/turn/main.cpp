// rbear-turn: points a rotator at a station through hamlib, at the
// short-path bearing from home (kpl1.txt) or the long path's.
//
//   rbear-turn [--long-path] [--rotator HOST[:PORT] | --model N [--device PATH]]
//              [--set PARM=VALUE]... [--tolerance DEG] [--country-file FILE]
//              [-v] TARGET
//
// Exit status: 0 the rotator is within the tolerance of the bearing; 1 the
// target or the home position cannot be found, or the rotator cannot be
// reached, refuses, has no azimuth in its range for the bearing, stops
// short or is lost; 2 a usage error; 130 stopped by the interrupt key.
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

#include "data/command_line.h"
#include "data/target.h"
#include "data/text_tools.h"
#include "rbear_version.h"
#include "turn/rotator.h"
#include "turn/turn.h"

namespace {

using rbear::turn::kExitFailure;
using rbear::turn::kProgram;

constexpr const char* kUsage =
    "Usage: rbear-turn [--long-path]\n"
    "                  [--rotator HOST[:PORT] | --model N [--device PATH]]\n"
    "                  [--set PARM=VALUE]... [--tolerance DEG] [--country-file FILE]\n"
    "                  [-v] TARGET\n"
    "       rbear-turn -h | --help | --version\n";

constexpr const char* kHelp =
    "Turns a rotator, through hamlib, to the bearing from the home position in\n"
    "kpl1.txt (current directory) to TARGET, and waits until it is there.\n"
    "\n"
    "TARGET: a station's name in kpl2.txt, a position or locator, or a call sign\n"
    "(its country's position from the country file), tried in that order.\n"
    "\n"
    "  --long-path            the long path's bearing instead of the short path's\n"
    "  --rotator HOST[:PORT]  hamlib's rotctld there (default localhost:4533)\n"
    "  --model N              hamlib's rotator model N instead (rotctl -l: the list)\n"
    "  --device PATH          the model's device (a serial port)\n"
    "  --set PARM=VALUE       a hamlib setting of the rotator (min_az, max_az,\n"
    "                         south_zero, serial_speed...); may be repeated\n"
    "  --tolerance DEG        done within DEG degrees of the bearing (default 2)\n"
    "  --country-file FILE    the country file for call signs (default\n"
    "                         /usr/share/hamradio-files/cty.dat)\n"
    "  -v, --verbose          hamlib's own messages on the standard error\n"
    "  -h, --help             show this help and exit\n"
    "  --version              show the version and exit\n"
    "\n"
    "The azimuth sent is the bearing, or the bearing plus or minus 360, within\n"
    "the rotator's min_az..max_az nearest its present azimuth; the elevation is\n"
    "left where it is. Ctrl-C stops the rotator.\n"
    "\n"
    "Exit status: 0 turned, 1 the target or the rotator failed, 2 usage error,\n"
    "130 stopped by Ctrl-C. See rbear-turn(1).\n";

constexpr rbear::data::ProgramText kText{kProgram, kUsage, kHelp};

struct Options {
  rbear::turn::TurnRequest request;
  std::string target;
  rbear::data::TargetOptions target_options;
  bool long_path = false;
  bool rotator_given = false;
  bool model_given = false;
  std::optional<std::string> device;
  bool verbose = false;
  bool help = false;
  bool version = false;
};

// One option of the command line, taken into `o`; false when the argument
// at hand is none of them, or (with `error` set) has a bad value.
bool take_option(rbear::data::CommandLine& args, Options& o, std::string& error) {
  std::optional<std::string> v;
  rbear::turn::RotatorSetup& setup = o.request.rotator;
  if (args.take_flag("long-path")) {
    o.long_path = true;
  } else if (args.take_flag("verbose", 'v')) {
    o.verbose = true;
  } else if (args.take_flag("help", 'h')) {
    o.help = true;
  } else if (args.take_flag("version")) {
    o.version = true;
  } else if (args.take_option("rotator", 0, v, error)) {
    if (v && v->empty()) error = "the --rotator address is empty";
    if (v) setup.path = *v;
    o.rotator_given = true;
  } else if (args.take_option("model", 0, v, error)) {
    const std::optional<double> n = v ? rbear::data::number_of(*v) : std::nullopt;
    if (v && (!n || *n != std::floor(*n) || *n < 1 || *n > INT32_MAX)) {
      error = "invalid --model '" + *v + "': a hamlib rotator model number is needed";
    }
    if (n && error.empty()) setup.model = static_cast<int>(*n);
    o.model_given = true;
  } else if (args.take_option("device", 0, v, error)) {
    o.device = v;
  } else if (args.take_option("set", 0, v, error)) {
    const std::size_t eq = v ? v->find('=') : std::string::npos;
    if (v && (eq == std::string::npos || eq == 0)) {
      error = "invalid --set '" + *v + "': PARM=VALUE is needed";
    } else if (v) {
      setup.settings.emplace_back(v->substr(0, eq), v->substr(eq + 1));
    }
  } else if (args.take_option("country-file", 0, v, error)) {
    if (v && v->empty()) error = "the --country-file name is empty";
    if (v) o.target_options.country_file = *v;
  } else if (args.take_option("tolerance", 0, v, error)) {
    const std::optional<double> deg = v ? rbear::data::number_of(*v) : std::nullopt;
    if (v && (!deg || *deg <= 0 || *deg > rbear::turn::kHalfTurnDegrees)) {
      error = "invalid --tolerance '" + *v + "': degrees above 0, at most 180, are needed";
    }
    if (deg) o.request.tolerance = *deg;
  } else {
    return false;
  }
  return true;
}

// The options, or nullopt with the usage error in `error`.
std::optional<Options> parse_options(int argc, char** argv, std::string& error) {
  Options o;
  rbear::data::CommandLine args(argc, argv);
  while (!args.done()) {
    if (args.at_operand()) {
      if (!o.target.empty()) {
        error = "unexpected argument '" + std::string(args.current()) + "'";
        return std::nullopt;
      }
      o.target = args.take();
      if (o.target.empty()) {
        error = "the TARGET is empty";
        return std::nullopt;
      }
    } else if (args.done()) {
      break;  // "--" was the last argument
    } else if (!take_option(args, o, error)) {
      error = "unknown option '" + std::string(args.current()) + "'";
      return std::nullopt;
    }
    if (!error.empty()) return std::nullopt;
  }
  if (o.help || o.version) return o;
  if (o.rotator_given && o.model_given) {
    error = "--rotator and --model cannot both be given";
  } else if (o.device && !o.model_given) {
    error = "--device needs --model";
  } else if (o.target.empty()) {
    error = "a TARGET is needed";
  }
  if (!error.empty()) return std::nullopt;
  if (o.device) o.request.rotator.path = *o.device;
  return o;
}

// A failure before the rotator is reached, said in one line.
int failure(const std::string& reason) {
  return rbear::data::report_failure(kProgram, reason);
}

// The program, as run_program runs it.
int run(int argc, char** argv) {
  std::string usage_error;
  const std::optional<Options> parsed = parse_options(argc, argv, usage_error);
  if (!parsed) return rbear::data::report_usage_error(kText, usage_error);
  Options options = *parsed;
  if (options.help) return rbear::data::show_help(kText);
  if (options.version) return rbear::data::show_version(kText, RBEAR_VERSION);

  rbear::HomePosition home{};
  rbear::data::FileError home_error;
  if (!rbear::data::read_home_position(home, home_error)) {
    return failure(home_error.file + ": " + home_error.reason);
  }
  const rbear::data::TargetResult found =
      rbear::data::resolve_target(options.target, home, options.target_options);
  if (!found.target) return failure(found.reason);
  const rbear::data::Target& target = *found.target;
  rbear::turn::TurnRequest& request = options.request;
  request.station = rbear::data::shown_field(target.name);
  request.path = options.long_path ? "long path" : "short path";
  // A call's position is its country's: the user is told so.
  if (target.source == rbear::data::TargetSource::kCall) request.note = target.source_text;
  request.bearing = options.long_path ? target.paths.long_bearing : target.paths.bearing;
  // Set last: nothing before the rotator may change hamlib's messages.
  rbear::turn::set_hamlib_messages(options.verbose);
  return rbear::turn::run_turn(request);
}

}  // namespace

int main(int argc, char** argv) {
  return rbear::data::run_program(kProgram, argc, argv, run);
}
