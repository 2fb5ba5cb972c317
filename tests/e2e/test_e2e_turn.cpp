// rbear-turn end to end, against hamlib's own network daemon rotctld with
// its dummy rotator (model 1, which turns at about 6 degrees a second and
// ranges from -180 to 450 unless told otherwise), on a free local port:
// the program run as a user runs it, the rotator's azimuth read back with
// rotctl. Each wait is on what the rotator reports, never on a time.
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "data/paths.h"
#include "e2e/term_fixture.h"
#include "station/update.h"
#include "support/country_fixture.h"

namespace rbear::e2e {
namespace {

using std::chrono::milliseconds;

// The home line and the stations, with the bearings from that home (New
// York) they lie at: near north either way, and one whose long path is.
constexpr char kHomeLine[] = "40.71 74.01\r\n";
struct Station {
  const char* name;
  const char* lat;  // columns 21-25
  const char* lon;  // columns 26-31, west positive
  // The initial great-circle bearing from home, degrees clockwise from
  // true north, worked out by hand on the sphere (atan2 of the usual
  // terms): what the rotator must end at, within kTolerance.
  double bearing;
};
constexpr Station kEastOfNorth{"Near East", "50.00", " 70.00", 15.47};
constexpr Station kWestOfNorth{"Near West", "50.00", " 78.00", 344.61};
constexpr Station kFarSouth{"Far South", "-30.0", " 80.00", 185.49};  // long path 5.49
constexpr Station kFar{"Far", "45.00", " 60.00", 62.66};              // a 10 s turn
constexpr double kTolerance = 2;  // the program's default, degrees
// An azimuth the rotator has surely left its start for (degrees).
constexpr double kUnderWay = 3;
// Seconds given to a daemon to listen, and to the rotator to settle.
constexpr auto kDaemonStart = std::chrono::seconds(10);
constexpr auto kStillFor = milliseconds(1000);  // 6 degrees of the dummy's turn

std::string station_line(const Station& s) {
  std::string line = s.name;
  line.resize(20, ' ');
  return line + s.lat + s.lon;
}

double bearing_of(const Station& s) {
  return s.bearing;
}

double angle_between(double a, double b) {
  return std::fabs(std::remainder(a - b, 360.0));
}

// A local port nothing listens on (just given back by the kernel).
int free_port() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) throw std::runtime_error("socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    close(fd);
    throw std::runtime_error("bind");
  }
  close(fd);
  return ntohs(addr.sin_port);
}

bool port_listens(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return ok;
}

// hamlib's rotctld with the dummy rotator on a free local port, killed at
// the end of the test.
class Daemon {
 public:
  explicit Daemon(const std::string& conf = "") {
    port_ = free_port();
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
      const std::string port = std::to_string(port_);
      std::vector<std::string> args = {RBEAR_ROTCTLD, "-m", "1", "-T", "127.0.0.1", "-t", port};
      if (!conf.empty()) args.push_back("--set-conf=" + conf);
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + kDaemonStart;
    while (!port_listens(port_) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(milliseconds(20));
    }
  }
  ~Daemon() { kill(); }
  Daemon(const Daemon&) = delete;
  Daemon& operator=(const Daemon&) = delete;

  void kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  [[nodiscard]] int port() const { return port_; }
  [[nodiscard]] std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
  [[nodiscard]] bool listening() const { return port_listens(port_); }

