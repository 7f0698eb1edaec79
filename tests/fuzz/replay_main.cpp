// SPDX-License-Identifier: MIT
// The fallback main of every fuzz target: replays the files (or the files in the folders)
// given on the command line, so that the targets build and run without a fuzzing engine.
// A folder's files are replayed in name order, the same on every machine.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);

namespace {

int replay_file(const std::string &path) {
  std::FILE *f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    std::perror(path.c_str());
    return 1;
  }
  std::vector<std::uint8_t> data;
  for (int c; (c = std::fgetc(f)) != EOF;) data.push_back(static_cast<std::uint8_t>(c));
  std::fclose(f);
  LLVMFuzzerTestOneInput(data.data(), data.size());
  return 0;
}

// The names in folder that do not start with a dot. A folder that cannot be opened or read
// is reported with its error (a replay of no inputs would otherwise pass for one of none).
bool read_names(const char *folder, std::vector<std::string> &names) {
  DIR *dir = opendir(folder);
  if (dir == nullptr) {
    std::perror(folder);
    return false;
  }
  errno = 0;
  while (dirent *e = readdir(dir)) {
    if (e->d_name[0] != '.') names.emplace_back(e->d_name);
    errno = 0;
  }
  const int error = errno;
  closedir(dir);
  if (error != 0) {
    std::fprintf(stderr, "%s: %s\n", folder, std::strerror(error));
    return false;
  }
  return true;
}

} // namespace

int main(int argc, char **argv) {
  int failures = 0, inputs = 0;
  for (int i = 1; i < argc; ++i) {
    struct stat st;
    if (stat(argv[i], &st) == 0 && S_ISDIR(st.st_mode)) {
      std::vector<std::string> names;
      if (!read_names(argv[i], names)) {
        ++failures;
        continue;
      }
      std::sort(names.begin(), names.end());
      for (const std::string &name : names) {
        failures += replay_file(std::string(argv[i]) + "/" + name);
        ++inputs;
      }
    } else {
      failures += replay_file(argv[i]);
      ++inputs;
    }
  }
  std::printf("replayed %d inputs\n", inputs);
  return failures != 0 || inputs == 0;
}
