/* plain_start: the start-up yardstick of the benchmark. A plain C program
 * that, like rbear, uses the C and the maths libraries (one sine, so that
 * the maths library is loaded), shows rbear's first screen (cleared, the
 * title on row 2) on the terminal and ends. */
#include <fcntl.h>
#include <math.h>
#include <string.h>
#include <unistd.h>

int main(void) {
  static const char screen[] = "\033[0m\033[H\033[2J\033[2;1HRange and Bearing Calculator.";
  volatile double angle = 0.5;
  int fd = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) fd = 1;
  if (sin(angle) > 1.0) return 2; /* never */
  return write(fd, screen, strlen(screen)) < 0;
}
