// CList: a doubly linked list of untyped item pointers with one built-in cursor.
// The list owns its nodes, never its items; items are compared by pointer identity.
// Releasing a list releases neither the nodes still in it nor their items: an owner
// empties it with Detach() first.
#pragma once

#include "general/cdef.h"

namespace quorel {

class CListItemRecord {
public:
  CListItemRecord(CListItemRecord* previous, void* item, CListItemRecord* next);

  CListItemRecord* PreviousRecord;
  void* CurrentItem;
  CListItemRecord* NextRecord;
};

class CList {
public:
  CList();

  void* Current();          // the item under the cursor; null when there is none
  void* FirstItem();        // cursor to the first node
  void* LastItem();         // cursor to the last node
  void* NextItem();         // cursor forward; null once past the last node
  void* PreviousItem();     // cursor backward; null once before the first node
  void* FindItem(void* i);  // cursor to the first node holding i; null (cursor empty) if none
  char Add(void* i);        // append; cursor to the new node. 1 on success
  // Requires: the cursor is on an entry. The cursor moves to the entry that followed.
  char Detach();
  // Requires: the cursor is on an entry. That entry holds i in place of its item. 1 on success.
  char Replace(void* i);

  ushort nItems;
  CListItemRecord* FirstRecord;
  CListItemRecord* LastRecord;
  CListItemRecord* CurrentRecord;
};

}  // namespace quorel
