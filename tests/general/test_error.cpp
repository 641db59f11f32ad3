#include "general/cerror.h"

#include "general/clist.h"
#include "general/cmemory.h"
#include "error_recorder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

namespace quorel {

namespace {

ushort RegisteredBlocks() { return AllocatedMemoryList ? AllocatedMemoryList->nItems : 0; }

TEST(SignalError, RecordsOnlyTheLastErrorAndShowsNothing) {
  ErrorRecorder recorder;
  SignalError(0, "warm-up");  // so that a pending originator exists from here on
  const ushort errorsBefore = Errors;
  const ushort blocksBefore = RegisteredBlocks();

  SignalError(1, "A");
  SignalError(4, "B");
  EXPECT_EQ(ErrorNumber, 4);
  EXPECT_STREQ(ErrorOriginator, "B");
  EXPECT_EQ(Errors, errorsBefore + 2);
  // One originator copy is held at a time: the older ones were released.
  EXPECT_EQ(RegisteredBlocks(), blocksBefore);
  EXPECT_TRUE(recorder.events.empty());

  // The pending originator may be handed back in.
  SignalError(2, ErrorOriginator);
  EXPECT_STREQ(ErrorOriginator, "B");
  EXPECT_EQ(ErrorNumber, 2);
  // Code 0 is a code like any other: it stays pending.
  SignalError(0, "C");
  EXPECT_EQ(ErrorNumber, 0);
  ErrorNumber = -1;
}

TEST(SignalError, TheOriginatorIsACopy) {
  ErrorRecorder recorder;
  std::string text = "Cfile::Rewind";
  SignalError(1, text.c_str());
  text[0] = 'X';
  EXPECT_STREQ(ErrorOriginator, "Cfile::Rewind");
  EXPECT_NE(ErrorOriginator, text.c_str());
  ErrorNumber = -1;
}

struct WarningCase {
  uchar code;
  std::vector<ShownEvent> shown;
};

void PrintTo(const WarningCase& c, std::ostream* out) { *out << "code " << int(c.code); }

class Warning : public ::testing::TestWithParam<WarningCase> {};

TEST_P(Warning, ShowsTheCodesTextAndTheOriginator) {
  ErrorRecorder recorder;
  SignalError(3, "pending");
  // The errno of the failure is shown, even if showing the first box changes it.
  errno = ENOENT;
  recorder.insideBox = [] { errno = 0; };
  warning(GetParam().code, "Cfile::Rewind");
  EXPECT_EQ(recorder.events, GetParam().shown);
  EXPECT_EQ(ErrorNumber, 3);  // warning neither records nor clears
  ErrorNumber = -1;
}

INSTANTIATE_TEST_SUITE_P(
    ErrorCodes, Warning,
    ::testing::Values(WarningCase{0, {Box("Memory error\nOccured in: Cfile::Rewind")}},
                      WarningCase{1,
                                  {Box("File I/O error\nOccured in: Cfile::Rewind"),
                                   Box("errno = " + std::to_string(ENOENT))}},
                      WarningCase{2, {Box("Unexpected result!\nOccured in: Cfile::Rewind")}},
                      WarningCase{3, {Box("Invalid function call!\nOccured in: Cfile::Rewind")}},
                      WarningCase{4, {Box("Invalid parameter\nOccured in: Cfile::Rewind")}},
                      WarningCase{5, {Box("Array larger than one segment\nOccured in: Cfile::Rewind")}}));

TEST(Warning, TheTextHoldsAnOriginatorOfAnyLength) {
  ErrorRecorder recorder;
  const std::string originator =
      "Cfile::Get reading 8 bytes\nfrom /" + std::string(10000, 'n') + " position 5";
  warning(4, originator.c_str());
  ASSERT_EQ(recorder.events.size(), 1u);
  EXPECT_EQ(recorder.events[0].text, "Invalid parameter\nOccured in: " + originator);
}

TEST(Warning, TheErrnoBoxHoldsAnyNumber) {
  ErrorRecorder recorder;
  errno = -2147483647 - 1;  // the longest number an int can hold
  warning(1, "x");
  ASSERT_EQ(recorder.events.size(), 2u);
  EXPECT_EQ(recorder.events[1], Box("errno = -2147483648"));
}

TEST(Error, ShowsThenClosesTheMainWindowThenReturns) {
  ErrorRecorder recorder;
  const ushort blocksBefore = RegisteredBlocks();
  error(0, "GetMemory");
  EXPECT_EQ(recorder.events,
            (std::vector<ShownEvent>{Box("Memory error\nOccured in: GetMemory"), CloseRequest()}));
  recorder.events.clear();
  errno = EACCES;
  error(1, "CCompressedSound::Play");
  EXPECT_EQ(recorder.events,
            (std::vector<ShownEvent>{Box("File I/O error\nOccured in: CCompressedSound::Play"),
                                     Box("errno = " + std::to_string(EACCES)), CloseRequest()}));
  EXPECT_EQ(ErrorNumber, -1);
  EXPECT_EQ(RegisteredBlocks(), blocksBefore);  // the texts' blocks were released
}

// The caller goes on after the boxes: error() neither ends the process nor jumps away (an
// exit with status 0 here would otherwise pass for a passing test).
TEST(Error, ReturnsToItsCaller) {
  EXPECT_EXIT(
      {
        ErrorRecorder recorder;
        error(0, "GetMemory");
        errno = EIO;
        error(1, "Cfile::Rewind");
        std::_Exit(recorder.events.size() == 5 ? 42 : 43);
      },
      ::testing::ExitedWithCode(42), "");
}

TEST(DefaultHooks, WriteTheBoxesToStandardErrorAndCloseNothing) {
  SetErrorHooks(DefaultErrorHooks());
  testing::internal::CaptureStderr();
  errno = EIO;
  error(1, "Cfile::Rewind");
  const std::string written = testing::internal::GetCapturedStderr();
  EXPECT_EQ(written, "Error!: File I/O error\nOccured in: Cfile::Rewind\nError!: errno = " +
                         std::to_string(EIO) + "\n");
}

}  // namespace

}  // namespace quorel
