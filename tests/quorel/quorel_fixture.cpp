/*
 * Builds the whole program for a test and drives it by hand: no message loop is entered here, so
 * idle passes and events happen when a helper asks for them. StartProgram sets the globals Quorel
 * and CApplication before initialising the application, then fills the main and panel pointers the
 * helpers use unchecked. EndProgram clears them, so a test can start the program again under the
 * same script and recorder.
 */
#include "quorel_fixture.h"

#include "general/cerror.h"
#include "cinfopanel.h"
#include "general/clist.h"
#include "cmainwin.h"
#include "cquorel.h"
#include "jobs/cworkitem.h"
#include "jobs/cworkrecord.h"
#include "resources.h"
#include "platform/windowops.h"
#include "platform/window.h"
#include "seams/msgboxrecorder.h"

#include <cstdlib>
#include <filesystem>

namespace quorel {

namespace fs = std::filesystem;

void WriteMonoWave(const std::string& path, ulong frames, unsigned seed) {
  WriteBytes(path, WaveFileBytes(1, 8, 11025, SoundSamples(frames, seed)));
}

std::string MakeCompressedFile(const TestFolder& folder, const std::string& stem, ulong frames) {
  const std::string wave = folder / (stem + ".wav");
  WriteMonoWave(wave, frames, 7);
  CWorkItem item(wave.c_str(), JobCompress);
  EXPECT_EQ(ErrorNumber, -1);
  {
    CWorkRecord record(&item);
    // Work returns true at the end of the job; the cap keeps a stuck job from hanging the test.
    for (int i = 0; i < 100000 && !record.Work() && ErrorNumber == -1; ++i) {
    }
    EXPECT_EQ(ErrorNumber, -1);
    EXPECT_EQ(record.PercentDone, 255.0f);
  }
  fs::remove(wave);
  return folder / (stem + ".csf");
}

void ProgramTest::SetUp() {
  ErrorNumber = -1;
  // The window keeps its settings in a configuration folder of this test's own.
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // Unset and set-but-empty are kept apart, so TearDown restores exactly what was there.
  savedConfigHome = config ? std::optional<std::string>(config) : std::nullopt;
  setenv("XDG_CONFIG_HOME", ConfigFolder().c_str(), 1);
  installedScript = std::make_unique<ScopedMciScript>(script);
  boxes = std::make_unique<TMessageBoxRecorder>();
  RegisterResources();
  StartProgram();
}

void ProgramTest::EndProgram() {
  // TearDown comes here even after a test has ended the program itself.
  if (!app) return;
  if (app->MainWindow) app->MainWindow->ShutDownWindow();
  ProcessPendingEvents();
  main = nullptr;
  panel = nullptr;
  delete app;
  app = nullptr;
}

void ProgramTest::TearDown() {
  EndProgram();
  ProcessPendingEvents();
  // The recorder outlives the program, so boxes shown during shutdown are still recorded.
  boxes.reset();
  installedScript.reset();
  ErrorNumber = -1;
  if (savedConfigHome)
    setenv("XDG_CONFIG_HOME", savedConfigHome->c_str(), 1);
  else
    unsetenv("XDG_CONFIG_HOME");
}

void ProgramTest::StartProgram() {
  app = new CQuorel("QuorelTest", GetModuleInstance(), nullptr, "", SW_SHOWNORMAL);
  Quorel = app;
  CApplication = app;
  app->InitApplication();
  app->InitInstance();
  ASSERT_EQ(app->Status, 0);
  main = app->MainWin();
  ASSERT_NE(main, nullptr);
  panel = main->InfoPanel;
  ProcessPendingEvents();
}

bool ProgramTest::Pass() {
  // Taken before the events run, so work they add shows only in the next pass's result.
  const bool more = app->IdleAction();
  ProcessPendingEvents();
  return more;
}

std::vector<CWorkItem*> ProgramTest::Items() const {
  std::vector<CWorkItem*> items;
  CList* list = app->WorkItems;
  for (void* p = list->FirstItem(); p; p = list->NextItem()) items.push_back(static_cast<CWorkItem*>(p));
  return items;
}

void ProgramTest::Add(const std::string& path, uchar job) { main->AddFile(path.c_str(), job); }

TWindowImage ProgramTest::PanelImage() {
  ProcessPendingEvents();
  UpdateWindow(panel->HWindow);
  TWindowImage image;
  EXPECT_TRUE(GetWindowImage(panel->HWindow, image));
  return image;
}

}  // namespace quorel