  // What `rotctl -m 2 -r ADDRESS COMMAND...` prints.
  [[nodiscard]] RunResult rotctl(std::vector<std::string> command) const {
    std::vector<std::string> argv = {RBEAR_ROTCTL, "-m", "2", "-r", address()};
    argv.insert(argv.end(), command.begin(), command.end());
    return run_without_terminal(argv);
  }
  // The azimuth the rotator reports, read with rotctl (nullopt when it
  // gives none).
  [[nodiscard]] std::optional<double> azimuth() const {
    const RunResult r = rotctl({"p"});
    if (!r.status.exited || r.status.code != 0) return std::nullopt;
    char* end = nullptr;
    const double az = std::strtod(r.out.c_str(), &end);
    if (end == r.out.c_str()) return std::nullopt;
    return az;
  }
  // Waits until the rotator reports an azimuth for which `pred` holds.
  template <class Pred>
  bool wait_for_azimuth(Pred pred) const {
    const auto deadline = std::chrono::steady_clock::now() + kTimeout;
    while (std::chrono::steady_clock::now() < deadline) {
      const std::optional<double> az = azimuth();
      if (az && pred(*az)) return true;
      std::this_thread::sleep_for(milliseconds(50));
    }
    return false;
  }
  // The rotator turned to `az` by rotctl itself, and waited for.
  bool put_at(double az) const {
    const RunResult r = rotctl({"P", std::to_string(az), "0"});
    if (!r.status.exited || r.status.code != 0) return false;
    return wait_for_azimuth([az](double now) { return std::fabs(now - az) < 0.5; });
  }

 private:
  int port_ = 0;
  pid_t pid_ = -1;
};

class TurnE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.write_file("kpl1.txt", kHomeLine);
    std::string list;
    for (const Station& s : {kEastOfNorth, kWestOfNorth, kFarSouth, kFar}) {
      list += station_line(s) + "\r\n";
    }
    dir_.write_file("kpl2.txt", list);
  }

  RunResult turn(std::vector<std::string> args) const {
    args.insert(args.begin(), RBEAR_TURN_BINARY);
    RunOptions o;
    o.cwd = dir_.path();
    o.input = Stdin::DevNull;
    return run_without_terminal(args, o);
  }

  std::unique_ptr<TermSession> turn_on_terminal(std::vector<std::string> args) const {
    args.insert(args.begin(), RBEAR_TURN_BINARY);
    TermOptions o;
    o.cwd = dir_.path();
    return std::make_unique<TermSession>(args, o);
  }

  TempDir dir_;
};

// The cursor was hidden and has been shown again since.
bool cursor_shown_again(const std::string& raw) {
  const std::size_t hidden = raw.rfind("\x1b[?25l");
  const std::size_t shown = raw.rfind("\x1b[?25h");
  return hidden != std::string::npos && shown != std::string::npos && shown > hidden;
}

// Every line on the standard error is the program's own: hamlib's
// messages are silenced.
void expect_only_own_lines(const std::string& err) {
  std::size_t at = 0;
  while (at < err.size()) {
    const std::size_t end = err.find('\n', at);
    const std::string line = err.substr(at, end - at);
    EXPECT_EQ(line.rfind("rbear-turn: ", 0), 0u) << "not the program's line: " << line;
    if (end == std::string::npos) break;
    at = end + 1;
  }
}

