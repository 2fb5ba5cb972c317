// The keyboard: bytes from the terminal (or, without one, from standard
// input) decoded into keys (keys.h) and queued.
//
// Without a terminal, the end of standard input (or a standard input that
// is closed or unusable) counts as exactly one key, Enter, and after it no
// more keys come; so does reading 4096 bytes from it. So the error stop can
// neither hang nor loop.
#pragma once

#include <cstdint>

namespace rbear {

struct Key {
  std::uint8_t ch;    // the character, 0 for a key without one
  std::uint8_t scan;  // its PC scan code when ch is 0
};

// Keys come from `fd` (-1: none can come); `from_terminal` when it is the
// terminal.
void keyboard_init(int fd, bool from_terminal);

// True when a decoded key is queued (not counting the break key's entry).
[[nodiscard]] bool key_queued();

// Reads and decodes what is there without waiting, except briefly for the
// rest of a sequence whose start has come (an Escape alone is then a lone
// Escape).
void poll_keys();

// Takes the first queued key; key_queued() must be true.
[[nodiscard]] Key take_key();

// Drops every key queued and what the input holds now (so that none
// reaches the shell after the run).
void discard_keys();

// Sleeps until input is readable or a hooked signal came, race-free.
void idle_until_input_or_signal();

}  // namespace rbear
