// Shared by the program's tests: the whole program (application object, main window, panel
// and icons) made as the entry point makes it, offscreen, with the message boxes recorded and
// the media device scripted; sound files written byte by byte in a fresh folder (with the
// helpers of tests/common).
#pragma once

#include "general/cdef.h"
#include "file_bytes.h"
#include "temp_folder.h"
#include "test_samples.h"
#include "wave_bytes.h"
#include "seams/mciscript.h"
#include "platform/msgbox.h"
#include "seams/testseams.h"
#include "seams/msgboxrecorder.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorel {

class CInfoPanel;
class CMainWin;
class CQuorel;
class CWorkItem;

// A fresh folder, removed with everything in it at destruction.
class TestFolder : public testkit::TempFolder {
public:
  TestFolder() : testkit::TempFolder("quorel-app-test") {}
};

inline std::vector<byte> SoundSamples(ulong frames, unsigned seed = 1) {
  return testkit::SlowWaveSamples(frames, seed);
}
inline std::vector<byte> WaveFileBytes(ushort channels, ushort bits, ulong rate,
                                       const std::vector<byte>& data) {
  return testkit::WaveFileBytes(testkit::WaveFormatPcm, channels, rate, bits, data);
}
inline void WriteBytes(const std::string& path, const std::vector<byte>& bytes) {
  ASSERT_TRUE(testkit::WriteBytes(path, bytes)) << path;
}
using testkit::ReadBytes;
inline bool FileExists(const std::string& path) { return testkit::Exists(path); }
// An 8-bit mono wave file of `frames` generated samples.
void WriteMonoWave(const std::string& path, ulong frames, unsigned seed = 1);
// A valid compressed file made from a generated wave file by a work record; returns its name.
std::string MakeCompressedFile(const TestFolder& folder, const std::string& stem, ulong frames);

class ProgramTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  // Ends the program as the entry point does (the main window first, then the object).
  void EndProgram();
  // Starts it again as the entry point does (after EndProgram: a second run).
  void StartProgram();
  // The test's own configuration folder ($XDG_CONFIG_HOME while it runs).
  std::string ConfigFolder() const { return config.Path(); }

  // One scheduling pass, then the events it caused (posted messages, paints).
  bool Pass();
  // Passes until `done` holds; fails the test after maxPasses.
  template <class Predicate>
  bool PassUntil(Predicate done, int maxPasses = 20000) {
    for (int i = 0; i < maxPasses; ++i) {
      if (done()) return true;
      Pass();
    }
    ADD_FAILURE() << "the condition did not hold within " << maxPasses << " passes";
    return false;
  }

  // The work list's entries, in order.
  std::vector<CWorkItem*> Items() const;
  // Adds the file with the job as a drop or the dialog would.
  void Add(const std::string& path, uchar job);

  // The panel's image as it stands (pending paints done first).
  TWindowImage PanelImage();

  TestFolder folder;
  testkit::TempFolder config{"quorel-config-test"};
  MciScript script;
  std::unique_ptr<ScopedMciScript> installedScript;
  std::unique_ptr<TMessageBoxRecorder> boxes;
  CQuorel* app = nullptr;
  CMainWin* main = nullptr;
  CInfoPanel* panel = nullptr;

private:
  std::optional<std::string> savedConfigHome;
};

}  // namespace quorel
