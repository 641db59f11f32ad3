#pragma once
// Another user than the one running the tests, for cases about what belongs to someone else:
// root's child becomes nobody; an ordinary user's child gets a user namespace of the user's
// subordinate ids. Shared by the tests that need a file or a process of another user.

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <sched.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace testkit {

constexpr uid_t Nobody = 65534;
constexpr long OtherIds = 65536;  // ids 1 to 65536 of the child's namespace, nobody among them

// Where this user's subordinate ids start in /etc/subuid or /etc/subgid ("user:start:count",
// the user by name or by number), in a range of at least OtherIds; -1 when it has none.
inline long SubordinateStart(const char* file, const std::string& name, uid_t uid) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    const size_t first = line.find(':'), second = line.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) continue;
    const std::string user = line.substr(0, first);
    if (user != name && user != std::to_string(uid)) continue;
    const long start = std::atol(line.c_str() + first + 1), count = std::atol(line.c_str() + second + 1);
    if (count >= OtherIds) return start;
  }
  return -1;
}

// Runs a program and waits for it; true when it exits with 0.
inline bool Runs(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = -1;
  return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A child process that runs `body` (its exit status) as another user than this process's.
// Root's child becomes nobody. An ordinary user's child makes a user namespace whose ids 1 to
// 65536 are the user's subordinate ids (mapped by newuidmap and newgidmap, within /etc/subuid
// and /etc/subgid), and becomes its nobody: a real other user to this process, without root.
// -1, and `problem` says why, where neither can be.
inline pid_t ForkAsAnotherUser(const std::function<int()>& body, std::string& problem) {
  const uid_t uid = ::geteuid();
  const gid_t gid = ::getegid();
  long uids = -1, gids = -1;
  if (uid != 0) {
    const passwd* entry = ::getpwuid(uid);
    const std::string name = entry ? entry->pw_name : std::to_string(uid);
    uids = SubordinateStart("/etc/subuid", name, uid);
    gids = SubordinateStart("/etc/subgid", name, uid);
    if (uids < 0 || gids < 0) {
      problem = "another user needs root or " + std::to_string(OtherIds) +
                " subordinate user and group ids of " + name +
                " in /etc/subuid and /etc/subgid, and there are none (sudo usermod --add-subuids " +
                "100000-165535 --add-subgids 100000-165535 " + name + ")";
      return -1;
    }
  }
  int unshared[2], mapped[2];
  if (::pipe2(unshared, O_CLOEXEC) != 0 || ::pipe2(mapped, O_CLOEXEC) != 0) {
    problem = std::string("pipe: ") + std::strerror(errno);
    return -1;
  }
  const pid_t child = ::fork();
  if (child == 0) {
    if (uid != 0) {
      if (::unshare(CLONE_NEWUSER) != 0) _exit(110);
      char go = 0;
      if (::write(unshared[1], "u", 1) != 1 || ::read(mapped[0], &go, 1) != 1 || go != 'y') _exit(111);
    }
    if (::setresgid(Nobody, Nobody, Nobody) != 0 || ::setresuid(Nobody, Nobody, Nobody) != 0) _exit(100);
    _exit(body());
  }
  ::close(unshared[1]);
  ::close(mapped[0]);
  bool ready = child > 0;
  if (ready && uid != 0) {
    char up = 0;
    const std::string pid = std::to_string(child), one = "1", count = std::to_string(OtherIds);
    if (::read(unshared[0], &up, 1) != 1) {
      problem = "the child could not make a user namespace (see user.max_user_namespaces)";
      ready = false;
    } else if (!Runs({"newuidmap", pid, "0", std::to_string(uid), one, one, std::to_string(uids), count}) ||
               !Runs({"newgidmap", pid, "0", std::to_string(gid), one, one, std::to_string(gids), count})) {
      problem =
          "newuidmap or newgidmap (uidmap) could not give the child's user namespace the subordinate ids";
      ready = false;
    }
    if (::write(mapped[1], ready ? "y" : "n", 1) != 1) ready = false;
  } else if (child < 0) {
    problem = std::string("fork: ") + std::strerror(errno);
  }
  ::close(unshared[0]);
  ::close(mapped[1]);
  if (!ready && child > 0) {
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    return -1;
  }
  return child;
}

// Waits for a child of ForkAsAnotherUser; true when its body returned 0.
inline bool EndedWell(pid_t child) {
  int status = -1;
  return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace testkit
