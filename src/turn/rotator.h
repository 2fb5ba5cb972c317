// A rotator reached through hamlib's rotator API: hamlib's network model
// (rotctld) at HOST:PORT, or any model on a device. The one place that
// includes hamlib's rotator header.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace rbear::turn {

// hamlib's model of a rotator behind its network daemon rotctld
// (ROT_MODEL_NETROTCTL), and the daemon's own port.
inline constexpr int kNetworkModel = 2;
inline constexpr const char* kDefaultHost = "localhost";
inline constexpr const char* kDefaultPort = "4533";

// Which rotator, and the hamlib settings (rot_set_conf) the user gave.
struct RotatorSetup {
  int model = kNetworkModel;
  // HOST:PORT for the network model, the device for another; empty:
  // hamlib's default for the model.
  std::string path;
  std::vector<std::pair<std::string, std::string>> settings;  // name, value
};

// HOST or HOST:PORT as hamlib's network model takes it: the daemon's port
// added when none is given (an IPv6 address in brackets, [::1]:4533).
[[nodiscard]] std::string network_address(const std::string& host_port);

// The rotator's azimuth and elevation, degrees.
struct Position {
  double az;
  double el;
};

// How an operation went: kOk; a model hamlib does not have, or a setting
// the model does not have or refuses (the user's mistake, said in full);
// or hamlib's failure to reach or work the rotator, with hamlib's text.
enum class Outcome { kOk, kBadSetting, kFailed };
struct Result {
  Outcome outcome = Outcome::kOk;
  std::string reason;
  [[nodiscard]] bool ok() const { return outcome == Outcome::kOk; }
};

// hamlib's messages on the standard error: none, or all of them (its
// trace of every call and every byte to and from the rotator).
void set_hamlib_messages(bool verbose);

class Rotator {
 public:
  Rotator();
  ~Rotator();  // closes the rotator when open
  Rotator(const Rotator&) = delete;
  Rotator& operator=(const Rotator&) = delete;

  // Makes the model's handle, applies the settings and opens the port.
  // The settings a model's open may take from the rotator itself (its
  // range and offsets, as rotctld gives its own) are applied again after
  // it, so that the user's word stands.
  [[nodiscard]] Result open(const RotatorSetup& setup);

  // "localhost:4533 (rotctld)", "model 1 (Dummy) on /dev/ttyUSB0": where
  // the rotator is, for messages.
  [[nodiscard]] std::string where() const;

  // The azimuth range the rotator can turn through, degrees, as hamlib
  // has it after the open.
  [[nodiscard]] double min_az() const;
  [[nodiscard]] double max_az() const;

  [[nodiscard]] Result get_position(Position& position);
  [[nodiscard]] Result set_position(const Position& position);
  [[nodiscard]] Result stop();

 private:
  struct Handle;
  std::unique_ptr<Handle> handle_;
  std::string where_;
};

}  // namespace rbear::turn
