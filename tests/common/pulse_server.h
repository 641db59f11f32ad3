// A private PulseAudio server for one test process, started before the first test (before
// anything looks for a server) and stopped after the last (or by the leftovers watcher if the
// process dies first), by the script whose path the
// target defines as QUOREL_PULSE_SCRIPT. Its null sink "testsink" takes 8-bit mono at
// 11025 Hz; record what reached it from "testsink.monitor".
//
// Register it once:  testing::AddGlobalTestEnvironment(new testkit::PulseServer("name"))
#pragma once

#include "leftovers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace quorel {

namespace testkit {

class PulseServer : public ::testing::Environment {
public:
  // The server's runtime folder is "/tmp/<prefix>-XXXXXX".
  explicit PulseServer(std::string prefix) : prefix(std::move(prefix)) {}

  void SetUp() override {
    std::string pattern = "/tmp/" + prefix + "-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);  // mode 0700, as the server wants
    dir = pattern;
    Leftovers::Server(dir);
    ASSERT_EQ(Script("start " + dir + " 11025 1 u8"), 0) << "no PulseAudio server";
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    setenv("PULSE_SERVER", ("unix:" + dir + "/pulse/native").c_str(), 1);
  }
  void TearDown() override {
    if (dir.empty()) return;
    Script("stop " + dir);
    std::filesystem::remove_all(dir);
    Leftovers::ForgetServer(dir);
  }

  // The server's runtime folder, a private place for the test's files too.
  const std::string& Dir() const { return dir; }

private:
  static int Script(const std::string& arguments) {
    return std::system((std::string(QUOREL_PULSE_SCRIPT) + " " + arguments).c_str());
  }
  std::string prefix;
  std::string dir;
};

}  // namespace testkit

}  // namespace quorel
