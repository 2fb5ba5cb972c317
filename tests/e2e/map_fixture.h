// rbear-map end to end: the real binary run in a scratch directory, its
// outputs caught, and the chart's pictures read back as pixels.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace rbear::map {

namespace fs = std::filesystem;

inline std::string read_file(const fs::path& path) {
  if (!fs::is_regular_file(path)) return {};
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// All that can be read from `path` (a FIFO too) until its end.
inline std::string read_file_stream(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

struct Result {
  int status = -1;  // exit status, or -1 when ended by a signal
  std::string out;
  std::string err;
};

struct RunOptions {
  rlim_t file_size_limit = RLIM_INFINITY;
  std::vector<std::pair<std::string, std::string>> env{};  // set in the child
  std::string program{};                                   // empty: the built rbear-map
};

// Runs `argv` (the program first) in `dir`, standard input from /dev/null,
// the outputs caught in files outside `dir`.
inline Result run_in(const fs::path& dir, const std::vector<std::string>& argv,
                     const RunOptions& options = {}) {
  char tmpl[] = "/tmp/rbear-map-out-XXXXXX";
  const fs::path outdir = mkdtemp(tmpl);
  const fs::path out = outdir / "stdout", err = outdir / "stderr";
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    const int in = open("/dev/null", O_RDONLY);
    const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(in, 0);
    dup2(o, 1);
    dup2(e, 2);
    for (const auto& [name, value] : options.env) setenv(name.c_str(), value.c_str(), 1);
    if (options.file_size_limit != RLIM_INFINITY) {
      // SIGXFSZ left as a shell leaves it: the program ignores it itself,
      // so that the write fails with EFBIG.
      const rlimit lim{options.file_size_limit, options.file_size_limit};
      setrlimit(RLIMIT_FSIZE, &lim);
    }
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  Result r;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = read_file(out);
  r.err = read_file(err);
  fs::remove_all(outdir);
  return r;
}

// Runs a tool by name through the shell's search path; true when it exits 0.
inline bool tool(const std::string& command) {
  return std::system(command.c_str()) == 0;
}

inline std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

class MapE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/rbear-map-XXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  void TearDown() override { fs::remove_all(dir_); }

  void use_samples() {
    fs::copy_file(fs::path(RBEAR_SOURCE_DIR) / "samples/kpl1.txt", dir_ / "kpl1.txt");
    fs::copy_file(fs::path(RBEAR_SOURCE_DIR) / "samples/kpl2.txt", dir_ / "kpl2.txt");
  }

  Result map(std::vector<std::string> args = {}, const RunOptions& options = {}) {
    args.insert(args.begin(), options.program.empty() ? RBEAR_MAP_BINARY : options.program);
    const std::string list_before = read_file(dir_ / "kpl2.txt");
    const bool had_list = fs::exists(dir_ / "kpl2.txt");
    Result r = run_in(dir_, args, options);
    // Whatever happened, the station list is as it was.
    EXPECT_EQ(fs::exists(dir_ / "kpl2.txt"), had_list);
    EXPECT_EQ(read_file(dir_ / "kpl2.txt"), list_before);
    return r;
  }

  // Nothing but these names in the directory: no temporary file is left.
  void expect_only(const std::set<std::string>& names) { EXPECT_EQ(names_in(dir_), names); }

  fs::path dir_;
};

struct Image {
  int width = 0, height = 0;
  std::string rgb;
  [[nodiscard]] const unsigned char* at(int x, int y) const {
    return reinterpret_cast<const unsigned char*>(rgb.data()) + 3 * (y * width + x);
  }
};

// A binary PPM (P6, maxval 255), as pngtopam writes it.
inline Image read_ppm(const std::string& bytes) {
  Image img;
  std::size_t pos = 0;
  auto token = [&]() {
    while (pos < bytes.size() &&
           (std::isspace(static_cast<unsigned char>(bytes[pos])) || bytes[pos] == '#')) {
      if (bytes[pos] == '#') {
        while (pos < bytes.size() && bytes[pos] != '\n') ++pos;
      } else {
        ++pos;
      }
    }
    const std::size_t start = pos;
    while (pos < bytes.size() && !std::isspace(static_cast<unsigned char>(bytes[pos]))) ++pos;
    return bytes.substr(start, pos - start);
  };
  if (token() != "P6") return img;
  img.width = std::stoi(token());
  img.height = std::stoi(token());
  if (token() != "255") return {};
  ++pos;  // the one blank after the maxval
  img.rgb = bytes.substr(pos);
  if (img.rgb.size() != static_cast<std::size_t>(3 * img.width * img.height)) return {};
  return img;
}

}  // namespace rbear::map
