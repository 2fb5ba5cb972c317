// The keyboard: bytes from the terminal or standard input decoded into queued keys.
#include "platform/console/keyboard.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

#include "platform/console/keys.h"
#include "platform/console/terminal.h"
#include "platform/console/update_timer.h"
#include "platform/files/sys.h"
#include "platform/process/signals.h"

namespace rbear {

namespace {

constexpr long kEscapeWaitNs = 25 * kNanosPerMilli;  // for the rest of a key's sequence
constexpr int kFallbackWaitMs = 100;  // key wait when the race-free one cannot be had
constexpr std::size_t kInputBufferSize = 64;
constexpr std::size_t kKeyQueueSize = 32;
// Without a terminal, keys come from standard input up to this many bytes;
// then it counts as ended, so an endless input (yes | rbear, /dev/zero)
// cannot keep the error stop reading keys for ever.
constexpr std::size_t kMaxKeyBytesWithoutTerminal = 4096;
constexpr std::size_t kDiscardReads = 64;           // reads at most when discarding keys
constexpr std::uint8_t kEndOfInputKey = kKeyEnter;  // what the end of input counts as

struct KeyboardState {
  int in = -1;  // where keys come from; -1 when nothing can come
  bool from_terminal = false;
  unsigned char buf[kInputBufferSize] = {};
  std::size_t len = 0;
  Key queue[kKeyQueueSize] = {};
  std::size_t head = 0;
  std::size_t count = 0;
  bool input_ended = false;  // the end of input was met
  bool end_key_due = false;  // ... and its key is still to be queued
  std::size_t bytes_read = 0;
};
constinit KeyboardState g_keys;

bool queue_full() {
  return g_keys.count == kKeyQueueSize;
}

void push_key(std::uint8_t ch, std::uint8_t scan) {
  if (queue_full()) return;
  g_keys.queue[(g_keys.head + g_keys.count) % kKeyQueueSize] = {ch, scan};
  ++g_keys.count;
}

void end_of_input() {
  g_keys.input_ended = true;
  g_keys.end_key_due = true;
}

// Reads what the input holds, waiting at most `timeout_ms` for it to hold
// anything. True when bytes came.
bool read_input(int timeout_ms) {
  if (g_keys.input_ended || g_keys.len == kInputBufferSize) return false;
  if (g_keys.in < 0) {
    end_of_input();
    return false;
  }
  pollfd p{g_keys.in, POLLIN, 0};
  if (SYS.poll(&p, 1, timeout_ms) <= 0) return false;  // nothing yet, or interrupted
  if ((p.revents & POLLNVAL) != 0) {
    end_of_input();
    return false;
  }
  const ssize_t n = SYS.key_read(g_keys.in, g_keys.buf + g_keys.len, kInputBufferSize - g_keys.len);
  if (n > 0) {
    g_keys.len += static_cast<std::size_t>(n);
    g_keys.bytes_read += static_cast<std::size_t>(n);
    if (!g_keys.from_terminal && g_keys.bytes_read >= kMaxKeyBytesWithoutTerminal) end_of_input();
    return true;
  }
  if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return false;
  end_of_input();  // the end, or an input that fails (EBADF, EIO after a hang-up)
  return false;
}

// Turns the bytes read into keys. An unfinished sequence stays while more
// bytes may follow.
void decode_input(bool more_may_follow) {
  std::size_t pos = 0;
  while (pos < g_keys.len && !queue_full()) {
    const KeyDecode d = decode_key(g_keys.buf + pos, g_keys.len - pos, more_may_follow);
    if (d.status == KeyStatus::kIncomplete) break;
    if (d.status == KeyStatus::kKey) push_key(d.ch, d.scan);
    pos += d.length;
  }
  std::memmove(g_keys.buf, g_keys.buf + pos, g_keys.len - pos);
  g_keys.len -= pos;
}

}  // namespace

void keyboard_init(int fd, bool from_terminal) {
  g_keys.in = fd;
  g_keys.from_terminal = from_terminal;
}

bool key_queued() {
  return g_keys.count != 0;
}

void poll_keys() {
  if (queue_full()) return;
  read_input(0);
  decode_input(!g_keys.input_ended);
  timespec start{};
  if (g_keys.len > 0 && !queue_full() && monotonic_now(start)) {
    for (;;) {
      timespec now{};
      if (g_keys.input_ended || g_keys.len == 0 || g_keys.len == kInputBufferSize || queue_full() ||
          !monotonic_now(now)) {
        break;
      }
      const long left = kEscapeWaitNs - nanos_between(start, now);
      if (left <= 0) break;
      read_input(static_cast<int>((left + kNanosPerMilli - 1) / kNanosPerMilli));
      decode_input(true);
    }
  }
  decode_input(false);
  if (g_keys.end_key_due && !queue_full()) {
    push_key(kEndOfInputKey, 0);
    g_keys.end_key_due = false;
  }
}

Key take_key() {
  const Key k = g_keys.queue[g_keys.head];
  g_keys.head = (g_keys.head + 1) % kKeyQueueSize;
  --g_keys.count;
  return k;
}

void discard_keys() {
  g_keys.count = 0;
  g_keys.len = 0;
  g_keys.end_key_due = false;
  if (terminal_discard_input()) return;
  // No terminal, or it cannot be flushed: read away what is there now.
  for (std::size_t i = 0; i < kDiscardReads && read_input(0); ++i) g_keys.len = 0;
  g_keys.end_key_due = false;
}

void idle_until_input_or_signal() {
  pollfd p{g_keys.in, POLLIN, 0};
  const nfds_t nfds = (g_keys.input_ended || g_keys.in < 0) ? 0 : 1;
  sigset_t old;
  // The signals are blocked while the flags are looked at and unblocked by
  // ppoll itself, so none can slip in between. Whatever the waits below
  // return, the caller looks at the flags and the input next; they only
  // have to end on input or a signal.
  if (sigprocmask(SIG_BLOCK, &hooked_signals(), &old) != 0) {
    // Cannot block them: a bounded wait, so a signal is acted on soon.
    static_cast<void>(SYS.poll(&p, nfds, kFallbackWaitMs));
    return;
  }
  if (!signal_flags_pending() && !key_queued() && SYS.ppoll(&p, nfds, nullptr, &old) < 0 &&
      errno != EINTR) {
    // ppoll itself failed: wait a while instead of spinning.
    static_cast<void>(SYS.poll(nullptr, 0, kFallbackWaitMs));
  }
  // Cannot fail: the mask is the one it gave back.
  static_cast<void>(sigprocmask(SIG_SETMASK, &old, nullptr));
}

}  // namespace rbear
