// The command line of the programs beside rbear (data/command_line.h):
// options, values and operands as GNU programs take them.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "data/command_line.h"

namespace {

// The command line of the programs beside rbear.
std::vector<std::string> parse(std::vector<std::string> args, std::string& error) {
  args.insert(args.begin(), "prog");
  std::vector<char*> argv;
  // The pointers lead into the strings of `args`, so `args` must not grow or be reassigned once
  // this loop has run.
  for (std::string& a : args) argv.push_back(a.data());
  rbear::data::CommandLine cl(static_cast<int>(argv.size()), argv.data());
  std::vector<std::string> seen;
  while (!cl.done()) {
    std::optional<std::string> value;
    if (cl.at_operand()) {
      seen.push_back("operand " + cl.take());
    } else if (cl.done()) {
      // Tested again because the loop's own test came before at_operand(); with nothing left, no
      // option is tried.
      break;
    } else if (cl.take_flag("flag", 'f')) {
      seen.emplace_back("flag");
    } else if (cl.take_option("set", 's', value, error)) {
      // True with no value means the option was there but its value was not: parsing ends and
      // `error` tells why.
      if (!value) return seen;
      seen.push_back("set " + *value);
    } else {
      // Taking the unknown argument moves the loop on to the next one.
      seen.push_back("unknown " + cl.take());
    }
  }
  return seen;
}

TEST(CommandLine, TakesOptionsAsGnuProgramsDo) {
  // "--set=a=1" splits at its first '=' only, "--settle" does not pass for "--set", and "--set="
  // gives an empty value, not a missing one.
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> seen;
  } cases[] = {
      {{"--set=a=1", "--set", "b=2", "-sc=3", "-s", "d=4"},
       {"set a=1", "set b=2", "set c=3", "set d=4"}},
      {{"--flag", "-f", "x"}, {"flag", "flag", "operand x"}},
      {{"--settle", "--flags"}, {"unknown --settle", "unknown --flags"}},
      {{"--", "--flag", "-"}, {"operand --flag", "operand -"}},
      {{"-", "--set="}, {"operand -", "set "}},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(parse(c.args, error), c.seen) << c.args.front();
    EXPECT_EQ(error, "");
  }
  std::string error;
  EXPECT_EQ(parse({"--set"}, error), std::vector<std::string>{});
  EXPECT_EQ(error, "option '--set' needs a value");
}

}  // namespace
