// The reason beside the pending error: which recording wins, and that a reason never
// outlives its error nor crosses to another thread.
#include "general/cerror.h"
#include "general/creason.h"
#include "general/file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <thread>
#include <unistd.h>

namespace quorel {

namespace {

struct Clear {
  Clear() { ErrorNumber = -1; }
  ~Clear() { ErrorNumber = -1; }
};

TEST(FailureReason, TheFirstCauseStaysAndALayersReadingReplacesAllButTheSystemsRefusal) {
  Clear clear;
  SignalError(1, "read");
  RecordFailure(Reason(FailureCause::CutShort));
  SignalError(1, "again");
  RecordFailure(Reason(FailureCause::CutShort, FailurePart::Data));  // a consequence
  EXPECT_EQ(PendingFailure().cause, FailureCause::CutShort);
  EXPECT_EQ(PendingFailure().part, FailurePart::None);
  ReplaceFailure(Reason(FailureCause::NotCompressedSound, FailurePart::NoSignature));
  EXPECT_EQ(PendingFailure().cause, FailureCause::NotCompressedSound);

  ErrorNumber = -1;
  SignalError(1, "open");
  RecordFailure(SystemReason(FailureCause::CannotRead, EIO));
  ReplaceFailure(Reason(FailureCause::NotWave, FailurePart::NoSignature));
  EXPECT_EQ(PendingFailure().cause, FailureCause::CannotRead);
  EXPECT_EQ(PendingFailure().err, EIO);
}

TEST(FailureReason, ANewErrorAfterAClearStartsWithoutTheOldReason) {
  Clear clear;
  SignalError(4, "first");
  RecordFailure(Reason(FailureCause::TooQuiet));
  ErrorNumber = -1;  // cleared as every caller does, without a word to the reason
  EXPECT_EQ(PendingFailure().cause, FailureCause::None);

  SignalError(2, "second");
  EXPECT_EQ(PendingFailure().cause, FailureCause::None);
  RecordFailure(Reason(FailureCause::CoderFailed));
  EXPECT_EQ(PendingFailure().cause, FailureCause::CoderFailed);

  // Recording with no error pending records nothing.
  ErrorNumber = -1;
  RecordFailure(Reason(FailureCause::Exists));
  SignalError(2, "third");
  EXPECT_EQ(PendingFailure().cause, FailureCause::None);
}

TEST(FailureReason, EachThreadHasItsOwn) {
  Clear clear;
  SignalError(1, "here");
  RecordFailure(SystemReason(FailureCause::CannotWrite, ENOSPC));
  FailureCause seenThere = FailureCause::Exists;
  std::thread([&] {
    // The pending error itself may be shared between threads; its reason is not.
    seenThere = PendingFailure().cause;
    RecordFailure(Reason(FailureCause::TooNoisy));
  }).join();
  EXPECT_EQ(seenThere, FailureCause::None);
  EXPECT_EQ(PendingFailure().cause, FailureCause::CannotWrite);
}

// The file layer records the system's errno, not what later calls left in errno.
TEST(FailureReason, TheFileLayerSaysWhichCallFailedAndWhy) {
  Clear clear;
  {
    Cfile missing("/nonexistent-folder/file");
    EXPECT_EQ(PendingFailure().cause, FailureCause::CannotOpen);
    EXPECT_EQ(PendingFailure().err, ENOENT);
  }
  ErrorNumber = -1;
  {
    Cfile output("/nonexistent-folder/file", Cfile::Replace);
    EXPECT_EQ(PendingFailure().cause, FailureCause::CannotWrite);
    EXPECT_EQ(PendingFailure().err, ENOENT);
  }
  ErrorNumber = -1;
  char emptyName[] = "/tmp/quorel-reason-XXXXXX";
  const int fd = ::mkstemp(emptyName);
  ASSERT_NE(fd, -1);
  ::close(fd);
  {
    Cfile empty(emptyName);
    char buffer[4];
    empty.Get(buffer, sizeof buffer);
    EXPECT_EQ(PendingFailure().cause, FailureCause::CutShort);
    EXPECT_EQ(PendingFailure().err, 0);
  }
  ::unlink(emptyName);
  ErrorNumber = -1;
  // An input that is no regular file is refused at its open, with what it is instead.
  {
    Cfile device("/dev/null");
    EXPECT_EQ(PendingFailure().cause, FailureCause::NotRegularFile);
    EXPECT_EQ(PendingFailure().part, FailurePart::Device);
  }
  ErrorNumber = -1;
  {
    Cfile folder("/tmp");
    EXPECT_EQ(PendingFailure().cause, FailureCause::CannotOpen);
    EXPECT_EQ(PendingFailure().err, EISDIR);
  }
}
}  // namespace

}  // namespace quorel
