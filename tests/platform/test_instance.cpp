// The single-instance channel: a later copy's request reaches the first copy's handler
// unchanged; stale sockets, malformed and silent clients, another user on either end, a first
// copy that is still starting; which runtime folders the channel accepts.
#include "platform/instance.h"

#include "another_user.h"
#include "temp_folder.h"

#include <QCoreApplication>
#include <QTest>

#include <fcntl.h>
#include <pwd.h>
#include <sched.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace quorel {

namespace {

using Result = TInstanceChannel::TOpenResult;

using ::testkit::ForkAsAnotherUser;

// Each test gets a fresh folder, so no socket or lock of another test is in the way. The handler
// appends to received, which belongs to the fixture and therefore outlives the channels declared
// inside a test.
class InstanceTest : public ::testing::Test {
protected:
  testkit::TempFolder folder{"quorel-instance-test"};
  std::vector<TInstanceRequest> received;

  void ServeInto(TInstanceChannel& channel) {
    channel.Serve([this](const TInstanceRequest& request) { received.push_back(request); });
  }
};

// A later copy in a thread of its own (Open blocks until the answer); the test's thread runs
// the event loop that serves it.
struct LaterCopy {
  LaterCopy(const std::string& folder, TInstanceRequest request)
      : thread([this, folder, request] {
          TInstanceChannel channel("test", folder);
          result = channel.Open(request, problem);
          // Set last: once the test sees done, result and problem are complete and can be read
          // from its thread.
          done = true;
        }) {}
  // Joining here means that no test can leave while the thread still writes to this object.
  ~LaterCopy() { thread.join(); }
  // Runs the event loop while it waits, for up to 15 seconds. A plain join would stop the first
  // copy, which is served by this same thread, from answering.
  bool Finish() {
    return QTest::qWaitFor([this] { return done.load(); }, 15000);
  }

  // Starts as an outcome the tests do not expect, so a thread that set nothing cannot look like a
  // success.
  Result result = Result::First;
  std::string problem;
  std::atomic<bool> done{false};
  // Has to stay the last member: members are initialised in the order of their declaration, and
  // the thread starts writing to the others as soon as it is constructed.
  std::thread thread;
};

// Returns a connected descriptor that the caller must close, or -1 with nothing left open.
int Connect(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // One byte less than the field, which starts zeroed, so the path stays terminated; a longer path
  // would be cut.
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
  if (fd >= 0) ::close(fd);
  return -1;
}

// Binding creates the socket's file, and closing the descriptor does not remove it. One test uses
// this to leave a stale socket behind.
int Listen(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Sends raw bytes as one request and returns the one-byte answer ('\0' for none), serving the
// event loop meanwhile.
char RawRequest(const std::string& path, const std::string& bytes) {
  const int fd = Connect(path);
  if (fd < 0) return '\0';
  // The sender passes MSG_NOSIGNAL so that a server closing early gives an error and not a SIGPIPE
  // that ends the test program. It then shuts down only the writing half, which marks the end of
  // the request and still lets the answer come back.
  std::atomic<bool> sent{false};
  std::thread sender([&] {  // a long request fills the socket: the server must read meanwhile
    ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    ::shutdown(fd, SHUT_WR);
    sent = true;
  });
  char answer = '\0';
  // Tries without blocking, between rounds of the event loop. One byte is the answer, 0 means
  // closed without one and leaves '\0' in place, and EAGAIN means not yet.
  static_cast<void>(
      QTest::qWaitFor([&] { return ::recv(fd, &answer, 1, MSG_DONTWAIT) >= 0 || errno != EAGAIN; }, 5000));
  // The answer can come before all bytes are sent, so the loop keeps running until the sender is
  // through; only then can the join not hold up the server.
  static_cast<void>(QTest::qWaitFor([&] { return sent.load(); }, 5000));
  sender.join();
  ::close(fd);
  return answer;
}

// Builds the bytes of a request: the four characters QRL1, one byte for the kind, then each name
// with a zero byte after it. Request(4, {"/b.csf"}) is 4 + 1 + 6 + 1 = 12 bytes long.
std::string Request(char kind, const std::vector<std::string>& names) {
  std::string bytes = std::string("QRL1") + kind;
  for (const std::string& name : names) bytes += name + '\0';
  return bytes;
}

}  // namespace

TEST_F(InstanceTest, ALaterCopysRequestReachesTheFirstUnchanged) {
  TInstanceChannel first("test", folder.Path());
  std::string problem;
  ASSERT_EQ(first.Open({}, problem), Result::First) << problem;
  ASSERT_TRUE(std::filesystem::exists(folder / "test.socket"));
  ServeInto(first);

  const std::vector<TInstanceRequest> requests = {
      {1, {"/music/ding.wav"}},
      {4, {"/with space/\xc3\xa9t\xc3\xa9.csf", "/line\nbreak.wav", "/music/ding.wav"}},
      {1, {}},  // no files: the running copy only comes to the front
  };
  for (const TInstanceRequest& request : requests) {
    received.clear();
    LaterCopy later(folder.Path(), request);
    ASSERT_TRUE(later.Finish());
    EXPECT_EQ(later.result, Result::HandedOver) << later.problem;
    // Waits for the handler separately, since an answer received by the later copy does not show
    // that the handler has already run.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !received.empty(); }, 5000));
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].Kind, request.Kind);
    EXPECT_EQ(received[0].Files, request.Files);
  }
}

