// Terminal output: the screen model, the terminal it is shown on, and the
// terminal's settings.
//
// Every write statement changes the screen model (screen_model.h), which
// applies the PC screen's rules itself; the real terminal is then brought
// up to date from the model with standard escape sequences (cursor moves and
// the changed runs of cells), all of one update in one write(2), at most 60
// times a second while the run goes on (update_timer.h). Pending changes
// always go out before a key wait, before the break report, before any stop
// and at the end, so every screen a person can see, and the final screen,
// is exactly the model's.
//
// Attributes. A terminal cannot report the attribute of the cell under its
// cursor, so TEXTATTR is always light grey on black (0x07) and is shown as
// the terminal's default rendition: no colours are sent, and the rendition
// is reset (SGR 0) with every full repaint, the first update among them.
//
// Characters. One byte is one cell. Bytes a terminal would act on (control
// characters other than CR, LF, bell and backspace, DEL, and bytes above 127
// that are not text in the terminal's encoding) go out as visible one-cell
// stand-ins (charset.h). So no text shown (a hostile home file included) can
// move the cursor or send an escape sequence to the terminal.
//
// Settings. The settings are saved once, at the start, and non-canonical
// input without echo and without flow control (Ctrl-S and Ctrl-Q are keys)
// is set, keeping signal generation (Ctrl-C raises SIGINT: the break key).
// They are given back exactly as found by one idempotent, async-signal-safe
// function, on every way out of the run. Nothing else is restored: text and
// cursor stay.
//
// Plain text. Without a controlling terminal (cron, CI, a pipe) the model
// is kept all the same and its text goes to standard output as plain lines,
// only when it changed since the last time, before a key wait and at the
// end. The same plain lines go to the terminal when TERM is unset, empty,
// "dumb" or "unknown": such a terminal is never sent an escape sequence;
// keys still come from it.
#pragma once

#include "platform/console/screen_model.h"

namespace rbear {

// First call of the run: standard descriptors made safe, character set,
// terminal opened and set up, window from the terminal size (80x25 when it
// cannot tell), model cleared.
void terminal_init();

// The screen model, settled first: every use of the model, to read it or
// to change it, inside this unit and out, passes here, so a change held
// back (the console's pending number field) is made before anything looks
// at the model.
[[nodiscard]] Screen& screen();

// What screen() does first (the console's: draw the pending field).
void set_screen_settle_hook(void (*settle)(Screen& model));

// The model's size, which nothing held back changes.
struct ScreenSize {
  std::uint8_t cols;
  std::uint8_t rows;
};
[[nodiscard]] ScreenSize screen_size();

// The controlling terminal's descriptor, -1 without one. Keys come from it
// when it is there.
[[nodiscard]] int terminal_fd();

// Where keys come from without a terminal: standard input, or -1 when it
// was closed at the start.
[[nodiscard]] int plain_input_fd();

// Brings the terminal up to date with the model now (plain text: writes the
// model's text if it changed).
void terminal_flush();

// Brings a terminal that takes escape sequences up to date now; plain text
// waits for the next flush.
void terminal_update_now();

// At the end of a write statement: brought up to date within the update
// rate (plain text: nothing, until the next flush).
void terminal_update_coalesced();

// An update at the end of a write statement would not go out now: plain
// text waits for the next flush, and while the update timer runs an update
// is held back already.
[[nodiscard]] bool terminal_update_waits();

// A signal has come that the terminal raises from a key (the break key,
// Ctrl-\, Ctrl-Z; a signal sent by a program cannot be told from one).
// Unless NOFLSH is set, the terminal driver then discarded the output still
// queued for the screen, so what it shows is no longer known: the next
// update repaints the whole screen from the model.
void terminal_signal_seen();

// Gives the settings back exactly as found, when the run's are in force.
// Made even from the background (SIGTTOU blocked). Idempotent;
// async-signal-safe.
void terminal_restore();

// After a continue: the run's settings again, and the whole screen
// repainted from the model, whatever was drawn over it meanwhile. Done only
// once the process is in the terminal's foreground process group: continued
// in the background, it is left to terminal_reclaim.
void terminal_resume();

// At a safe point (a write statement, the key wait): a resume that waited
// for the foreground is made now if the process is in it. One load when
// none waits.
void terminal_reclaim();

// Drops what the terminal holds as input; false when there is no terminal
// or it cannot be flushed.
[[nodiscard]] bool terminal_discard_input();

}  // namespace rbear
