// The command line of a program beside rbear: options and their values
// read as GNU programs take them (--name=VALUE, --name VALUE, -n VALUE,
// -nVALUE; "--" ends the options), and the usage error, help and version
// said the same way by each.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace rbear::data {

// The status of a run that failed (a file, a conversion), and of a usage
// error.
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsageError = 2;

// What a program says of itself.
struct ProgramText {
  const char* name;   // "rbear-turn"
  const char* usage;  // the usage lines, each ended by a line end
  const char* help;   // what follows them for --help
};

// "PROGRAM: MESSAGE" on the standard error (PROGRAM a program's name,
// rbear-list); returns kExitFailure.
int report_failure(const char* program, std::string_view message);
// "PROGRAM: FILE: REASON", report_failure's line for a file.
int report_failure(const char* program, std::string_view file, std::string_view reason);

// A side program's main: `work(argc, argv)` run with the file size signal
// ignored (a write beyond a file size limit then fails with EFBIG and is
// said as any other failure), and memory running out said as
// "PROGRAM: Cannot allocate memory" with kExitFailure. An output being
// replaced is gone by then: its temporary file is removed on the way out of
// the replacement. Returns the status `work` returns.
int run_program(const char* program, int argc, char** argv, int (*work)(int, char**));

// "NAME: MESSAGE", the usage and a pointer to --help on the standard
// error; returns kExitUsageError.
int report_usage_error(const ProgramText& program, std::string_view message);
// The usage and the help on the standard output: 0, or 1 when it cannot
// be written.
int show_help(const ProgramText& program);
// "NAME VERSION" on the standard output: 0, or 1 when it cannot be written.
int show_version(const ProgramText& program, const char* version);

// The arguments after the program's name, one at a time.
class CommandLine {
 public:
  CommandLine(int argc, const char* const* argv);

  // Whether arguments are left.
  [[nodiscard]] bool done() const { return next_ >= argc_; }
  // The argument at hand (valid while not done()).
  [[nodiscard]] std::string_view current() const { return argv_[next_]; }
  // The argument at hand is an operand: not an option, or any argument
  // after "--" (which is passed over here). "-" alone is an operand.
  [[nodiscard]] bool at_operand();
  // Takes the argument at hand.
  std::string take();

  // Takes the argument at hand when it is the flag --`long_name` (or
  // -`short_name`, when not 0).
  bool take_flag(std::string_view long_name, char short_name = 0);
  // Takes the argument at hand and its value when it is the option
  // --`long_name` or -`short_name`. The value is nullopt, with `error`
  // set, when none follows.
  bool take_option(std::string_view long_name, char short_name, std::optional<std::string>& value,
                   std::string& error);

 private:
  int argc_;
  const char* const* argv_;
  int next_ = 1;
  bool options_ended_ = false;
};

}  // namespace rbear::data
