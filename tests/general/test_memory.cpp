#include "general/cmemory.h"

#include "general/cerror.h"
#include "general/clist.h"
#include "error_recorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

namespace quorel {

namespace {

ushort RegisteredBlocks() { return AllocatedMemoryList ? AllocatedMemoryList->nItems : 0; }

TEST(GetMemory, ZeroBytesGiveNullAndRegisterNothing) {
  CList* const registerBefore = AllocatedMemoryList;
  const ushort blocksBefore = RegisteredBlocks();
  EXPECT_EQ(GetMemory(0), nullptr);
  EXPECT_EQ(AllocatedMemoryList, registerBefore);
  EXPECT_EQ(RegisteredBlocks(), blocksBefore);
}

TEST(GetMemory, GivesZeroFilledRegisteredBlocks) {
  ErrorRecorder recorder;
  const ushort blocksBefore = RegisteredBlocks();
  for (ulong size : {1u, 10u, 4096u, 1u << 20}) {
    auto* block = static_cast<unsigned char*>(GetMemory(size));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(RegisteredBlocks(), blocksBefore + 1);
    EXPECT_TRUE(std::all_of(block, block + size, [](unsigned char b) { return b == 0; })) << size;
    std::fill(block, block + size, 0xAB);  // the whole block is usable
    FreeMemory(block);
    EXPECT_EQ(RegisteredBlocks(), blocksBefore);
  }
  EXPECT_TRUE(recorder.events.empty());
}

// Blocks released in any order are found and released, whatever their place in the register.
class FreeMemoryOrder : public ::testing::TestWithParam<std::vector<int>> {};

TEST_P(FreeMemoryOrder, FindsEveryBlock) {
  ErrorRecorder recorder;
  const ushort blocksBefore = RegisteredBlocks();
  std::vector<void*> blocks;
  for (int i = 0; i < 5; ++i) blocks.push_back(GetMemory(16 + i));
  for (int i : GetParam()) FreeMemory(blocks[i]);
  EXPECT_EQ(RegisteredBlocks(), blocksBefore);
  EXPECT_TRUE(recorder.events.empty());
  EXPECT_EQ(ErrorNumber, -1);
}

INSTANTIATE_TEST_SUITE_P(Orders, FreeMemoryOrder,
                         ::testing::Values(std::vector<int>{4, 3, 2, 1, 0}, std::vector<int>{0, 1, 2, 3, 4},
                                           std::vector<int>{2, 0, 4, 1, 3}));

TEST(FreeMemory, NullDoesNothing) {
  ErrorRecorder recorder;
  const ushort blocksBefore = RegisteredBlocks();
  FreeMemory(nullptr);
  EXPECT_EQ(RegisteredBlocks(), blocksBefore);
  EXPECT_TRUE(recorder.events.empty());
}

TEST(FreeMemory, AnUnregisteredPointerIsReportedAndNoBlockIsLost) {
  ErrorRecorder recorder;
  char* kept = static_cast<char*>(GetMemory(8));
  char* other = static_cast<char*>(GetMemory(8));
  const ushort blocksBefore = RegisteredBlocks();
  int local = 0;
  for (void* stranger : {static_cast<void*>(&local), static_cast<void*>(kept + 1)}) {
    recorder.events.clear();
    FreeMemory(stranger);
    EXPECT_EQ(recorder.events, (std::vector<ShownEvent>{
                                   Box("Invalid parameter\nOccured in: FreeMemory\nMemory object not found!"),
                                   CloseRequest()}));
    EXPECT_EQ(RegisteredBlocks(), blocksBefore);
  }
  // Both blocks are still registered and are released normally.
  recorder.events.clear();
  FreeMemory(kept);
  FreeMemory(other);
  EXPECT_EQ(RegisteredBlocks(), blocksBefore - 2);
  EXPECT_TRUE(recorder.events.empty());
}

TEST(GetMemory, AFailedBlockIsReportedThroughErrorAndGivesNull) {
  ErrorRecorder recorder;
  FailNextAllocations(1);
  EXPECT_EQ(GetMemory(10), nullptr);
  EXPECT_EQ(recorder.events,
            (std::vector<ShownEvent>{Box("Memory error\nOccured in: GlobalMemObject::GlobalMemObject"),
                                     CloseRequest()}));
  // error() does not record a pending error; the caller goes on, and so does the allocator.
  EXPECT_EQ(ErrorNumber, -1);
  void* next = GetMemory(10);
  EXPECT_NE(next, nullptr);
  FreeMemory(next);
}

TEST(GetMemory, LastingMemoryFailureDoesNotRecurse) {
  ErrorRecorder recorder;
  // Every block fails, also the ones the report itself asks for.
  FailNextAllocations(1000);
  EXPECT_EQ(GetMemory(10), nullptr);
  FailNextAllocations(0);
  // The report's own failure is shown once, then the original one; each closes the window.
  const ShownEvent memoryBox = Box("Memory error\nOccured in: GlobalMemObject::GlobalMemObject");
  EXPECT_EQ(recorder.events, (std::vector<ShownEvent>{memoryBox, CloseRequest(), memoryBox, CloseRequest()}));
}

// A full register refuses a block: the block is freed, the call gives null after one report
// (not a recursion of reports about blocks it never registered), and the register works
// again once there is room.
TEST(GetMemory, AFullRegisterGivesNullAfterOneReport) {
  ErrorRecorder recorder;
  std::vector<void*> blocks;
  for (;;) {
    void* block = GetMemory(1);
    if (!block) break;
    blocks.push_back(block);
    ASSERT_LT(blocks.size(), 70000u) << "the register never filled";
  }
  const ushort full = RegisteredBlocks();
  EXPECT_EQ(full, 65535);
  EXPECT_EQ(recorder.events,
            (std::vector<ShownEvent>{Box("Unexpected result!\nOccured in: GetMemory"), CloseRequest()}));
  recorder.events.clear();
  EXPECT_EQ(GetMemory(10), nullptr);
  EXPECT_EQ(CopyString("text"), nullptr);
  EXPECT_EQ(RegisteredBlocks(), full);
  EXPECT_EQ(recorder.events.size(), 4u) << "one report and one close request each";
  for (auto block = blocks.rbegin(); block != blocks.rend(); ++block) FreeMemory(*block);  // newest first
  ErrorNumber = -1;
  void* next = GetMemory(10);
  EXPECT_NE(next, nullptr);
  FreeMemory(next);
}

TEST(CopyString, CopiesIntoATrackedBlock) {
  ErrorRecorder recorder;
  for (const std::string& s : {std::string(), std::string("temp.wav"), std::string(70000, 'x')}) {
    const ushort blocksBefore = RegisteredBlocks();
    char* copy = CopyString(s.c_str());
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, s.c_str());
    EXPECT_EQ(std::string(copy), s);
    EXPECT_EQ(RegisteredBlocks(), blocksBefore + 1);
    FreeMemory(copy);
  }
  EXPECT_TRUE(recorder.events.empty());
}

struct CompareCase {
  const char* s1;
  const char* s2;
  short exact;    // CompareString
  short anyCase;  // CompareStringI
};

void PrintTo(const CompareCase& c, std::ostream* out) {
  *out << ::testing::PrintToString(std::string(c.s1)) << " vs "
       << ::testing::PrintToString(std::string(c.s2));
}

class StringCompare : public ::testing::TestWithParam<CompareCase> {};

TEST_P(StringCompare, IsAnEqualityTest) {
  const CompareCase& c = GetParam();
  EXPECT_EQ(CompareString(c.s1, c.s2), c.exact);
  EXPECT_EQ(CompareStringI(c.s1, c.s2), c.anyCase);
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, StringCompare,
    ::testing::Values(CompareCase{"abc", "abd", 1, 1}, CompareCase{"abd", "abc", 1, 1},  // not an order
                      CompareCase{"ab", "abc", -1, -1}, CompareCase{"abc", "ab", 1, 1},
                      CompareCase{"", "", 0, 0}, CompareCase{"abc", "abc", 0, 0},
                      CompareCase{"TEMP.WAV", "temp.wav", 1, 0}, CompareCase{"A", "a", 1, 0},
                      CompareCase{"z", "Z", 1, 0},                // both ends of the letters
                      CompareCase{"temp.wav", "temp_wav", 1, 1},  // only letters fold
                      CompareCase{"Xbc", "abc", 1, 1},            // differing in the first byte
                      CompareCase{"[", "{", 1, 1},                // case-like pairs that are not letters
                      CompareCase{"@", "`", 1, 1},
                      CompareCase{"\xC4", "\xE4", 1, 1}));  // bytes beyond ASCII never fold

}  // namespace

}  // namespace quorel
