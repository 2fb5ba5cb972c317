/* The I/O floor of rbear's job, for bench/run: read the list, write the
 * same number of bytes to a new file beside it, flush that to stable
 * storage, rename it over a target and flush the directory, in 64 KiB
 * blocks and nothing else.
 *
 *   floor LIST NEW TARGET
 */
#include <fcntl.h>
#include <libgen.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

static int fail(const char* what) {
  perror(what);
  return 1;
}

int main(int argc, char** argv) {
  if (argc != 4) {
    fputs("usage: floor LIST NEW TARGET\n", stderr);
    return 2;
  }
  static char block[65536];
  const int in = open(argv[1], O_RDONLY);
  if (in < 0) return fail(argv[1]);
  const int out = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (out < 0) return fail(argv[2]);
  for (;;) {
    const ssize_t n = read(in, block, sizeof block);
    if (n < 0) return fail("read");
    if (n == 0) break;
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = write(out, block + done, (size_t)(n - done));
      if (w <= 0) return fail("write");
      done += w;
    }
  }
  if (fsync(out) != 0) return fail("fsync");
  if (close(out) != 0 || close(in) != 0) return fail("close");
  if (rename(argv[2], argv[3]) != 0) return fail("rename");
  char dir_path[4096];
  snprintf(dir_path, sizeof dir_path, "%s", argv[3]);
  const int dir = open(dirname(dir_path), O_RDONLY | O_DIRECTORY);
  if (dir < 0) return fail("directory");
  if (fsync(dir) != 0) return fail("fsync of the directory");
  return close(dir) != 0 ? fail("close") : 0;
}
