// What a test process makes or starts outside itself that outlives it unless it is ended:
// temporary folders, and sound servers (which run as daemons). Each is listed with a watcher
// process while it lives; when the test process is gone, however it ended (a failed
// assertion, a crash, an abort, ctest's kill after a timeout, an interrupt), the watcher
// stops the servers and removes the folders still listed. A test that ends normally has
// taken everything off the list already, and the watcher just exits.
//
// Child processes the tests fork themselves (recorders, the programs under test) die with
// their parent instead: see KillWithParent.
#pragma once

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace quorel {

namespace testkit {

class Leftovers {
public:
  // A folder removed with everything in it.
  static void Folder(const std::string& path) { Send("folder " + path); }
  // The runtime folder of a private sound server (see pulse-test-server): the server whose
  // pid file is in it is killed, then the folder is removed.
  static void Server(const std::string& dir) { Send("server " + dir); }
  // Ended or removed by the test itself: off the list.
  static void ForgetFolder(const std::string& path) { Send("-folder " + path); }
  static void ForgetServer(const std::string& dir) { Send("-server " + dir); }

private:
  // The watcher reads the list from its standard input (a socket) until the last writer
  // (this process; the descriptor is closed in every program it runs) is gone. It leaves the test's process
  // tree and session at once, so that neither ctest's kill of a timed-out test nor an
  // interrupt from the terminal reaches it.
  static constexpr const char* Script = R"sh(
trap '' INT TERM HUP
exec 3<&0
(
  declare -A listed
  while IFS= read -r line; do
    if [[ $line == -* ]]; then unset "listed[${line#-}]"; else listed[$line]=1; fi
  done <&3
  for item in "${!listed[@]}"; do
    [[ $item == server\ * ]] || continue
    dir=${item#server }
    pid=$(cat "$dir/pulse/pid" 2>/dev/null) && kill -KILL "$pid" 2>/dev/null
    rm -rf "$dir"
  done
  for item in "${!listed[@]}"; do
    [[ $item == folder\ * ]] && rm -rf "${item#folder }"
  done
) &
)sh";

  static int Writer() {
    static const int fd = Start();
    return fd;
  }
  static int Start() {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[0], STDIN_FILENO);
    // Not the test's output: ctest reads that until every holder has closed it.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    char bash[] = "bash", c[] = "-c", name[] = "test-leftovers";
    std::string script = Script;
    char* argv[] = {bash, c, script.data(), name, nullptr};
    pid_t shell = -1;
    const int failed = ::posix_spawnp(&shell, "bash", &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(ends[0]);
    if (failed != 0) {
      ::close(ends[1]);
      return -1;
    }
    // The shell exits as soon as the watcher is in the background.
    while (::waitpid(shell, nullptr, 0) == -1 && errno == EINTR) {
    }
    ::shutdown(ends[1], SHUT_RD);
    return ends[1];
  }
  static void Send(std::string line) {
    const int fd = Writer();
    if (fd < 0 || line.find('\n') != std::string::npos) return;
    line += '\n';
    // One short send: never mixed with another thread's line. A watcher that is gone gives
    // an error here, not SIGPIPE.
    while (::send(fd, line.data(), line.size(), MSG_NOSIGNAL) == -1 && errno == EINTR) {
    }
  }
};

// In a child just forked (before exec): the kernel ends it with SIGKILL when the test
// process goes, and it ends itself at once if the test process went before this call.
inline void KillWithParent(pid_t parent) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) ::_exit(127);
}

}  // namespace testkit

}  // namespace quorel
