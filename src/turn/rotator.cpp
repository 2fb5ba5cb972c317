// The rotator through hamlib.
#include "turn/rotator.h"

#include <hamlib/rotator.h>

#include <string_view>

namespace rbear::turn {

namespace {

// The settings hamlib keeps in the rotator's state and a model's open may
// overwrite from the rotator (rotctld sends its own range): applied again
// after the open.
constexpr std::string_view kStateSettings[] = {"min_az",     "max_az",    "min_el",   "max_el",
                                               "south_zero", "az_offset", "el_offset"};

std::string hamlib_text(int code) {
  // Trailing line ends and blanks are dropped because the text goes inside longer one-line
  // messages.
  std::string text = rigerror2(code);
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

Result failed(int code) {
  return {Outcome::kFailed, hamlib_text(code)};
}

}  // namespace

// Owns the hamlib handle. rot stays null until rot_init succeeds, and open is set only after
// rot_open succeeds, so the destructor undoes just the steps that were reached: close first, then
// cleanup, which frees the handle.
struct Rotator::Handle {
  ROT* rot = nullptr;
  bool open = false;
  ~Handle() {
    if (rot == nullptr) return;
    // Nothing is left to say if the close fails: the process is ending.
    if (open) (void)rot_close(rot);
    (void)rot_cleanup(rot);
  }
};

std::string network_address(const std::string& host_port) {
  if (host_port.empty()) return std::string(kDefaultHost) + ":" + kDefaultPort;
  // With a bracket, only a colon after it starts a port: in "[::1]" the last colon is at 2 and the
  // bracket at 4, so the default port is added, while "[::1]:4533" has its colon at 5 and is kept.
  // Without a bracket, a single colon marks a port, as in "pi:4533".
  const std::size_t bracket = host_port.rfind(']');
  const std::size_t colon = host_port.rfind(':');
  const bool has_port =
      colon != std::string::npos &&
      (bracket == std::string::npos ? host_port.find(':') == colon : colon > bracket);
  return has_port ? host_port : host_port + ":" + kDefaultPort;
}

void set_hamlib_messages(bool verbose) {
  rig_set_debug(verbose ? RIG_DEBUG_TRACE : RIG_DEBUG_NONE);
}

Rotator::Rotator() : handle_(std::make_unique<Handle>()) {}
// Defined here, where Handle is complete, because the unique_ptr must be able to delete it.
Rotator::~Rotator() = default;

// Call it once per object, and before the other operations, which use the handle without checking
// it. where_ is filled in before any setting or the port can fail, so that where() can name the
// rotator in the error message.
Result Rotator::open(const RotatorSetup& setup) {
  const bool network = setup.model == kNetworkModel;
  const std::string path = network ? network_address(setup.path) : setup.path;
  handle_->rot = rot_init(setup.model);
  if (handle_->rot == nullptr) {
    where_ = "model " + std::to_string(setup.model);
    return {Outcome::kBadSetting, "hamlib has no rotator model " + std::to_string(setup.model)};
  }
  ROT* rot = handle_->rot;
  if (network) {
    where_ = path + " (rotctld)";
  } else {
    where_ = "model " + std::to_string(setup.model) + " (" + rot->caps->model_name + ")";
    if (!path.empty()) where_ += " on " + path;
  }
  const auto apply = [rot](const std::string& name, const std::string& value) -> Result {
    const token_t token = rot_token_lookup(rot, name.c_str());
    // An unknown name is caught here by its token; a bad value is caught by rot_set_conf below.
    // Both are reported as kBadSetting, unlike a port that fails to open.
    if (token == RIG_CONF_END) {
      return {Outcome::kBadSetting, "the rotator has no setting '" + name + "'"};
    }
    const int code = rot_set_conf(rot, token, value.c_str());
    if (code != RIG_OK) {
      return {Outcome::kBadSetting, "the setting " + name + "=" + value + ": " + hamlib_text(code)};
    }
    return {};
  };
  if (!path.empty()) {
    Result r = apply("rot_pathname", path);
    if (!r.ok()) return r;
  }
  // Applied in the order given, after the path, so a repeated name ends with its last value.
  for (const auto& [name, value] : setup.settings) {
    Result r = apply(name, value);
    if (!r.ok()) return r;
  }
  const int code = rot_open(rot);
  if (code != RIG_OK) return failed(code);
  // Marked before the settings are applied again, so that a refusal there still leads to
  // rot_close.
  handle_->open = true;
  for (const auto& [name, value] : setup.settings) {
    for (const std::string_view state : kStateSettings) {
      // Other settings, such as a serial speed, are applied only before the open.
      if (name != state) continue;
      Result r = apply(name, value);
      if (!r.ok()) return r;
    }
  }
  return {};
}

std::string Rotator::where() const {
  return where_;
}

// Read from hamlib's state at each call, so it reflects both what the open fetched and the
// settings applied after it. Needs a handle made by open().
double Rotator::min_az() const {
  return handle_->rot->state.min_az;
}

double Rotator::max_az() const {
  return handle_->rot->state.max_az;
}

Result Rotator::get_position(Position& position) {
  // hamlib writes into variables of its own types; the caller's position is changed only on
  // success.
  azimuth_t az = 0;
  elevation_t el = 0;
  const int code = rot_get_position(handle_->rot, &az, &el);
  if (code != RIG_OK) return failed(code);
  position = {az, el};
  return {};
}

Result Rotator::set_position(const Position& position) {
  const int code = rot_set_position(handle_->rot, static_cast<azimuth_t>(position.az),
                                    static_cast<elevation_t>(position.el));
  if (code != RIG_OK) return failed(code);
  return {};
}

Result Rotator::stop() {
  const int code = rot_stop(handle_->rot);
  if (code != RIG_OK) return failed(code);
  return {};
}

}  // namespace rbear::turn
