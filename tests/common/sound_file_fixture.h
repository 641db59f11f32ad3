// The fixture of the sound file tests: a fresh temporary directory, no pending error, and
// message boxes recorded instead of shown.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "general/cerror.h"
#include "riff_bytes.h"
#include "temp_dir.h"

namespace quorel {

namespace sound_file_fixture {
inline std::vector<std::string> Shown;
inline int CloseRequests = 0;
inline void RecordMessage(const char* text, const char*) { Shown.emplace_back(text); }
inline void RecordClose() { ++CloseRequests; }
}  // namespace sound_file_fixture

class SoundFileTest : public ::testing::Test {
protected:
  void SetUp() override {
    ErrorNumber = -1;
    sound_file_fixture::Shown.clear();
    sound_file_fixture::CloseRequests = 0;
    SetErrorHooks({sound_file_fixture::RecordMessage, sound_file_fixture::RecordClose});
  }
  void TearDown() override {
    SetErrorHooks(DefaultErrorHooks());
    ErrorNumber = -1;
  }

  std::string Originator() const { return ErrorOriginator ? ErrorOriginator : ""; }
  const std::vector<std::string>& Shown() const { return sound_file_fixture::Shown; }

  TempDir dir;
};

}  // namespace quorel
