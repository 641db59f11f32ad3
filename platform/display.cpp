// The toolkit picks its windowing platform from QT_QPA_PLATFORM (a ';'-separated list of
// names, each with optional ':'-options), by default the X display. The platforms that draw
// without a display server (offscreen, minimal, vnc, ...) are always there; for X and
// Wayland the server's socket must accept a connection. A remote X display (host:N) is left
// to the toolkit to try.
#include "platform/display.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace quorel {

namespace {

// Works out from the environment whether a windowing platform looks usable, trying the sockets of
// the X and Wayland servers where one is needed. DisplayAvailable walks the platform list, or
// without a list tries Wayland and then X; PlatformAvailable sends each entry to the matching
// probe. A failed probe leaves its text in the reason argument, and for a list the first such text
// is reported. Env makes an unset variable and an empty one look the same.
std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

bool CanConnect(const std::string& path, bool abstract) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const size_t offset = abstract ? 1 : 0;
  if (path.size() + offset >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path + offset, path.data(), path.size());
  // An abstract name begins with a zero byte and ends only where the length says, so the length
  // must be exact. A file path counts its closing zero instead.
  const socklen_t length =
      socklen_t(offsetof(sockaddr_un, sun_path) + offset + path.size() + (abstract ? 0 : 1));
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0;
  ::close(fd);
  return connected;
}

bool XDisplayReachable(std::string& reason) {
  const std::string display = Env("DISPLAY");
  if (display.empty()) {
    reason = "no display (DISPLAY is not set)";
    return false;
  }
  const size_t colon = display.rfind(':');
  const std::string host = colon == std::string::npos ? std::string() : display.substr(0, colon);
  // Without a colon, or with a host other than "unix", nothing is tested here and the answer is
  // yes.
  if (colon == std::string::npos || (!host.empty() && host != "unix")) return true;
  std::string number = display.substr(colon + 1);
  // Drops the screen number: ":0.1" gives display 0 and the socket X0.
  number = number.substr(0, number.find('.'));
  const std::string socket = "/tmp/.X11-unix/X" + number;
  if (!number.empty() && (CanConnect(socket, true) || CanConnect(socket, false))) return true;
  reason = "cannot reach the X display " + display;
  return false;
}

bool WaylandReachable(std::string& reason) {
  std::string name = Env("WAYLAND_DISPLAY");
  if (name.empty()) {
    reason = "no display (WAYLAND_DISPLAY is not set)";
    return false;
  }
  if (name[0] != '/') name = Env("XDG_RUNTIME_DIR") + "/" + name;
  if (CanConnect(name, false)) return true;
  reason = "cannot reach the Wayland display " + name;
  return false;
}

bool PlatformAvailable(const std::string& entry, std::string& reason) {
  const std::string name = entry.substr(0, entry.find(':'));
  if (name == "xcb") return XDisplayReachable(reason);
  // Matches by prefix, so "wayland-egl" takes this branch too.
  if (name.rfind("wayland", 0) == 0) return WaylandReachable(reason);
  // An empty entry, as in "xcb;;vnc", is refused without a reason.
  return !name.empty();
}

}  // namespace

bool DisplayAvailable(std::string& reason) {
  const std::string platforms = Env("QT_QPA_PLATFORM");
  if (platforms.empty()) {
    // A Wayland server that does not answer is not final: X is tried next, and its reason replaces
    // this one.
    if (!Env("WAYLAND_DISPLAY").empty() && WaylandReachable(reason)) return true;
    if (Env("DISPLAY").empty() && Env("WAYLAND_DISPLAY").empty()) {
      reason = "no display (neither DISPLAY nor WAYLAND_DISPLAY is set)";
      return false;
    }
    return XDisplayReachable(reason);
  }
  std::string first;
  size_t start = 0;
  for (;;) {
    const size_t end = platforms.find(';', start);
    std::string why;
    if (PlatformAvailable(platforms.substr(start, end == std::string::npos ? end : end - start), why))
      return true;
    if (first.empty()) first = why;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  reason = first.empty() ? "no usable windowing platform in QT_QPA_PLATFORM=" + platforms : first;
  return false;
}

}  // namespace quorel
