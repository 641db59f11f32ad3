// Runs in a process of its own: what holds before anything was allocated or recorded.
#include "general/cerror.h"
#include "general/clist.h"
#include "general/cmemory.h"
#include "error_recorder.h"

#include <gtest/gtest.h>

namespace quorel {

namespace {

TEST(StartUp, NothingRecordedAndFreeingBeforeAnyBlockIsReported) {
  EXPECT_EQ(ErrorNumber, -1);
  EXPECT_EQ(ErrorOriginator, nullptr);
  EXPECT_EQ(Errors, 0);
  ASSERT_EQ(AllocatedMemoryList, nullptr);

  ErrorRecorder recorder;
  int notABlock = 0;
  FreeMemory(&notABlock);
  EXPECT_EQ(
      recorder.events,
      (std::vector<ShownEvent>{
          Box("Unexpected result!\nOccured in: FreeMemory\nAllocated memory list empty!"), CloseRequest()}));
  // The report made the register (for its own text) and left nothing in it.
  ASSERT_NE(AllocatedMemoryList, nullptr);
  EXPECT_EQ(AllocatedMemoryList->nItems, 0);
  EXPECT_EQ(ErrorNumber, -1);
}

}  // namespace

}  // namespace quorel
