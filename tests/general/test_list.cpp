#include "general/clist.h"

#include "general/cerror.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace quorel {

namespace {

int Items[6];  // distinct addresses to put in lists

std::vector<void*> Forward(const CList& l) {
  std::vector<void*> out;
  for (CListItemRecord* r = l.FirstRecord; r; r = r->NextRecord) out.push_back(r->CurrentItem);
  return out;
}

// Checks that both directions of the links agree and match nItems.
void ExpectConsistent(const CList& l) {
  std::vector<void*> backward;
  for (CListItemRecord* r = l.LastRecord; r; r = r->PreviousRecord)
    backward.insert(backward.begin(), r->CurrentItem);
  EXPECT_EQ(Forward(l), backward);
  EXPECT_EQ(Forward(l).size(), l.nItems);
  if (l.FirstRecord) {
    EXPECT_EQ(l.FirstRecord->PreviousRecord, nullptr);
    EXPECT_EQ(l.LastRecord->NextRecord, nullptr);
  } else {
    EXPECT_EQ(l.LastRecord, nullptr);
  }
}

CList Filled(int n) {
  CList l;
  for (int i = 0; i < n; ++i) EXPECT_EQ(l.Add(&Items[i]), 1);
  return l;
}

void Empty(CList& l) {
  for (l.FirstItem(); l.Current();) l.Detach();
}

TEST(CList, EmptyListHasNoEntriesAndRefusesDetach) {
  ErrorNumber = -1;
  const ushort errorsBefore = Errors;
  CList l;
  EXPECT_EQ(l.FirstItem(), nullptr);
  EXPECT_EQ(l.LastItem(), nullptr);
  EXPECT_EQ(l.Current(), nullptr);
  EXPECT_EQ(l.NextItem(), nullptr);
  EXPECT_EQ(l.PreviousItem(), nullptr);
  EXPECT_EQ(l.Detach(), 0);
  EXPECT_EQ(ErrorNumber, 3);
  EXPECT_STREQ(ErrorOriginator, "CList::Detach()");
  EXPECT_EQ(Errors, errorsBefore + 1);
  EXPECT_EQ(l.nItems, 0);
  ExpectConsistent(l);
  ErrorNumber = -1;
}

TEST(CList, AddAppendsAndPutsTheCursorOnTheNewEntry) {
  CList l;
  for (int i = 0; i < 4; ++i) {
    l.FirstItem();  // wherever the cursor was, Add appends at the end
    ASSERT_EQ(l.Add(&Items[i]), 1);
    EXPECT_EQ(l.Current(), &Items[i]);
    EXPECT_EQ(l.NextItem(), nullptr);
    EXPECT_EQ(l.LastItem(), &Items[i]);
    EXPECT_EQ(l.nItems, i + 1);
  }
  EXPECT_EQ(Forward(l), (std::vector<void*>{&Items[0], &Items[1], &Items[2], &Items[3]}));
  ExpectConsistent(l);
  // Walking off either end empties the cursor, and it stays empty.
  EXPECT_EQ(l.FirstItem(), &Items[0]);
  EXPECT_EQ(l.PreviousItem(), nullptr);
  EXPECT_EQ(l.NextItem(), nullptr);
  EXPECT_EQ(l.PreviousItem(), nullptr);
  Empty(l);
}

struct DetachCase {
  int size;
  int at;                      // index of the entry detached
  std::vector<int> remaining;  // indices left, in order
  int cursorAfter;             // index under the cursor after Detach; -1 for none
  int previousOfCursor;        // PreviousItem() from there; -1 for null
};

void PrintTo(const DetachCase& c, std::ostream* out) { *out << "entry " << c.at << " of " << c.size; }

class CListDetach : public ::testing::TestWithParam<DetachCase> {};

TEST_P(CListDetach, RemovesTheEntryAndMovesTheCursorToTheFollowingOne) {
  const DetachCase& c = GetParam();
  CList l = Filled(c.size);
  l.FindItem(&Items[c.at]);
  ErrorNumber = -1;
  ASSERT_EQ(l.Detach(), 1);
  EXPECT_EQ(ErrorNumber, -1);
  std::vector<void*> expected;
  for (int i : c.remaining) expected.push_back(&Items[i]);
  EXPECT_EQ(Forward(l), expected);
  ExpectConsistent(l);
  EXPECT_EQ(l.Current(), c.cursorAfter < 0 ? nullptr : &Items[c.cursorAfter]);
  EXPECT_EQ(l.PreviousItem(), c.previousOfCursor < 0 ? nullptr : &Items[c.previousOfCursor]);
  Empty(l);
}

INSTANTIATE_TEST_SUITE_P(Positions, CListDetach,
                         ::testing::Values(DetachCase{1, 0, {}, -1, -1},    // only entry: everything null
                                           DetachCase{3, 1, {0, 2}, 2, 0},  // middle: cursor on the third
                                           DetachCase{3, 0, {1, 2}, 1, -1},
                                           DetachCase{3, 2, {0, 1}, -1, -1}));  // last: cursor empty

TEST(CList, DetachingTheOnlyEntryEmptiesTheList) {
  CList l = Filled(1);
  l.FirstItem();
  ASSERT_EQ(l.Detach(), 1);
  EXPECT_EQ(l.FirstRecord, nullptr);
  EXPECT_EQ(l.LastRecord, nullptr);
  EXPECT_EQ(l.CurrentRecord, nullptr);
  EXPECT_EQ(l.nItems, 0);
  // The owner of the work list steps once more after removing its last entry.
  EXPECT_EQ(l.NextItem(), nullptr);
  // And the list takes entries again.
  ASSERT_EQ(l.Add(&Items[5]), 1);
  EXPECT_EQ(Forward(l), std::vector<void*>{&Items[5]});
  ExpectConsistent(l);
  Empty(l);
}

TEST(CList, RemovingWhileWalkingContinuesWithCurrent) {
  CList l = Filled(6);
  // Remove the entries at even indices, the way the main window removes selected rows.
  int index = 0;
  for (l.FirstItem(); l.Current(); ++index) {
    if (index % 2 == 0)
      ASSERT_EQ(l.Detach(), 1);
    else
      l.NextItem();
  }
  EXPECT_EQ(Forward(l), (std::vector<void*>{&Items[1], &Items[3], &Items[5]}));
  ExpectConsistent(l);
  Empty(l);
  EXPECT_EQ(l.nItems, 0);
  ExpectConsistent(l);
}

TEST(CList, FindItemStopsAtTheFirstNodeHoldingThePointer) {
  CList l = Filled(3);
  ASSERT_EQ(l.Add(&Items[1]), 1);  // the same item twice: 0 1 2 1
  EXPECT_EQ(l.FindItem(&Items[2]), &Items[2]);
  EXPECT_EQ(l.Current(), &Items[2]);
  EXPECT_EQ(l.FindItem(&Items[1]), &Items[1]);
  EXPECT_EQ(l.CurrentRecord, l.FirstRecord->NextRecord);  // the first of the two
  EXPECT_EQ(l.FindItem(&Items[5]), nullptr);
  EXPECT_EQ(l.Current(), nullptr);
  Empty(l);
}

// nItems counts in 16 bits: the 65535th entry is the last one taken.
TEST(CList, AFullListRefusesTheNextEntryAndStaysAsItWas) {
  ErrorNumber = -1;
  CList l;
  for (int i = 0; i < 65535; ++i) ASSERT_EQ(l.Add(&Items[i % 6]), 1) << i;
  EXPECT_EQ(l.nItems, 65535);
  CListItemRecord* const last = l.LastRecord;
  ASSERT_EQ(l.Add(&Items[0]), 0) << "the count would wrap";
  EXPECT_EQ(ErrorNumber, 0);
  EXPECT_STREQ(ErrorOriginator, "CList::Add()");
  EXPECT_EQ(l.nItems, 65535);
  EXPECT_EQ(l.LastRecord, last);
  EXPECT_EQ(last->NextRecord, nullptr);
  ErrorNumber = -1;
  Empty(l);
  EXPECT_EQ(l.nItems, 0);
}

}  // namespace

}  // namespace quorel
