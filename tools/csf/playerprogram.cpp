#include "playerprogram.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#ifndef QUOREL_PLAYER_FROM_BIN
#define QUOREL_PLAYER_FROM_BIN "../libexec/quorel"
#endif

namespace quorel {

namespace {
constexpr int ExitFailed = 1;
const char OwnExecutableLink[] = "/proc/self/exe";

// The folder of the running executable, with its trailing '/'; empty when unknown.
std::string OwnFolder() {
  char path[PATH_MAX];
  const ssize_t length = ::readlink(OwnExecutableLink, path, sizeof path - 1);
  if (length <= 0) return {};
  const std::string self(path, size_t(length));
  const size_t slash = self.rfind('/');
  return slash == std::string::npos ? std::string() : self.substr(0, slash + 1);
}
}  // namespace

int RunPlayerProgram(char** argv) {
  const std::string folder = OwnFolder();
  if (folder.empty()) {
    std::fprintf(stderr, "csf: cannot play: the folder of csf is unknown (%s)\n", std::strerror(errno));
    return ExitFailed;
  }
  // Installed, the player lies in the package's libexec folder; in a build tree, beside csf.
  const std::string installed = folder + QUOREL_PLAYER_FROM_BIN + "/" + PlayerProgramName;
  const std::string player = ::access(installed.c_str(), X_OK) == 0 ? installed : folder + PlayerProgramName;
  ::execv(player.c_str(), argv);
  const int err = errno;
  std::fprintf(stderr, "csf: cannot play: %s cannot be run: %s\n", player.c_str(), std::strerror(err));
  return ExitFailed;
}

}  // namespace quorel
