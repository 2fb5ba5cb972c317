// The error stop: the description, the prompt, the wait for a key, status 1.
#include "run/error_stop.h"

#include "platform/console/console.h"
#include "platform/halt.h"
#include "run/errortext.h"
#include "run/screen_layout.h"

namespace rbear {

void ERROR_HALT(std::uint16_t code) {
  if (code != 0) {
    GOTOXY(kLeftColumn, kDescriptionRow);
    WRITE("Error description: ", ERRORTEXT(code));
  }
  GOTOXY(kLeftColumn, kPromptRow);
  WRITE("Press any key to continue...");
  // Wait for a key, then take every key waiting at that moment.
  while (!KEYPRESSED()) wait_for_key();
  while (KEYPRESSED()) static_cast<void>(READKEY());
  HALT(1);
}

}  // namespace rbear