TEST_F(InstanceTest, TheFirstCopysSocketGoesWithItAndAStaleOneIsReplaced) {
  std::string problem;
  {
    TInstanceChannel first("test", folder.Path());
    ASSERT_EQ(first.Open({}, problem), Result::First);
    EXPECT_TRUE(testkit::SortedNames(folder.Path()) ==
                (std::vector<std::string>{"test.lock", "test.socket"}));
  }
  // Only the socket is removed; the lock file stays in the folder and must not keep the next copy
  // from being first.
  EXPECT_EQ(testkit::SortedNames(folder.Path()), std::vector<std::string>{"test.lock"});

  // A copy that was killed leaves its socket behind, with nobody listening.
  ::close(Listen(folder / "test.socket"));
  TInstanceChannel next("test", folder.Path());
  ASSERT_EQ(next.Open({}, problem), Result::First) << problem;
  ServeInto(next);
  // Being first is not enough: a request has to get through, which shows that the leftover socket
  // was replaced by one that listens.
  LaterCopy later(folder.Path(), {1, {"/a.wav"}});
  ASSERT_TRUE(later.Finish());
  EXPECT_EQ(later.result, Result::HandedOver) << later.problem;
}

TEST_F(InstanceTest, MalformedAndSilentClientsAreRefusedWhileServingGoesOn) {
  TInstanceChannel first("test", folder.Path());
  std::string problem;
  ASSERT_EQ(first.Open({}, problem), Result::First);
  ServeInto(first);
  const std::string socket = folder / "test.socket";

  const int silent = Connect(socket);  // connects and never sends: must not hold up the others
  ASSERT_GE(silent, 0);
  struct Case {
    const char* what;
    std::string bytes;
  };
  // Each entry breaks one rule. Cutting the 12 bytes of the fourth request to 10 leaves "/a.wa"
  // without its zero byte, and the last name is over 2 MiB long.
  const Case refused[] = {
      {"wrong magic", "QRL9\x01/a.wav" + std::string(1, '\0')},
      {"too short", "QRL"},
      {"relative name", Request(1, {"a.wav"})},
      {"unterminated name", Request(1, {"/a.wav"}).substr(0, 10)},
      {"too long", Request(1, {"/" + std::string(2 << 20, 'x')})},
  };
  for (const Case& c : refused) EXPECT_EQ(RawRequest(socket, c.bytes), 'R') << c.what;
  // Sent after all the refusals and with the silent client still connected, so it shows that none
  // of them stopped the serving.
  EXPECT_EQ(RawRequest(socket, Request(4, {"/b.csf"})), 'A');
  ASSERT_EQ(received.size(), 1u) << "only the well-formed request reaches the handler";
  EXPECT_EQ(received[0].Files, std::vector<std::string>{"/b.csf"});
  ::close(silent);
}

// Clients that connect and send nothing, more of them than are read at once, keep no later
// copy out: each new connection takes the place of the one that has waited longest.
TEST_F(InstanceTest, IdleClientsDoNotKeepALaterCopyOut) {
  TInstanceChannel first("test", folder.Path());
  std::string problem;
  ASSERT_EQ(first.Open({}, problem), Result::First);
  ServeInto(first);
  std::vector<int> idle;
  for (int k = 0; k < 100; ++k) {
    const int fd = Connect(folder / "test.socket");
    ASSERT_GE(fd, 0);
    idle.push_back(fd);
    QCoreApplication::processEvents();  // accepted as they come, as the backlog is short
  }
  QTest::qWait(50);
  LaterCopy later(folder.Path(), {1, {"/a.wav"}});
  ASSERT_TRUE(later.Finish());
  EXPECT_EQ(later.result, Result::HandedOver) << later.problem;
  ASSERT_TRUE(QTest::qWaitFor([this] { return !received.empty(); }, 5000));
  EXPECT_EQ(received[0].Files, std::vector<std::string>{"/a.wav"});
  for (const int fd : idle) ::close(fd);
}

