// genlist: writes a deterministic station list for the benchmarks.
//
//   genlist LINES FILE       exactly LINES lines
//   genlist -b BYTES FILE    lines until the file holds at least BYTES bytes
//
// The same arguments always give the same file, byte for byte. Lines end
// with CR LF. Most lines are station lines as users keep them: a name in
// columns 1-20, a latitude in 21-25 and a longitude in 26-31 (right-aligned,
// west positive), about half of them still carrying the bearing and range
// of an earlier run in columns 32-39, some with a note after that. About one
// line in twenty-five cannot be converted: a heading, a rule, a blank line, a
// left-aligned latitude, a longitude with a blank after it, or a line cut
// short before the longitude.
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace {

constexpr int kUsageStatus = 2;

// splitmix64: small, fast and the same everywhere.
struct Random {
  std::uint64_t state;
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // 0 .. n-1
  unsigned below(unsigned n) { return static_cast<unsigned>(next() % n); }
};

constexpr const char* kPlaces[] = {
    "NEW YORK", "LONDON",    "TOKYO",    "SYDNEY",   "CAPE TOWN", "ANCHORAGE", "REYKJAVIK",
    "LIMA",     "NAIROBI",   "OSLO",     "HONOLULU", "MADRID",    "TORONTO",   "SANTIAGO",
    "MUMBAI",   "PERTH",     "DENVER",   "AUCKLAND", "HELSINKI",  "MANILA",    "QUITO",
    "DAKAR",    "FAIRBANKS", "ST JOHNS", "HOBART",   "VALPARAISO"};
constexpr const char* kPrefixes[] = {"W",  "K",  "N",  "VE", "G",  "JA", "VK",  "ZL",  "DL", "F",
                                     "EA", "OH", "LA", "CE", "VU", "ZS", "KH6", "KL7", "TF"};
constexpr const char* kHeadings[] = {"STATION LIST", "-------------------------------",
                                     "NAME                LAT   LON", "* CONTEST LOG *",
                                     "LAST UPDATED 2024-05-01"};
constexpr const char* kNotes[] = {" QSL VIA BURO", " 20M CW", " SKED 1400Z", " NEW ONE"};

// A callsign and a place, cut to the 20 columns of the name.
void name(Random& rnd, char (&out)[21]) {
  char call[16];
  const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::snprintf(call, sizeof call, "%s%u%c%c%c", kPrefixes[rnd.below(std::size(kPrefixes))],
                rnd.below(10), letters[rnd.below(26)], letters[rnd.below(26)],
                letters[rnd.below(26)]);
  std::snprintf(out, sizeof out, "%-20.20s", call);
  const char* place = kPlaces[rnd.below(std::size(kPlaces))];
  const std::size_t at = std::strlen(call) + 1;
  for (std::size_t k = 0; place[k] != '\0' && at + k < 20; ++k) out[at + k] = place[k];
}

// A latitude in 5 columns and a longitude in 6, right-aligned.
void coordinates(Random& rnd, char (&lat)[6], char (&lon)[7]) {
  const double la = (static_cast<int>(rnd.below(17999)) - 8999) / 100.0;   // -89.99 .. 89.99
  const double lo = (static_cast<int>(rnd.below(35999)) - 17999) / 100.0;  // -179.99 .. 179.99
  char text[32];
  std::snprintf(text, sizeof text, la <= -10.0 ? "%5.1f" : "%5.2f", la);
  std::memcpy(lat, text, 6);
  std::snprintf(text, sizeof text, lo <= -100.0 ? "%6.1f" : "%6.2f", lo);
  std::memcpy(lon, text, 7);
}

// One line, without its line end, into `out`; returns its length.
int line(Random& rnd, char* out, std::size_t size) {
  const unsigned kind = rnd.below(100);
  char nm[21];
  char lat[6];
  char lon[7];
  name(rnd, nm);
  coordinates(rnd, lat, lon);
  if (kind == 0) return std::snprintf(out, size, "%s", kHeadings[rnd.below(std::size(kHeadings))]);
  if (kind == 1) return 0;  // a blank line
  if (kind == 2) {          // latitude left-aligned: does not convert
    char left[6];
    std::snprintf(left, sizeof left, "%-5.1f", rnd.below(900) / 10.0);
    return std::snprintf(out, size, "%s%s%s", nm, left, lon);
  }
  if (kind == 3) {  // longitude with a blank after it: does not convert
    return std::snprintf(out, size, "%s%s%-6.1f", nm, lat, rnd.below(1800) / 10.0);
  }
  if (kind == 4) return std::snprintf(out, size, "%s%s", nm, lat);  // cut short
  if (kind < 50) return std::snprintf(out, size, "%s%s%s", nm, lat, lon);
  // After an earlier run: a bearing and a range, sometimes a note.
  const char* note = kind < 60 ? kNotes[rnd.below(std::size(kNotes))] : "";
  return std::snprintf(out, size, "%s%s%s%3u%5u%s", nm, lat, lon, rnd.below(361), rnd.below(12428),
                       note);
}

}  // namespace

int main(int argc, char** argv) {
  bool by_bytes = false;
  int a = 1;
  if (a < argc && std::strcmp(argv[a], "-b") == 0) {
    by_bytes = true;
    ++a;
  }
  if (argc - a != 2) {
    std::fputs("usage: genlist LINES FILE | genlist -b BYTES FILE\n", stderr);
    return kUsageStatus;
  }
  char* end = nullptr;
  const unsigned long long limit = std::strtoull(argv[a], &end, 10);
  if (end == argv[a] || *end != '\0') {
    std::fputs("genlist: not a number\n", stderr);
    return kUsageStatus;
  }
  FILE* f = std::fopen(argv[a + 1], "wb");
  if (f == nullptr) {
    std::perror(argv[a + 1]);
    return 1;
  }
  static char io[1 << 16];
  std::setvbuf(f, io, _IOFBF, sizeof io);

  Random rnd{0x5eed0f5a71e5ULL};
  unsigned long long lines = 0;
  unsigned long long bytes = 0;
  char text[128];
  while (by_bytes ? bytes < limit : lines < limit) {
    const int n = line(rnd, text, sizeof text - 2);
    text[n] = '\r';
    text[n + 1] = '\n';
    std::fwrite(text, 1, static_cast<std::size_t>(n) + 2, f);
    ++lines;
    bytes += static_cast<unsigned long long>(n) + 2;
  }
  if (std::fclose(f) != 0) {
    std::perror(argv[a + 1]);
    return 1;
  }
  std::printf("%llu lines, %llu bytes\n", lines, bytes);
  return 0;
}
