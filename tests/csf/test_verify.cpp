// -V: the new compressed file is decoded and compared with the input before it takes the
// output's name; a mismatch (forced through the verify step's test hook) removes it.
#include "csf_fixture.h"

#include <filesystem>

namespace quorel {

namespace fs = std::filesystem;

namespace {
using Names = std::vector<std::string>;
const char MismatchHook[] = "CSF_TEST_VERIFY_MISMATCH=1";

TEST_F(CsfTest, VerifiedCompressionSaysSoAndDecodesToTheInput) {
  const Bytes samples = TestSamples(7777);
  WriteWave(Path("a.wav"), samples);
  RunResult result = Run({"-V", "a.wav"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  ASSERT_GT(result.out.size(), 11u);
  EXPECT_EQ(result.out.rfind("a.wav -> a.csf: 7821 -> ", 0), 0u) << result.out;
  EXPECT_EQ(result.out.substr(result.out.size() - 11), ", verified\n") << result.out;
  EXPECT_EQ(WorkFiles(), (Names{"a.csf", "a.wav"}));

  // -V leaves a decompression as it is.
  fs::remove(Path("a.wav"));
  RunResult back = Run({"--verify", "a.csf"});
  EXPECT_EQ(back.status, 0) << back.err;
  EXPECT_EQ(back.out.find("verified"), std::string::npos);
  EXPECT_EQ(SoxSamples(Path("a.wav")), samples);
}

TEST_F(CsfTest, AMismatchRemovesTheNewFileAndKeepsTheOldOne) {
  const Bytes samples = TestSamples(6000);
  WriteWave(Path("a.wav"), samples);

  RunResult result = Run({"-V", "a.wav"}, {MismatchHook});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "csf: a.wav: verify failed: sample 0 decodes to " + std::to_string(samples[0] ^ 1) +
                            " instead of " + std::to_string(samples[0]) + "; the output was removed\n");
  EXPECT_EQ(WorkFiles(), Names{"a.wav"});

  // Replacing an existing output: the old file stays until the new one has been checked.
  const Bytes old = {'o', 'l', 'd'};
  WriteBytes(Path("a.csf"), old);
  EXPECT_EQ(Run({"-f", "-V", "a.wav"}, {MismatchHook}).status, 1);
  EXPECT_EQ(ReadBytes(Path("a.csf")), old);
  EXPECT_EQ(WorkFiles(), (Names{"a.csf", "a.wav"}));

  // The hook is read by the verify step only: without -V it changes nothing.
  RunResult unverified = Run({"-f", "a.wav"}, {MismatchHook});
  EXPECT_EQ(unverified.status, 0);
  fs::remove(Path("a.wav"));
  EXPECT_EQ(Run({"a.csf"}).status, 0);
  EXPECT_EQ(SoxSamples(Path("a.wav")), samples);
}
}  // namespace

}  // namespace quorel
