// -j: files in separate processes, with the messages and the status of a sequential run;
// and interrupts, which leave no partial output, no temporary file and no scratch folder.
#include "csf_fixture.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

namespace quorel {

namespace fs = std::filesystem;

namespace {
using Names = std::vector<std::string>;
using namespace std::chrono_literals;

// Long enough that an interrupt lands in the middle of the job: the interrupted runs code
// on one thread each (-T 1), so that the output pass lasts long after its temporary file
// shows, however fast the coding gets.
constexpr size_t LongSamples = 20'000'000;
constexpr auto PollInterval = 1ms;
constexpr auto GiveUpAfter = 60s;

bool IsPartial(const std::string& name) {
  return name.size() > 5 && name.compare(name.size() - 5, 5, ".part") == 0;
}

// Waits until `folder` holds a file for which `wanted` is true; false if it never does.
template <typename Wanted>
bool WaitForFile(const std::string& folder, Wanted wanted) {
  const auto deadline = std::chrono::steady_clock::now() + GiveUpAfter;
  while (std::chrono::steady_clock::now() < deadline) {
    for (const auto& entry :
         fs::recursive_directory_iterator(folder, fs::directory_options::skip_permission_denied))
      if (wanted(entry.path().filename().string())) return true;
    std::this_thread::sleep_for(PollInterval);
  }
  return false;
}

std::map<std::string, Bytes> Contents(const std::string& folder) {
  std::map<std::string, Bytes> contents;
  for (const auto& entry : fs::directory_iterator(folder))
    contents[entry.path().filename().string()] = ReadBytes(entry.path());
  return contents;
}

TEST_F(CsfTest, ParallelRunPrintsWhatASequentialRunPrints) {
  // Sizes differ, so that the workers finish out of order.
  const std::vector<std::pair<std::string, size_t>> sounds = {
      {"a.wav", 400'000}, {"b.wav", 3'000}, {"c.wav", 150'000}, {"d.wav", 10}, {"e.wav", 60'000}};
  for (const auto& [name, count] : sounds) WriteWave(Path(name), TestSamples(count, unsigned(count)));
  WriteWave(Path("loud.wav"), Bytes(4000), 2, 16);
  WriteBytes(Path("text.csf"), Bytes(50, 'x'));
  WriteBytes(Path("e.csf"), {'o', 'l', 'd'});  // exists: e.wav fails without -f
  const std::vector<std::string> files = {"a.wav", "loud.wav", "b.wav", "missing.wav",
                                          "c.wav", "text.csf", "d.wav", "e.wav"};
  const auto inputs = Contents(work);

  RunResult sequential = Run(files);
  const auto sequentialFiles = Contents(work);
  for (const char* made : {"a.csf", "b.csf", "c.csf", "d.csf"}) fs::remove(Path(made));
  ASSERT_EQ(Contents(work), inputs);

  for (const char* jobs : {"2", "3", "8"}) {
    SCOPED_TRACE(jobs);
    std::vector<std::string> args = {"-j", jobs};
    args.insert(args.end(), files.begin(), files.end());
    RunResult parallel = Run(args);
    EXPECT_EQ(parallel.status, 1);
    EXPECT_EQ(parallel.status, sequential.status);
    EXPECT_EQ(parallel.out, sequential.out);
    EXPECT_EQ(parallel.err, sequential.err);
    EXPECT_EQ(Contents(work), sequentialFiles) << "the same outputs, byte for byte";
    EXPECT_EQ(TempFiles(), Names{});
    for (const char* made : {"a.csf", "b.csf", "c.csf", "d.csf"}) fs::remove(Path(made));
  }
  EXPECT_EQ(Lines(sequential.out).size(), 4u) << sequential.out;
  // Four failures, and d.wav's ten samples outgrow their input with the trailer.
  EXPECT_EQ(Lines(sequential.err).size(), 5u) << sequential.err;

  // Tests in parallel, each worker with a scratch folder of its own.
  ASSERT_EQ(Run({"-q", "a.wav", "b.wav", "c.wav", "d.wav"}).status, 0);
  RunResult tested = Run({"-t", "-j", "4", "a.csf", "b.csf", "text.csf", "c.csf", "d.csf"});
  EXPECT_EQ(tested.status, 1);
  EXPECT_EQ(
      tested.out,
      "a.csf: ok (400000 samples, checked)\nb.csf: ok (3000 samples, checked)\nc.csf: ok (150000 samples, "
      "checked)\nd.csf: ok (10 samples, checked)\n");
  EXPECT_EQ(tested.err, "csf: text.csf: not a compressed sound file (no \"csf\" signature)\n");
  EXPECT_EQ(TempFiles(), Names{});
  RunResult allGood = Run({"-t", "-j", "2", "a.csf", "b.csf"});
  EXPECT_EQ(allGood.status, 0);
}

TEST_F(CsfTest, InterruptDuringACompressionLeavesNothingAndKeepsTheOldOutput) {
  WriteLongWave(Path("long.wav"), LongSamples);
  const Bytes old = {'o', 'l', 'd'};
  WriteBytes(Path("long.csf"), old);
  const auto before = Contents(work);

  const pid_t csf = Start({"-f", "-T", "1", "long.wav"});
  // The temporary output exists once the compression pass has begun.
  ASSERT_TRUE(WaitForFile(work, IsPartial));
  ::kill(csf, SIGINT);
  RunResult result = Wait(csf);
  EXPECT_EQ(result.status, 128 + SIGINT);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(Contents(work), before) << "no partial output, and the old output untouched";
  EXPECT_EQ(TempFiles(), Names{});
}

TEST_F(CsfTest, InterruptStopsEveryWorkerAndRemovesTheirOutputs) {
  WriteLongWave(Path("one.wav"), LongSamples);
  WriteLongWave(Path("two.wav"), LongSamples);
  const Names before = WorkFiles();

  const pid_t csf = Start({"-j", "2", "-T", "1", "one.wav", "two.wav"});
  ASSERT_TRUE(WaitForFile(work, IsPartial));
  ::kill(csf, SIGTERM);
  RunResult result = Wait(csf);
  EXPECT_EQ(result.status, 128 + SIGTERM);
  EXPECT_EQ(WorkFiles(), before);
  // The workers were waited for: nothing appears later either.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(WorkFiles(), before);
  EXPECT_EQ(TempFiles(), Names{});
}

// The worker processes of `pid` now.
std::vector<pid_t> Children(pid_t pid) {
  std::vector<pid_t> children;
  std::ifstream list("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  for (pid_t child; list >> child;) children.push_back(child);
  return children;
}

// Gone, or a zombie waiting for whoever took it over.
bool Ended(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const size_t state = line.rfind(')');
  return state == std::string::npos || line.compare(state, 3, ") Z") == 0;
}

TEST_F(CsfTest, WorkersEndWithAKilledParentAndRemoveTheirOutputs) {
  WriteLongWave(Path("one.wav"), LongSamples);
  WriteLongWave(Path("two.wav"), LongSamples);
  const Names before = WorkFiles();

  const pid_t csf = Start({"-j", "2", "-T", "1", "one.wav", "two.wav"});
  ASSERT_TRUE(WaitForFile(work, IsPartial));
  std::vector<pid_t> workers;
  const auto deadline = std::chrono::steady_clock::now() + GiveUpAfter;
  while ((workers = Children(csf)).size() < 2 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(PollInterval);
  ASSERT_EQ(workers.size(), 2u);
  ::kill(csf, SIGKILL);  // no handler runs in the parent
  EXPECT_EQ(Wait(csf).status, 128 + SIGKILL);
  for (const pid_t worker : workers) {
    while (!Ended(worker) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(PollInterval);
    EXPECT_TRUE(Ended(worker)) << "worker " << worker << " still runs";
  }
  EXPECT_EQ(WorkFiles(), before) << "no temporary output, and no output finished after the parent";
  EXPECT_EQ(TempFiles(), Names{});
}

// A worker takes file after file; one killed in the middle of a file fails that file alone,
// and the files still to come go to a worker started in its place.
TEST_F(CsfTest, AKilledWorkerFailsItsFileAndANewWorkerTakesTheRest) {
  WriteLongWave(Path("one.wav"), LongSamples);
  WriteLongWave(Path("two.wav"), LongSamples);
  for (const char* name : {"s1.wav", "s2.wav", "s3.wav"}) WriteWave(Path(name), TestSamples(3000, 5));

  const pid_t csf = Start({"-q", "-T", "1", "-j", "2", "one.wav", "two.wav", "s1.wav", "s2.wav", "s3.wav"});
  std::vector<pid_t> workers;
  const auto deadline = std::chrono::steady_clock::now() + GiveUpAfter;
  while ((workers = Children(csf)).size() < 2 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(PollInterval);
  ASSERT_EQ(workers.size(), 2u);
  ASSERT_TRUE(WaitForFile(work, IsPartial));
  for (const pid_t worker : workers) ::kill(worker, SIGKILL);
  const RunResult result = Wait(csf);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err,
            "csf: one.wav: failed: its worker process ended by signal 9\n"
            "csf: two.wav: failed: its worker process ended by signal 9\n");
  for (const char* made : {"s1.csf", "s2.csf", "s3.csf"}) EXPECT_TRUE(fs::exists(Path(made))) << made;
  EXPECT_FALSE(fs::exists(Path("one.csf")));
  EXPECT_FALSE(fs::exists(Path("two.csf")));
}

// A worker commits its finished outputs as a group, once it has no more files: killed before
// that, the files whose outputs its group held fail with it, keep their inputs (even with
// --delete-input) and leave no output. Here one worker holds a and b while it works on two,
// the other works on one.
TEST_F(CsfTest, AKilledWorkersHeldOutputsFailWithItAndKeepTheirInputs) {
  WriteLongWave(Path("one.wav"), LongSamples);
  WriteLongWave(Path("two.wav"), LongSamples);
  for (const char* name : {"a.wav", "b.wav"}) WriteWave(Path(name), TestSamples(3000, unsigned(name[0])));
  const std::map<std::string, Bytes> inputs = Contents(work);

  const pid_t csf =
      Start({"-q", "-T", "1", "-j", "2", "--delete-input", "a.wav", "one.wav", "b.wav", "two.wav"});
  for (const std::string output : {".one.csf.", ".two.csf."})
    ASSERT_TRUE(WaitForFile(work, [&output](const std::string& name) {
      return IsPartial(name) && name.compare(0, output.size(), output) == 0;
    }));
  for (const pid_t worker : Children(csf)) ::kill(worker, SIGKILL);
  const RunResult result = Wait(csf);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err,
            "csf: a.wav: failed: its worker process ended by signal 9\n"
            "csf: one.wav: failed: its worker process ended by signal 9\n"
            "csf: b.wav: failed: its worker process ended by signal 9\n"
            "csf: two.wav: failed: its worker process ended by signal 9\n");
  // The inputs as they were; nothing else but the killed workers' temporaries.
  std::map<std::string, Bytes> left = Contents(work);
  for (auto file = left.begin(); file != left.end();)
    file = IsPartial(file->first) ? left.erase(file) : ++file;
  EXPECT_EQ(left, inputs);
}

// With room for fewer descriptors than -j asks for workers, csf runs fewer at a time and
// every file succeeds.
// Workers, and the outputs a run of one process holds for its group commit, stay within the
// descriptors the run may open.
TEST_F(CsfTest, ParallelRunFitsTheDescriptorLimit) {
  constexpr int Files = 70;
  for (const auto& [jobs, limit] : {std::pair<const char*, unsigned>{"64", 32}, {"1", 20}, {"1", 12}}) {
    SCOPED_TRACE(std::string("-j ") + jobs + ", " + std::to_string(limit) + " descriptors");
    std::vector<std::string> args = {"-q", "-j", jobs};
    for (int i = 0; i < Files; ++i) {
      args.push_back("f" + std::to_string(i) + ".wav");
      WriteWave(Path(args.back()), TestSamples(2000, unsigned(i)));
    }
    descriptorLimit = limit;
    const RunResult result = Run(args);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(WorkFiles().size(), size_t(2 * Files));
    EXPECT_EQ(TempFiles(), Names{});
    for (const std::string& name : WorkFiles()) fs::remove(Path(name));
  }
}

// With no room for even one worker's socket, the files are worked on one after another in
// csf's own process, and every one succeeds.
TEST_F(CsfTest, ParallelRunWithNoRoomForAWorkerWorksInItsOwnProcess) {
  std::vector<std::string> args = {"-q", "-j", "4"};
  for (int i = 0; i < 3; ++i) {
    args.push_back("f" + std::to_string(i) + ".wav");
    WriteWave(Path(args.back()), TestSamples(2000, unsigned(i)));
  }
  descriptorLimit = 11;  // the standard streams and the parent's reserve: no socket left
  const RunResult result = Run(args);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(WorkFiles().size(), 6u);
  EXPECT_EQ(TempFiles(), Names{});
}

// A writer that was killed leaves its temporary output; the next run for the same output
// removes it, and leaves one that a live writer holds and every file of another name.
TEST_F(CsfTest, AKilledWritersTemporaryOutputGoesWithTheNextRunForItsName) {
  WriteLongWave(Path("long.wav"), LongSamples);
  // On one thread: on all of them the job can end between the partial file and the kill.
  const pid_t killed = Start({"-T", "1", "long.wav"});
  // The output's first name is made and removed once before the file is made for good (with
  // its header at once): a kill in between would leave nothing.
  ASSERT_TRUE(WaitForFile(work, [&](const std::string& name) {
    std::error_code missing;
    return IsPartial(name) && fs::file_size(Path(name), missing) > 0 && !missing;
  }));
  ::kill(killed, SIGKILL);
  EXPECT_EQ(Wait(killed).status, 128 + SIGKILL);
  Names left;
  for (const std::string& name : WorkFiles())
    if (IsPartial(name)) left.push_back(name);
  ASSERT_EQ(left.size(), 1u) << "nothing ran at the kill: " << testing::PrintToString(WorkFiles());

  // A live writer's (this process holds its lock), and names not of the form for long.csf.
  const std::string live = ".long.csf.fedcba9876543210.part";
  WriteBytes(Path(live), {1});
  const int held = ::open(Path(live).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_NE(held, -1);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  const Names others = {".long.csf.0123456789ABCDEF.part", ".long.csf.0123456789abcdef.part.old",
                        ".long.csf.0123456789abcde.part", ".other.csf.0123456789abcdef.part",
                        "long.csf.0123456789abcdef.part"};
  for (const std::string& name : others) WriteBytes(Path(name), {2});
  fs::create_symlink(Path("long.wav"), Path(".long.csf.00000000000000aa.part"));

  WriteWave(Path("long.wav"), TestSamples(3000));
  const RunResult next = Run({"-q", "long.wav"});
  EXPECT_EQ(next.status, 0) << next.err;
  EXPECT_FALSE(fs::exists(Path(left[0]))) << left[0];
  EXPECT_TRUE(fs::exists(Path(live)));
  for (const std::string& name : others) EXPECT_TRUE(fs::exists(Path(name))) << name;
  EXPECT_TRUE(fs::is_symlink(Path(".long.csf.00000000000000aa.part")));
  EXPECT_TRUE(fs::exists(Path("long.csf")));
  ::close(held);
}

// A folder of many outputs, each with a killed writer's leftover: one run clears every one of
// them (whether one process writes them all or several workers share them), and nothing else.
TEST_F(CsfTest, OneRunClearsTheLeftoversOfEveryOutputOfAFolder) {
  constexpr int Files = 60;
  for (const char* jobs : {"1", "4"}) {
    SCOPED_TRACE(std::string("-j ") + jobs);
    Names inputs, kept = {".other.csf.0123456789abcdef.part"};
    for (int i = 0; i < Files; ++i) {
      const std::string name = "s" + std::to_string(i);
      WriteWave(Path(name + ".wav"), TestSamples(500, unsigned(i)));
      WriteBytes(Path("." + name + ".csf.0123456789abcdef.part"), {1});
      inputs.push_back(name + ".wav");
      kept.push_back(name + ".csf");
      kept.push_back(name + ".wav");
    }
    WriteBytes(Path(kept[0]), {2});
    Names args = {"-q", "-j", jobs};
    args.insert(args.end(), inputs.begin(), inputs.end());
    const RunResult run = Run(args);
    EXPECT_EQ(run.status, 0) << run.err;
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(WorkFiles(), kept);
    for (const std::string& name : WorkFiles()) fs::remove(Path(name));
  }
}

TEST_F(CsfTest, InterruptDuringATestRemovesTheScratchFolder) {
  WriteLongWave(Path("long.wav"), LongSamples);
  ASSERT_EQ(Run({"-q", "long.wav"}).status, 0);
  fs::remove(Path("long.wav"));
  const Names before = WorkFiles();

  const pid_t csf = Start({"-t", "long.csf"});
  // The decoded copy is being written in the scratch folder.
  ASSERT_TRUE(WaitForFile(temp, IsPartial));
  ::kill(csf, SIGINT);
  RunResult result = Wait(csf);
  EXPECT_EQ(result.status, 128 + SIGINT);
  EXPECT_EQ(WorkFiles(), before);
  EXPECT_EQ(TempFiles(), Names{});
}
}  // namespace

}  // namespace quorel
