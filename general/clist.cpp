/*
 * Keeps a doubly linked list of item pointers with one cursor, which walking, searching, adding
 * and detaching all move. Replace and Detach act on the record under the cursor, so callers place
 * it first, as FreeMemory does by walking back from LastItem, and nothing else may move it in
 * between. Detach deletes the record but leaves the item to the caller.
 */
#include "general/clist.h"

#include "general/cerror.h"

#include <limits>
#include <new>

namespace quorel {

namespace {
// nItems is 16 bits wide: a list refuses an entry it could not count.
constexpr ushort MaxListItems = std::numeric_limits<ushort>::max();
}  // namespace

CListItemRecord::CListItemRecord(CListItemRecord* previous, void* item, CListItemRecord* next)
    : PreviousRecord(previous), CurrentItem(item), NextRecord(next) {}

CList::CList() : nItems(0), FirstRecord(nullptr), LastRecord(nullptr), CurrentRecord(nullptr) {}

void* CList::Current() { return CurrentRecord ? CurrentRecord->CurrentItem : nullptr; }

void* CList::FirstItem() {
  CurrentRecord = FirstRecord;
  return Current();
}

void* CList::LastItem() {
  CurrentRecord = LastRecord;
  return Current();
}

void* CList::NextItem() {
  if (CurrentRecord) CurrentRecord = CurrentRecord->NextRecord;
  return Current();
}

void* CList::PreviousItem() {
  if (CurrentRecord) CurrentRecord = CurrentRecord->PreviousRecord;
  return Current();
}

// A miss leaves the cursor null, so a Detach right after it fails instead of removing another
// record.
void* CList::FindItem(void* i) {
  for (CurrentRecord = FirstRecord; CurrentRecord; CurrentRecord = CurrentRecord->NextRecord)
    if (CurrentRecord->CurrentItem == i) return i;
  return nullptr;
}

char CList::Add(void* i) {
  LastItem();
  // A full list and a failed allocation end alike: error 0, with the cursor on the old last
  // record.
  CListItemRecord* node =
      nItems < MaxListItems ? new (std::nothrow) CListItemRecord(CurrentRecord, i, nullptr) : nullptr;
  if (!node) {
    SignalError(0, "CList::Add()");
    return 0;
  }
  if (!FirstRecord) FirstRecord = node;
  if (LastRecord) LastRecord->NextRecord = node;
  LastRecord = CurrentRecord = node;
  ++nItems;
  return 1;
}

char CList::Replace(void* i) {
  if (!CurrentRecord) return 0;
  CurrentRecord->CurrentItem = i;
  return 1;
}

char CList::Detach() {
  if (!CurrentRecord || nItems == 0) {
    SignalError(3, "CList::Detach()");
    return 0;
  }
  CListItemRecord* removed = CurrentRecord;
  // The cursor moves on to the next record, so detaching the last one leaves it null even when
  // others remain.
  CurrentRecord = removed->NextRecord;
  if (removed->NextRecord)
    removed->NextRecord->PreviousRecord = removed->PreviousRecord;
  else
    LastRecord = removed->PreviousRecord;
  if (removed->PreviousRecord)
    removed->PreviousRecord->NextRecord = removed->NextRecord;
  else
    FirstRecord = removed->NextRecord;
  --nItems;
  delete removed;
  return 1;
}

}  // namespace quorel