TEST_F(InstanceTest, ACopyWaitsForAFirstCopyThatIsStillStarting) {
  // The first copy holds the lock but listens only a moment later.
  const int lock = ::open((folder / "test.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(lock, 0);
  // A flock belongs to the open file and not to the process, so it also holds against a second
  // open of the same file within this process.
  ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
  std::string seen;
  // Plays the first copy on its own thread, because Open below blocks this one. It reads until
  // recv returns 0, when the client has shut down its writing side, and then sends the 'A' for
  // accepted.
  std::thread starting([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const int server = Listen(folder / "test.socket");
    const int client = server >= 0 ? ::accept(server, nullptr, nullptr) : -1;
    char buffer[256];
    ssize_t n;
    while (client >= 0 && (n = ::recv(client, buffer, sizeof buffer, 0)) > 0) seen.append(buffer, size_t(n));
    if (client >= 0) ::send(client, "A", 1, MSG_NOSIGNAL);
    ::close(client);
    ::close(server);
  });
  TInstanceChannel later("test", folder.Path());
  std::string problem;
  EXPECT_EQ(later.Open({1, {"/a.wav"}}, problem), Result::HandedOver) << problem;
  starting.join();
  // Compared only after the join, when the other thread no longer writes to seen. It fixes the
  // exact bytes a later copy sends.
  EXPECT_EQ(seen, Request(1, {"/a.wav"}));
  ::close(lock);
}

// Both ends look at who runs the other: a first copy refuses another user's request, and a
// later copy refuses to hand its files to another user's socket.
TEST_F(InstanceTest, AnotherUserIsRefusedOnEitherEnd) {
  ASSERT_EQ(::chmod(folder.Path().c_str(), 01777), 0);

  TInstanceChannel first("test", folder.Path());
  std::string problem;
  ASSERT_EQ(first.Open({}, problem), Result::First);
  ServeInto(first);
  const std::string socket = folder / "test.socket";
  ASSERT_EQ(::chmod(socket.c_str(), 0666), 0);
  const pid_t intruder = ForkAsAnotherUser(
      [&] {
        const int fd = Connect(socket);
        if (fd < 0) return 101;
        const std::string bytes = Request(1, {"/etc/shadow"});
        ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        ::shutdown(fd, SHUT_WR);
        char answer = 0;
        return ::recv(fd, &answer, 1, 0) == 1 && answer == 'R' ? 0 : 102;
      },
      problem);
  ASSERT_NE(intruder, -1) << problem;
  int status = -1;
  ASSERT_TRUE(QTest::qWaitFor([&] { return ::waitpid(intruder, &status, WNOHANG) == intruder; }, 10000));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  EXPECT_TRUE(received.empty());

  // Another user's socket where ours should be.
  const std::string other = folder / "other.socket";
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t squatter = ForkAsAnotherUser(
      [&] {
        const int fd = Listen(other);
        ::chmod(other.c_str(), 0666);
        ::write(ready[1], fd >= 0 ? "y" : "n", 1);
        ::pause();
        return 0;
      },
      problem);
  ASSERT_NE(squatter, -1) << problem;
  char up = 0;
  ASSERT_EQ(::read(ready[0], &up, 1), 1);
  ASSERT_EQ(up, 'y');
  TInstanceChannel later("other", folder.Path());
  EXPECT_EQ(later.Open({1, {"/a.wav"}}, problem), Result::Failed);
  EXPECT_NE(problem.find("belongs to another user"), std::string::npos) << problem;
  ::kill(squatter, SIGKILL);
  ::waitpid(squatter, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);
}

TEST(UserRuntimeFolderTest, OnlyAPrivateAbsoluteFolderOfThisUserIsTaken) {
  testkit::TempFolder folder("quorel-runtime-test");
  const char* saved = std::getenv("XDG_RUNTIME_DIR");
  // Copied, because the pointer from getenv may no longer be valid once the variable is changed;
  // after that, saved only tells whether it was set.
  const std::string savedValue = saved ? saved : "";
  struct Case {
    const char* what;
    const char* value;  // null: unset
    mode_t mode;
    bool taken;
  };
  const std::string path = folder.Path();
  // Writing by others is what rules a folder out, not reading: 0755 is taken, while 0770 and 0777
  // are not. The mode is put on the temporary folder even in the cases that name another path.
  const Case cases[] = {
      {"private", path.c_str(), 0700, true},
      {"readable by others", path.c_str(), 0755, true},
      {"writable by the group", path.c_str(), 0770, false},
      {"writable by all", path.c_str(), 0777, false},
      {"relative", "runtime", 0700, false},
      {"missing", "/nonexistent/runtime", 0700, false},
      {"unset", nullptr, 0700, false},
  };
  for (const Case& c : cases) {
    ::chmod(path.c_str(), c.mode);
    if (c.value)
      setenv("XDG_RUNTIME_DIR", c.value, 1);
    else
      unsetenv("XDG_RUNTIME_DIR");
    // A folder that is not taken gives an empty string, not an error.
    EXPECT_EQ(UserRuntimeFolder(), c.taken ? path : std::string()) << c.what;
  }
  ::chmod(path.c_str(), 0700);
  // Puts the variable back as it was, unset if it was unset, for the tests that run later in this
  // process.
  if (saved)
    setenv("XDG_RUNTIME_DIR", savedValue.c_str(), 1);
  else
    unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace quorel
