#include "run/error_stop.h"

#include "platform/console/console.h"
#include "platform/halt.h"
#include "run/errortext.h"

namespace rbear {

void ERROR_HALT(std::uint16_t code) {
  if (code != 0) {
    GOTOXY(1, 18);
    WRITE("Error description: ", ERRORTEXT(code));
  }
  GOTOXY(1, 20);
  WRITE("Press any key to continue...");
  // Wait for a key, then take every key waiting at that moment.
  while (!KEYPRESSED()) wait_for_key();
  while (KEYPRESSED()) static_cast<void>(READKEY());
  HALT(1);
}

}  // namespace rbear
