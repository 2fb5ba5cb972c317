// Ending the run: HALT, the run-time stop and its report, IO_CHECK.
#include "platform/halt.h"

#include <unistd.h>

#include <string_view>

#include "platform/console/console.h"
#include "platform/files/text_file.h"
#include "platform/process/signals.h"
#include "text/number_text.h"

namespace rbear {

namespace {

constexpr std::size_t kRuntimeCodeDigits = 3;
constexpr std::size_t kHexDigits = 4;
constexpr char kHexDigitChars[] = "0123456789ABCDEF";

// Four upper-case hexadecimal digits.
void put_hex4(std::uint16_t value) {
  char text[kHexDigits];
  for (std::size_t i = kHexDigits; i-- > 0;) {
    text[i] = kHexDigitChars[value & 0xF];
    value = static_cast<std::uint16_t>(value >> 4);
  }
  console_put(std::string_view(text, kHexDigits));
}

// At least three decimal digits, with leading zeros.
void put_code(IoCode code) {
  char text[kMaxNumberWidth];
  const std::size_t len = uint_to_text(code, kRuntimeCodeDigits, text);
  for (std::size_t i = 0; i < len && text[i] == ' '; ++i) text[i] = '0';
  console_put(std::string_view(text, len));
}

}  // namespace

void HALT(int status) {
  // A signal that came after the last write statement (during the closing,
  // the flush to disk or the replacement of the list) is acted on here, as
  // at any write statement: a terminating one ends the run by that signal.
  act_on_signals();
  // Closing the standard output at the end passes through the console
  // write, and with it the break test.
  console_break_test();
  exit_process(status);
}

void runtime_stop(IoCode code, CodeLocation at) {
  // The screen output still pending and the report go out together at the
  // exit, in this order: the same screen as sending the pending output
  // first, and without a terminal one dump instead of two.
  console_put("Runtime error ");
  put_code(code);
  console_put(" at ");
  put_hex4(at.segment);
  console_put(':');
  put_hex4(at.offset);
  console_put(".\r\n");
  exit_process(code);
}

void IO_CHECK(CodeLocation at) {
  const IoCode code = IORESULT();
  if (code != kIoOk) runtime_stop(code, at);
}

}  // namespace rbear