TEST_F(TurnE2e, ShortPathLeavesTheRotatorAtTheBearingAndSaysStartAndEnd) {
  Daemon d;
  ASSERT_TRUE(d.listening());
  const RunResult r = turn({"--rotator", d.address(), kEastOfNorth.name});
  ASSERT_EQ(r.status, exited(0)) << r.err;
  const std::optional<double> az = d.azimuth();
  ASSERT_TRUE(az);
  EXPECT_LE(angle_between(*az, bearing_of(kEastOfNorth)), kTolerance) << *az;
  // Without a terminal: one line at the start, one at the end, nothing of
  // hamlib's, nothing on the standard output.
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
  EXPECT_NE(r.err.find("rbear-turn: turning from 0.0 to 15."), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Near East, short path 15."), std::string::npos) << r.err;
  expect_only_own_lines(r.err);
  EXPECT_EQ(r.out, "");
}

struct TargetCase {
  const char* name;
  std::vector<std::string> args;  // the options and TARGET
  double bearing;                 // from home to TARGET, degrees, worked out by hand
  // The note said before the turn (a call's country), or none.
  const char* note = nullptr;
};

class TurnToTarget : public TurnE2e, public ::testing::WithParamInterface<TargetCase> {};

// A station of the list (without regard to case and blanks), a position
// or a call sign through the country file, as rbear-list heading takes
// them: the rotator ends at the bearing of that place.
TEST_P(TurnToTarget, EndsAtTheBearingOfThePlaceNamed) {
  const TargetCase& c = GetParam();
  dir_.write_file("cty.dat", rbear::testing::kCountryFixture);
  Daemon d;
  ASSERT_TRUE(d.listening());
  std::vector<std::string> args = {"--rotator", d.address()};
  args.insert(args.end(), c.args.begin(), c.args.end());
  const RunResult r = turn(args);
  ASSERT_EQ(r.status, exited(0)) << r.err;
  const std::optional<double> az = d.azimuth();
  ASSERT_TRUE(az);
  EXPECT_LE(angle_between(*az, c.bearing), kTolerance) << *az << " for " << c.bearing;
  if (c.note != nullptr) {
    EXPECT_NE(r.err.find(c.note), std::string::npos) << r.err;
  } else {
    EXPECT_EQ(r.err.find("from its"), std::string::npos) << r.err;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, TurnToTarget,
    ::testing::Values(TargetCase{"StationNameInAnyCase", {" near EAST "}, 15.47},
                      TargetCase{"Position", {"50.00 -70.00"}, 15.47},
                      TargetCase{"Locator", {"FO60"}, 24.15},  // its centre, 50.5 N 67 W
                      TargetCase{"CallSign",
                                 {"--country-file", "cty.dat", "JA1ABC"},
                                 334.23,  // Japan's position, 36.40 N 138.38 E
                                 "rbear-turn: JA1ABC: Japan, from its prefix\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TurnE2e, LongPathLeavesTheRotatorAtTheOppositeBearing) {
  Daemon d;
  ASSERT_TRUE(d.listening());
  const RunResult r = turn({"--long-path", "--rotator", d.address(), kFarSouth.name});
  ASSERT_EQ(r.status, exited(0)) << r.err;
  const std::optional<double> az = d.azimuth();
  ASSERT_TRUE(az);
  const double long_path = std::fmod(bearing_of(kFarSouth) + 180, 360);
  EXPECT_LE(angle_between(*az, long_path), kTolerance) << *az;
  EXPECT_NE(r.err.find("long path"), std::string::npos) << r.err;
}

TEST_F(TurnE2e, SouthStopRotatorTurnsAcrossNorthTheShortWay) {
  Daemon d("min_az=-180,max_az=180");
  ASSERT_TRUE(d.listening());
  ASSERT_TRUE(d.put_at(6));
  const RunResult r = turn({"--rotator", d.address(), kWestOfNorth.name});
  ASSERT_EQ(r.status, exited(0)) << r.err;
  const std::optional<double> az = d.azimuth();
  ASSERT_TRUE(az);
  // Sent to about -15, west of north, never to 345 (outside the range) nor
  // the long way round.
  EXPECT_NEAR(*az, bearing_of(kWestOfNorth) - 360, kTolerance);
}

TEST_F(TurnE2e, BearingOutsideTheRangeIsRefusedBeforeAnythingMoves) {
  Daemon d("min_az=0,max_az=90");
  ASSERT_TRUE(d.listening());
  const RunResult r = turn({"--rotator", d.address(), kFarSouth.name});
  EXPECT_EQ(r.status, exited(1));
  EXPECT_NE(r.err.find("outside the rotator's range 0.0..90.0 deg: not turned"), std::string::npos)
      << r.err;
  EXPECT_EQ(d.azimuth(), 0.0);
}

// The user's range stands even though rotctld reports its own.
TEST_F(TurnE2e, RangeSetOnTheCommandLineOverridesTheDaemons) {
  Daemon d;
  ASSERT_TRUE(d.listening());
  const RunResult r =
      turn({"--rotator", d.address(), "--set", "min_az=0", "--set=max_az=90", kFarSouth.name});
  EXPECT_EQ(r.status, exited(1));
  EXPECT_NE(r.err.find("range 0.0..90.0 deg"), std::string::npos) << r.err;
  EXPECT_EQ(d.azimuth(), 0.0);
}

// A range given here that the daemon's own does not allow: the rotator
// refuses, and that is said.
TEST_F(TurnE2e, RotatorThatRefusesIsSaid) {
  Daemon d("min_az=0,max_az=90");
  ASSERT_TRUE(d.listening());
  const RunResult r = turn({"--rotator", d.address(), "--set", "max_az=360", kFarSouth.name});
  EXPECT_EQ(r.status, exited(1));
  EXPECT_NE(r.err.find("the rotator at " + d.address() + " (rotctld) refused to turn to 185.5 deg"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(d.azimuth(), 0.0);
}

struct StopCase {
  const char* name;
  bool interrupt_key;  // Ctrl-C typed on the terminal, else SIGTERM sent
  ExitStatus status;
  const char* said;
};

class TurnStopped : public TurnE2e, public ::testing::WithParamInterface<StopCase> {};

TEST_P(TurnStopped, StopsTheRotatorMidTurnAndGivesTheTerminalBack) {
  const StopCase& c = GetParam();
  Daemon d;
  ASSERT_TRUE(d.listening());
  auto s = turn_on_terminal({"--rotator", d.address(), kFar.name});
  ASSERT_TRUE(d.wait_for_azimuth([](double az) { return az > kUnderWay; }));
  // The progress line is drawn while it turns.
  EXPECT_TRUE(s->wait_until([&] { return s->row_text(1).find("target   62.7  now") == 0; }))
      << s->screen_dump();
  if (c.interrupt_key) {
    s->send(keys::kCtrlC);
  } else {
    s->kill(SIGTERM);
  }
  ASSERT_EQ(s->wait_exit(), c.status) << s->screen_dump();
  const std::optional<double> stopped = d.azimuth();
  ASSERT_TRUE(stopped);
  EXPECT_LT(*stopped, bearing_of(kFar) - kTolerance);
  std::this_thread::sleep_for(kStillFor);
  EXPECT_EQ(d.azimuth(), stopped) << "the rotator still turns";
  const std::string screen = s->screen_dump();
  EXPECT_NE(screen.find(c.said), std::string::npos) << screen;
  // The cursor hidden during the turn is shown again at the end, and the
  // settings are as they were.
  const std::string& raw = s->raw_output();
  EXPECT_TRUE(cursor_shown_again(raw));
  EXPECT_TRUE(same_termios(s->termios_before(), s->termios_now()));
}

INSTANTIATE_TEST_SUITE_P(
    Signals, TurnStopped,
    ::testing::Values(StopCase{"InterruptKey", true, exited(130), "(interrupted)"},
                      StopCase{"Sigterm", false, killed_by(SIGTERM), "(terminated)"}),
    [](const auto& info) { return std::string(info.param.name); });

// Ctrl-Z mid-turn: stopped with the cursor shown and the progress line
// ended; continued, it draws again and ends when the rotator is there.
TEST_F(TurnE2e, SuspendedMidTurnShowsTheCursorAndFinishesOnceContinued) {
  Daemon d;
  ASSERT_TRUE(d.listening());
  auto s = turn_on_terminal({"--rotator", d.address(), kFar.name});
  ASSERT_TRUE(d.wait_for_azimuth([](double az) { return az > kUnderWay; }));
  ASSERT_TRUE(
      s->wait_until([&] { return s->raw_output().find("\x1b[?25l") != std::string::npos; }));
  s->send(keys::kCtrlZ);
  ASSERT_TRUE(s->wait_until([&] { return process_state(s->pid()) == 'T'; })) << s->screen_dump();
  s->pump_for(milliseconds(100));
  const std::string stopped = s->raw_output();
  EXPECT_TRUE(cursor_shown_again(stopped)) << "the cursor is hidden";
  s->kill(SIGCONT);
  ASSERT_EQ(s->wait_exit(), exited(0)) << s->screen_dump();
  // Drawn again after the stop, with the cursor hidden again meanwhile.
  EXPECT_NE(s->raw_output().find("\x1b[?25l", stopped.size()), std::string::npos);
  const std::optional<double> az = d.azimuth();
  ASSERT_TRUE(az);
  EXPECT_LE(angle_between(*az, bearing_of(kFar)), kTolerance) << *az;
}

TEST_F(TurnE2e, RotatorThatStandsStillShortOfTheTargetEndsTheTurn) {
  Daemon d;
  ASSERT_TRUE(d.listening());
  auto s = turn_on_terminal({"--rotator", d.address(), kFar.name});
  ASSERT_TRUE(d.wait_for_azimuth([](double az) { return az > kUnderWay; }));
  // Stopped from outside, as a rotator that jams.
  ASSERT_EQ(d.rotctl({"S"}).status, exited(0));
  ASSERT_EQ(s->wait_exit(), exited(1)) << s->screen_dump();
  const std::optional<double> az = d.azimuth();
  ASSERT_TRUE(az);
  // Where it stood, as said (one decimal) and as rotctl reads it (two).
  const std::string screen = s->screen_dump();
  const std::string said = "the rotator stopped at ";
  const std::size_t at = screen.find(said);
  ASSERT_NE(at, std::string::npos) << screen;
  char* end = nullptr;
  const double stood = std::strtod(screen.c_str() + at + said.size(), &end);
  EXPECT_NEAR(stood, *az, 0.05 + 0.005) << screen;
  EXPECT_EQ(std::string(end, 23), " deg, short of 62.7 deg") << screen;
}

TEST_F(TurnE2e, DaemonKilledMidTurnIsSaid) {
  Daemon d;
  ASSERT_TRUE(d.listening());
  auto s = turn_on_terminal({"--rotator", d.address(), kFar.name});
  ASSERT_TRUE(d.wait_for_azimuth([](double az) { return az > kUnderWay; }));
  d.kill();
  ASSERT_EQ(s->wait_exit(), exited(1)) << s->screen_dump();
  EXPECT_NE(s->screen_dump().find("lost the rotator at " + d.address()), std::string::npos)
      << s->screen_dump();
}

// A socket that listens and never answers: connections are taken by the
// kernel into its backlog, and nothing is ever read or written.
class SilentListener {
 public:
  SilentListener() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(fd_, 4) != 0 || getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      throw std::runtime_error("listen");
    }
    port_ = ntohs(addr.sin_port);
  }
  ~SilentListener() { close(fd_); }
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;
  [[nodiscard]] int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// Nothing listening, and a daemon that never answers: either is said,
// naming where the rotator was looked for, and the run ends (by hamlib's
// own timeout or the program's reach timer; the fixture's timeout only
// guards against a run that never ends).
TEST_F(TurnE2e, RotatorThatCannotBeReachedIsSaidWithWhereItWasTried) {
  const SilentListener silent;
  for (const int port : {free_port(), silent.port()}) {
    RunOptions o;
    o.cwd = dir_.path();
    const std::string address = "127.0.0.1:" + std::to_string(port);
    const RunResult r =
        run_without_terminal({RBEAR_TURN_BINARY, "--rotator", address, kEastOfNorth.name}, o);
    EXPECT_FALSE(r.timed_out) << port;
    EXPECT_EQ(r.status, exited(1)) << port;
    EXPECT_NE(r.err.find("cannot reach the rotator at " + address), std::string::npos) << r.err;
  }
}

// The dummy model in the process, without the daemon, its range as it
// comes (-180..450) and as set on the command line; it lives in the
// process, so where it ended is what the program says.
TEST_F(TurnE2e, DummyModelDirectly) {
  const struct {
    std::vector<std::string> args;
    double azimuth;  // where it ends: the bearing, or a whole turn off it
  } cases[] = {
      {{"--model", "1", kEastOfNorth.name}, bearing_of(kEastOfNorth)},
      {{"--model", "1", kWestOfNorth.name}, bearing_of(kWestOfNorth) - 360},
  };
  for (const auto& c : cases) {
    const RunResult r = turn(c.args);
    ASSERT_EQ(r.status, exited(0)) << r.err;
    const std::size_t at = r.err.rfind("rbear-turn: at ");
    ASSERT_NE(at, std::string::npos) << r.err;
    const double az = std::strtod(r.err.c_str() + at + 15, nullptr);
    EXPECT_NEAR(az, c.azimuth, kTolerance) << r.err;
  }
  // A range set for the model stands.
  const RunResult narrow = turn({"--model", "1", "--set", "max_az=10", kEastOfNorth.name});
  EXPECT_EQ(narrow.status, exited(1));
  EXPECT_NE(narrow.err.find("range -180.0..10.0 deg: not turned"), std::string::npos) << narrow.err;
}

TEST_F(TurnE2e, VerboseLetsHamlibSpeak) {
  // A place just off the pole: next to no turn from north.
  const RunResult quiet = turn({"--model", "1", "89.9 0"});
  ASSERT_EQ(quiet.status, exited(0)) << quiet.err;
  expect_only_own_lines(quiet.err);
  const RunResult verbose = turn({"-v", "--model", "1", "89.9 0"});
  ASSERT_EQ(verbose.status, exited(0)) << verbose.err;
  EXPECT_NE(verbose.err.find("rot_open"), std::string::npos) << verbose.err;
}

struct UsageCase {
  const char* name;
  std::vector<std::string> args;
  int status;
  const char* said;
  // The usage shown: for the command line's own faults, not for a model
  // or setting hamlib refuses (one line) nor a target not found.
  bool usage = true;
};

class TurnUsage : public TurnE2e, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(TurnUsage, IsRefusedBeforeAnyRotatorIsReached) {
  const UsageCase& c = GetParam();
  const RunResult r = turn(c.args);
  EXPECT_EQ(r.status, exited(c.status)) << r.err;
  EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
  // A usage error shows the usage; the other failures are one line.
  EXPECT_EQ(r.err.find("Try 'rbear-turn --help'") != std::string::npos, c.usage) << r.err;
  EXPECT_EQ(r.out, "");
}

TEST_F(TurnE2e, HelpAndVersionGoToTheStandardOutput) {
  const RunResult help = turn({"--help"});
  EXPECT_EQ(help.status, exited(0));
  EXPECT_EQ(help.out.rfind("Usage: rbear-turn [--long-path]", 0), 0u) << help.out;
  EXPECT_EQ(turn({"-h"}).out, help.out);
  const RunResult version = turn({"--version"});
  EXPECT_EQ(version.status, exited(0));
  EXPECT_EQ(version.out, std::string("rbear-turn ") + RBEAR_VERSION + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Table, TurnUsage,
    ::testing::Values(
        UsageCase{"NoTarget", {"--long-path"}, 2, "a TARGET is needed"},
        UsageCase{"TwoTargets", {"Far", "Near East"}, 2, "unexpected argument 'Near East'"},
        UsageCase{"RotatorAndModel", {"--rotator", "x", "--model", "1", "Far"}, 2, "cannot both"},
        UsageCase{"DeviceWithoutModel", {"--device", "/dev/null", "Far"}, 2, "--device needs"},
        UsageCase{"ModelNotANumber", {"--model", "one", "Far"}, 2, "invalid --model 'one'"},
        UsageCase{"ToleranceZero", {"--tolerance", "0", "Far"}, 2, "invalid --tolerance '0'"},
        UsageCase{"ToleranceText", {"--tolerance=x", "Far"}, 2, "invalid --tolerance 'x'"},
        UsageCase{"SetWithoutValue", {"--set", "min_az", "Far"}, 2, "PARM=VALUE is needed"},
        UsageCase{"MissingValue", {"Far", "--rotator"}, 2, "option '--rotator' needs a value"},
        UsageCase{"UnknownOption", {"--fast", "Far"}, 2, "unknown option '--fast'"},
        UsageCase{
            "UnknownSetting", {"--set", "bogus=1", "Far"}, 2, "has no setting 'bogus'", false},
        UsageCase{
            "UnknownModel", {"--model", "999999", "Far"}, 2, "no rotator model 999999", false},
        UsageCase{"UnknownTarget", {"12345"}, 1, "\"12345\" is no station of kpl2.txt", false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace rbear::e2e
