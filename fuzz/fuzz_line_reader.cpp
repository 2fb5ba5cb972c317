// Fuzz target: the line reader of the text files over arbitrary bytes.
//
// The first byte of the input says how the host hands the data over: reads
// of at most (byte & 0x7F) + 1 bytes, and with bit 0x80 every other read
// interrupted (EINTR) first. The rest is the file's data, served from
// memory through the system-call seam. The file is read as the station pass
// reads it (the end-of-file test before every line) and the lines are
// checked against a model of the line rules written here: a line ends at
// CR, at LF or at CR LF (one line end); Ctrl-Z ends the data; a line keeps
// at most 255 characters and the rest of a longer one is skipped; a last
// line without a line end counts. No code is ever set, and reading at the
// end gives an empty line. The data are read twice: one line at a time,
// and with the lines already read ahead taken many at a time, the reads
// then of whole fetches.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/sys.h"
#include "platform/files/text_file.h"
#include "platform/files/text_input.h"
#include "support/batch_text.h"

namespace {

constexpr int kFakeFd = 1000;
constexpr std::size_t kLineMax = 255;
constexpr std::size_t kFetch = 128;  // bytes of one fetch of the reader
constexpr std::size_t kSpans = 5;    // held lines taken at a time
// Bytes of room for them, in turn: enough, little, and none.
constexpr std::size_t kHeldRoom = 1 << 20;
constexpr std::size_t kLittleRoom = 90;

struct Source {
  std::string_view data;
  std::size_t pos = 0;
  std::size_t chunk = 1;
  bool interrupt = false;
  bool interrupted_last = false;
  bool open = false;
};
Source g_src;

void Check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "check failed: %s\n", what);
  std::abort();
}

int fake_open(const char*, int, mode_t) {
  g_src.open = true;
  return kFakeFd;
}
ssize_t fake_read(int fd, void* buf, size_t count) {
  Check(fd == kFakeFd && g_src.open, "read of the file opened");
  if (g_src.interrupt && !g_src.interrupted_last) {
    g_src.interrupted_last = true;
    errno = EINTR;
    return -1;
  }
  g_src.interrupted_last = false;
  std::size_t n = g_src.data.size() - g_src.pos;
  if (n > count) n = count;
  if (n > g_src.chunk) n = g_src.chunk;
  std::memcpy(buf, g_src.data.data() + g_src.pos, n);
  g_src.pos += n;
  return static_cast<ssize_t>(n);
}
// A regular file is also read at an offset: after a short read the reader
// takes only 128-byte preads, so the fake keeps one position for both.
ssize_t fake_pread(int fd, void* buf, size_t count, off_t offset) {
  Check(offset >= 0 && static_cast<std::size_t>(offset) <= g_src.data.size(), "pread in the file");
  g_src.pos = static_cast<std::size_t>(offset);
  return fake_read(fd, buf, count);
}
int fake_fstat(int fd, struct stat* st) {
  Check(fd == kFakeFd, "fstat of the file opened");
  *st = {};
  st->st_mode = S_IFREG | 0644;
  return 0;
}
int fake_close(int fd) {
  Check(fd == kFakeFd && g_src.open, "close of the file opened");
  g_src.open = false;
  return 0;
}

// The line rules, independently of the file services.
std::vector<std::string> Model(std::string_view data) {
  data = data.substr(0, data.find('\x1a'));
  std::vector<std::string> lines;
  std::size_t i = 0;
  while (i < data.size()) {
    std::size_t j = i;
    while (j < data.size() && data[j] != '\r' && data[j] != '\n') ++j;
    lines.emplace_back(data.substr(i, j - i < kLineMax ? j - i : kLineMax));
    if (j == data.size()) break;
    i = j + (data[j] == '\r' && j + 1 < data.size() && data[j + 1] == '\n' ? 2 : 1);
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace rbear;
  if (size == 0) return 0;
  g_src = Source{};
  g_src.chunk = (data[0] & 0x7F) + 1u;
  g_src.interrupt = (data[0] & 0x80) != 0;
  g_src.data = std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1);

  SYS.open = fake_open;
  SYS.read = fake_read;
  SYS.pread = fake_pread;
  SYS.fstat = fake_fstat;
  SYS.close = fake_close;
  INOUTRES = kIoOk;

  const std::vector<std::string> want = Model(g_src.data);
  // Read one line at a time, then again with the lines already read ahead
  // taken many at a time between single ones (as the fast build's pass
  // does), the host handing over that many whole fetches at a time.
  for (const bool held : {false, true}) {
    if (held) {
      g_src.pos = 0;
      g_src.chunk *= kFetch;
      g_src.interrupted_last = false;
    }
    TextFile file;
    ASSIGN(file, "fuzz.txt");
    RESET(file);
    Check(IORESULT() == kIoOk, "opened");
    std::vector<std::string> lines;
    LineString line;
    constexpr std::size_t kRooms[] = {kHeldRoom, kLittleRoom, 0};
    std::size_t turn = 0;
    for (;;) {
      Check(lines.size() <= g_src.data.size(), "every line consumes something");
      const std::size_t room = kRooms[turn++ % std::size(kRooms)];
      const HeldRun run = held ? read_held_run(file, kSpans, room, line) : HeldRun{};
      Check(run.size <= room, "held lines within the room");
      const std::size_t split = testing::split_as_a_batch(run.data, run.size, kLineMax, lines);
      Check(split == run.lines, "the lines counted are the lines split");
      const std::size_t got = run.lines;
      Check(got == 0 || line.view() == lines.back(), "the last line held is the line read");
      if (got > 0) continue;
      if (TEXT_EOF(file)) break;
      READLN(file, line);
      lines.emplace_back(line.view());
    }
    Check(IORESULT() == kIoOk, "no code while reading");
    line.assign("stale");
    READLN(file, line);
    Check(line.len == 0 && IORESULT() == kIoOk, "reading at the end: empty line, no code");
    Check(TEXT_EOF(file), "still at the end");
    CLOSE(file);
    Check(IORESULT() == kIoOk && !g_src.open, "closed");
    if (lines != want) {
      std::fprintf(stderr, "read %zu lines%s, the rules give %zu\n", lines.size(),
                   held ? " (held lines taken)" : "", want.size());
      for (std::size_t i = 0; i < lines.size() || i < want.size(); ++i) {
        const bool same = i < lines.size() && i < want.size() && lines[i] == want[i];
        if (!same) {
          std::fprintf(stderr, "first difference at line %zu\n", i + 1);
          break;
        }
      }
      std::abort();
    }
  }
  SYS = real_syscalls();
  return 0;
}
