// The single-instance channel over a Unix stream socket. The connecting side is plain POSIX
// (it runs before the toolkit starts, without a display); the serving side reads each
// connection without blocking from socket notifiers of the event loop.
//
// One request per connection:
//   4 bytes   "QRL1"
//   1 byte    the request's kind
//   then      each file name followed by a NUL byte
// The request ends when the client shuts down its sending side. The answer is one byte:
// 'A' when the request was taken, 'R' when it was refused (another user, malformed, too long).
#include "platform/instance.h"

#include <QSocketNotifier>
#include <QTimer>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

namespace quorel {

namespace {

const char RequestMagic[4] = {'Q', 'R', 'L', '1'};
constexpr size_t RequestHeaderBytes = sizeof RequestMagic + 1;
constexpr char Accepted = 'A';
constexpr char Refused = 'R';
// A request holds at most this much: about four thousand long names.
constexpr size_t MaxRequestBytes = 1 << 20;
constexpr int ListenBacklog = 16;
// Connections being read at once. A further one takes the place of the one that has waited
// longest, so that clients that connect and send nothing cannot keep the others out: a later
// copy sends its whole request as soon as it has connected.
constexpr size_t MaxConnections = 32;
// How long a client waits for the running copy to take its request, and how long the running
// copy gives a client to send it.
constexpr int AnswerTimeoutSeconds = 10;
constexpr int ClientSendTimeoutMs = 5000;
// While another copy holds the lock but does not listen yet (it is starting), connecting is
// tried again this often, for at most this long.
constexpr auto StartRetryInterval = std::chrono::milliseconds(20);
constexpr auto StartWaitLimit = std::chrono::seconds(5);

std::string Describe(int err) { return std::strerror(err); }

bool MakeAddress(const std::string& path, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.data(), path.size());
  return true;
}

bool PeerIsThisUser(int fd) {
  ucred peer{};
  socklen_t length = sizeof peer;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || length != sizeof peer) return false;
  return peer.uid == ::geteuid();
}

std::string SafeName(const std::string& name) {
  std::string safe;
  for (char c : name) safe += (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') ? c : '_';
  return safe.empty() ? std::string("program") : safe;
}

std::string EncodeRequest(const TInstanceRequest& request) {
  std::string bytes(RequestMagic, sizeof RequestMagic);
  bytes += static_cast<char>(request.Kind);
  for (const std::string& file : request.Files) {
    bytes += file;
    bytes += '\0';
  }
  return bytes;
}

// A request as a later copy sent it; false when it is malformed. Every name must be absolute
// (the running copy has a working folder of its own) and free of NUL bytes.
bool DecodeRequest(const std::string& bytes, TInstanceRequest& request) {
  if (bytes.size() < RequestHeaderBytes || std::memcmp(bytes.data(), RequestMagic, sizeof RequestMagic) != 0)
    return false;
  request.Kind = static_cast<unsigned char>(bytes[sizeof RequestMagic]);
  request.Files.clear();
  size_t start = RequestHeaderBytes;
  while (start < bytes.size()) {
    const size_t end = bytes.find('\0', start);
    if (end == std::string::npos) return false;  // the last name has no terminator
    std::string name = bytes.substr(start, end - start);
    if (name.empty() || name[0] != '/') return false;
    request.Files.push_back(std::move(name));
    start = end + 1;
  }
  return true;
}

enum class HandOverResult { NoneRunning, HandedOver, Failed };

bool SendAll(int fd, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += size_t(n);
  }
  return true;
}

HandOverResult HandOver(const std::string& path, const TInstanceRequest& request, std::string& problem) {
  sockaddr_un address;
  if (!MakeAddress(path, address)) return HandOverResult::NoneRunning;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    problem = "cannot make a socket: " + Describe(errno);
    return HandOverResult::Failed;
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    const int err = errno;
    // No socket, or one left behind by a copy that has ended.
    if (err == ENOENT || err == ECONNREFUSED) return HandOverResult::NoneRunning;
    problem = "cannot reach the running copy at " + path + ": " + Describe(err);
    return HandOverResult::Failed;
  }
  if (!PeerIsThisUser(fd)) {
    problem = "the socket " + path + " belongs to another user";
    return HandOverResult::Failed;
  }
  const timeval timeout{AnswerTimeoutSeconds, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  const std::string bytes = EncodeRequest(request);
  if (bytes.size() > MaxRequestBytes) {
    problem = "too many file names to hand to the running copy at once";
    return HandOverResult::Failed;
  }
  if (!SendAll(fd, bytes) || ::shutdown(fd, SHUT_WR) != 0) {
    problem = "the running copy did not take the request: " + Describe(errno);
    return HandOverResult::Failed;
  }
  char answer = 0;
  ssize_t n;
  do n = ::recv(fd, &answer, 1, 0);
  while (n < 0 && errno == EINTR);
  if (n == 1 && answer == Accepted) return HandOverResult::HandedOver;
  if (n == 1)
    problem = "the running copy refused the request";
  else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
    problem = "the running copy did not answer within " + std::to_string(AnswerTimeoutSeconds) + " s";
  else
    problem = "the running copy closed the connection without an answer";
  return HandOverResult::Failed;
}

