#include "quorel_fixture.h"

#include "cerror.h"
#include "cinfopanel.h"
#include "clist.h"
#include "cmainwin.h"
#include "cquorel.h"
#include "cworkitem.h"
#include "cworkrecord.h"
#include "resources.h"
#include "user.h"
#include "window.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

namespace fs = std::filesystem;

TestFolder::TestFolder() {
  std::string pattern = (fs::temp_directory_path() / "quorel-app-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) ADD_FAILURE() << "mkdtemp failed";
  path = pattern;
}

TestFolder::~TestFolder() {
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

std::vector<std::string> TestFolder::Entries() const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(path)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<byte> SoundSamples(ulong frames, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> noise(-12, 12);
  std::vector<byte> samples(frames);
  for (ulong i = 0; i < frames; ++i)
    samples[i] = byte(std::clamp(128 + int(70 * std::sin(double(i) * 0.031)) + noise(random), 0, 255));
  return samples;
}

namespace {
void Put16(std::vector<byte>& out, unsigned v) {
  out.push_back(byte(v));
  out.push_back(byte(v >> 8));
}
void Put32(std::vector<byte>& out, ulong v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}
void PutTag(std::vector<byte>& out, const char* tag) { out.insert(out.end(), tag, tag + 4); }
}  // namespace

std::vector<byte> WaveFileBytes(ushort channels, ushort bits, ulong rate, const std::vector<byte>& data) {
  const unsigned frameBytes = unsigned((bits + 7) / 8) * channels;
  std::vector<byte> out;
  PutTag(out, "RIFF");
  Put32(out, ulong(36 + data.size()));
  PutTag(out, "WAVE");
  PutTag(out, "fmt ");
  Put32(out, 16);
  Put16(out, 1);
  Put16(out, channels);
  Put32(out, rate);
  Put32(out, rate * frameBytes);
  Put16(out, frameBytes);
  Put16(out, bits);
  PutTag(out, "data");
  Put32(out, ulong(data.size()));
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

void WriteBytes(const std::string& path, const std::vector<byte>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  ASSERT_TRUE(out.good()) << path;
}

std::vector<byte> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<byte>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool FileExists(const std::string& path) { return fs::exists(fs::symlink_status(path)); }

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
  installedScript = std::make_unique<ScopedMciScript>(script);
  boxes = std::make_unique<TMessageBoxRecorder>();
  RegisterResources();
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

void ProgramTest::EndProgram() {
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
  boxes.reset();
  installedScript.reset();
  ErrorNumber = -1;
}

bool ProgramTest::Pass() {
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
