// The command line of the programs beside rbear.
#include "data/command_line.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/files/file_ops.h"

namespace rbear::data {

// The message is printed with an explicit length because a string_view need not end in a zero
// byte.
int report_failure(const char* program, std::string_view message) {
  // Nothing is left to do when the standard error cannot be written.
  (void)std::fprintf(stderr, "%s: %.*s\n", program, static_cast<int>(message.size()),
                     message.data());
  return kExitFailure;
}

int report_failure(const char* program, std::string_view file, std::string_view reason) {
  // Joined into a string of its own first, so that the two-argument form does the printing and
  // both kinds of failure come out in one format.
  std::string message(file);
  message += ": ";
  message += reason;
  return report_failure(program, message);
}

// The signal is ignored before `work` starts, so the setting covers each write it makes. Only
// std::bad_alloc is caught here; another exception passes through to the caller.
int run_program(const char* program, int argc, char** argv, int (*work)(int, char**)) {
  file_ops::ignore_file_size_signal();
  try {
    return work(argc, argv);
  } catch (const std::bad_alloc&) {
    return report_failure(program, std::strerror(ENOMEM));
  }
}

// "Try" follows the usage with no separator, so `usage` has to end in a line end for the hint to
// stand on its own line.
int report_usage_error(const ProgramText& program, std::string_view message) {
  // Nothing is left to do when the standard error cannot be written.
  (void)std::fprintf(stderr, "%s: %.*s\n%sTry '%s --help' for more information.\n", program.name,
                     static_cast<int>(message.size()), message.data(), program.usage, program.name);
  return kExitUsageError;
}

int show_help(const ProgramText& program) {
  // The usage goes first, and the help is not tried once the usage has failed.
  const bool ok = std::fputs(program.usage, stdout) >= 0 && std::fputs(program.help, stdout) >= 0;
  // Output to a file or pipe is buffered, so a full disk may show only at the flush; without it
  // the run could report 0 for text that was lost.
  return ok && std::fflush(stdout) == 0 ? 0 : 1;
}

int show_version(const ProgramText& program, const char* version) {
  const bool ok = std::printf("%s %s\n", program.name, version) > 0;
  return ok && std::fflush(stdout) == 0 ? 0 : 1;
}

// The arguments are not copied: `argv` must outlive this object. Reading starts at index 1, past
// the program's name.
CommandLine::CommandLine(int argc, const char* const* argv) : argc_(argc), argv_(argv) {}

bool CommandLine::at_operand() {
  // Only the first "--" ends the options; a second one is an operand like any other. The flag and
  // option readers do not pass over "--", so a caller has to ask here for it to take effect.
  if (!options_ended_ && !done() && current() == "--") {
    options_ended_ = true;
    ++next_;
  }
  if (done()) return false;
  const std::string_view arg = current();
  // An empty argument is an operand too. "-5" counts as an option, so a negative number has to
  // come after "--".
  return options_ended_ || arg.size() < 2 || arg[0] != '-';
}

std::string CommandLine::take() {
  // There is no bounds check: call it only while done() is false.
  return std::string(argv_[next_++]);
}

bool CommandLine::take_flag(std::string_view long_name, char short_name) {
  if (done() || options_ended_) return false;
  const std::string_view arg = current();
  // The sizes must agree, so "--help=x" and "--helpme" are not the flag "help".
  const bool is_long =
      arg.size() == long_name.size() + 2 && arg.substr(0, 2) == "--" && arg.substr(2) == long_name;
  // Exactly two characters: flags run together, such as "-ab", are not taken apart.
  const bool is_short = short_name != 0 && arg.size() == 2 && arg[0] == '-' && arg[1] == short_name;
  if (!is_long && !is_short) return false;
  ++next_;
  return true;
}

// True means the option was there, not that it has a value: the caller must still look at `value`.
// On false nothing is taken, so the next option can be tried.
bool CommandLine::take_option(std::string_view long_name, char short_name,
                              std::optional<std::string>& value, std::string& error) {
  if (done() || options_ended_) return false;
  const std::string_view arg = current();
  std::string_view name;
  std::optional<std::string_view> attached;
  if (arg.substr(0, 2) == "--" && arg.substr(2, long_name.size()) == long_name) {
    const std::string_view rest = arg.substr(2 + long_name.size());
    // A longer name that merely begins the same is another option: for "file", "--files" leaves
    // "s" and is refused, while "--file=x" leaves "=x".
    if (!rest.empty() && rest[0] != '=') return false;
    // "--name=" attaches an empty value, which differs from none attached: the next argument is
    // not used up for it.
    if (!rest.empty()) attached = rest.substr(1);
    name = arg.substr(0, 2 + long_name.size());
  } else if (short_name != 0 && arg.size() >= 2 && arg[0] == '-' && arg[1] == short_name) {
    // Whatever follows the letter is the value, an equals sign included: "-n=5" gives "=5".
    if (arg.size() > 2) attached = arg.substr(2);
    name = arg.substr(0, 2);
  } else {
    return false;
  }
  // Stepping past the option first makes done() and take() below speak of the argument after it.
  // That one is taken as the value even if it begins with '-'.
  ++next_;
  if (attached) {
    value = std::string(*attached);
  } else if (!done()) {
    value = take();
  } else {
    value.reset();
    error = "option '" + std::string(name) + "' needs a value";
  }
  return true;
}

}  // namespace rbear::data