// One connection of a later copy, read without blocking until it has sent its whole request.
struct Connection {
  int fd = -1;
  std::string bytes;
  std::unique_ptr<QSocketNotifier> notifier;
  QTimer deadline;
  ~Connection() {
    notifier.reset();
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

std::string UserRuntimeFolder() {
  const char* folder = std::getenv("XDG_RUNTIME_DIR");
  if (!folder || folder[0] != '/') return {};
  struct stat info {};
  if (::stat(folder, &info) != 0 || !S_ISDIR(info.st_mode)) return {};
  if (info.st_uid != ::geteuid() || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) return {};
  return folder;
}

class TInstanceChannel::Impl {
public:
  std::string socketPath;
  std::string lockPath;
  int lockFd = -1;
  int listenFd = -1;
  std::unique_ptr<QSocketNotifier> listenNotifier;
  std::vector<std::unique_ptr<Connection>> connections;
  std::vector<std::unique_ptr<Connection>> dropped;  // closed; deleted outside their own signals
  std::function<void(const TInstanceRequest&)> handler;

  // Takes the lock without waiting; true when this copy holds it.
  bool Lock() {
    if (lockFd < 0) lockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lockFd < 0) return false;
    return ::flock(lockFd, LOCK_EX | LOCK_NB) == 0;
  }

  // Requires: the lock is held. A socket left by a copy that ended is replaced.
  bool Listen() {
    sockaddr_un address;
    if (!MakeAddress(socketPath, address)) return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    ::unlink(socketPath.c_str());
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, ListenBacklog) != 0) {
      ::close(fd);
      return false;
    }
    ::chmod(socketPath.c_str(), 0600);
    listenFd = fd;
    return true;
  }

  void AcceptWaiting() {
    dropped.clear();
    for (;;) {
      const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) return;
      if (!PeerIsThisUser(fd)) {
        Answer(fd, Refused);
        ::close(fd);
        continue;
      }
      if (connections.size() >= MaxConnections) {
        Answer(connections.front()->fd, Refused);
        Drop(connections.front().get());
      }
      auto connection = std::make_unique<Connection>();
      Connection* c = connection.get();
      c->fd = fd;
      c->notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
      QObject::connect(c->notifier.get(), &QSocketNotifier::activated, [this, c] { ReadFrom(c); });
      c->deadline.setSingleShot(true);
      QObject::connect(&c->deadline, &QTimer::timeout, [this, c] { Drop(c); });
      c->deadline.start(ClientSendTimeoutMs);
      connections.push_back(std::move(connection));
    }
  }

  static void Answer(int fd, char answer) { (void)::send(fd, &answer, 1, MSG_NOSIGNAL | MSG_DONTWAIT); }

  void ReadFrom(Connection* c) {
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::recv(c->fd, buffer, sizeof buffer, 0);
      if (n > 0) {
        c->bytes.append(buffer, size_t(n));
        if (c->bytes.size() > MaxRequestBytes) {
          Answer(c->fd, Refused);
          Drop(c);
          return;
        }
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;  // more to come
      break;  // the request is complete, or the peer failed
    }
    TInstanceRequest request;
    const bool wellFormed = DecodeRequest(c->bytes, request);
    Answer(c->fd, wellFormed ? Accepted : Refused);
    Drop(c);
    if (wellFormed && handler) handler(request);
  }

  // Closes the connection at once; the object goes later, since this may run inside one of
  // its own notifier's or timer's signals.
  void Drop(Connection* c) {
    c->notifier->setEnabled(false);
    c->deadline.stop();
    ::close(c->fd);
    c->fd = -1;
    for (auto it = connections.begin(); it != connections.end(); ++it) {
      if (it->get() != c) continue;
      dropped.push_back(std::move(*it));
      connections.erase(it);
      return;
    }
  }
};

TInstanceChannel::TInstanceChannel(const std::string& name, const std::string& folder) : impl(new Impl) {
  if (folder.empty()) return;
  const std::string base = folder + (folder.back() == '/' ? "" : "/") + SafeName(name);
  impl->socketPath = base + ".socket";
  impl->lockPath = base + ".lock";
}

TInstanceChannel::~TInstanceChannel() {
  impl->connections.clear();
  impl->dropped.clear();
  impl->listenNotifier.reset();
  if (impl->listenFd >= 0) {
    ::close(impl->listenFd);
    ::unlink(impl->socketPath.c_str());  // still under the lock: no new first copy has made one
  }
  if (impl->lockFd >= 0) ::close(impl->lockFd);
  delete impl;
}

TInstanceChannel::TOpenResult TInstanceChannel::Open(const TInstanceRequest& request, std::string& problem) {
  sockaddr_un unused;
  if (impl->socketPath.empty() || !MakeAddress(impl->socketPath, unused)) return TOpenResult::First;
  const auto giveUp = std::chrono::steady_clock::now() + StartWaitLimit;
  for (;;) {
    switch (HandOver(impl->socketPath, request, problem)) {
      case HandOverResult::HandedOver: return TOpenResult::HandedOver;
      case HandOverResult::Failed: return TOpenResult::Failed;
      case HandOverResult::NoneRunning: break;
    }
    if (impl->Lock()) {
      impl->Listen();  // when it cannot listen, this copy runs on its own
      return TOpenResult::First;
    }
    if (impl->lockFd < 0) return TOpenResult::First;  // no lock can be made: every copy on its own
    if (std::chrono::steady_clock::now() > giveUp) {
      problem = "another copy is starting but does not answer";
      return TOpenResult::Failed;
    }
    std::this_thread::sleep_for(StartRetryInterval);
  }
}

void TInstanceChannel::Serve(std::function<void(const TInstanceRequest&)> handler) {
  impl->handler = std::move(handler);
  if (impl->listenFd < 0 || impl->listenNotifier) return;
  impl->listenNotifier = std::make_unique<QSocketNotifier>(impl->listenFd, QSocketNotifier::Read);
  QObject::connect(impl->listenNotifier.get(), &QSocketNotifier::activated,
                   [this] { impl->AcceptWaiting(); });
  impl->AcceptWaiting();  // the copies that connected while this one started
}

}  // namespace quorel
