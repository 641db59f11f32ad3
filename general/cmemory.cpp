#include "general/cmemory.h"

#include "general/cerror.h"
#include "general/clist.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

namespace quorel {

CList* AllocatedMemoryList = nullptr;

namespace {
// One register for every thread: each walk or change of it, and so of its cursor, holds
// this lock. It is recursive because the list reports its own failures through
// SignalError, which copies its text into a tracked block on the same thread. Reports
// that show a message are made after the lock is released.
std::recursive_mutex RegisterLock;

std::atomic<int> AllocationsToFail{0};  // see FailNextAllocations

// Takes one of the failures FailNextAllocations asked for; false when none is left.
bool TakeAllocationFailure() {
  int left = AllocationsToFail.load();
  while (left > 0 && !AllocationsToFail.compare_exchange_weak(left, left - 1)) {
  }
  return left > 0;
}

// A refusal of the register is being reported on this thread. The report and the texts
// it needs run on the thread that met the refusal (inside the lock for the list's own
// report, after it for GetMemory's), so the flag is the thread's own.
thread_local bool ReportingFullRegister = false;

// The block source: zero-filled blocks from the C library that keep their address until
// released. Honours the test seam.
void* AllocateZeroedBlock(ulong sz) {
  if (TakeAllocationFailure()) return nullptr;
  return std::calloc(1, sz);
}
}  // namespace

void FailNextAllocations(int count) { AllocationsToFail = count > 0 ? count : 0; }

GlobalMemObject::GlobalMemObject(ulong sz) : hmem(0), mem(nullptr), size(sz) {
  mem = AllocateZeroedBlock(sz);
  if (mem)
    hmem = 1;
  else
    error(0, "GlobalMemObject::GlobalMemObject");
}

// A block from the C library is never left locked, so there is nothing to report here.
GlobalMemObject::~GlobalMemObject() { std::free(mem); }

char GlobalMemObject::IsEqual(void* memp) const { return mem == memp ? 1 : 0; }

void* GetMemory(ulong sz) {
  if (sz == 0) return nullptr;
  bool haveRegister;
  {
    std::lock_guard<std::recursive_mutex> lock(RegisterLock);
    if (!AllocatedMemoryList) AllocatedMemoryList = new (std::nothrow) CList;
    haveRegister = AllocatedMemoryList != nullptr;
  }
  GlobalMemObject* record = haveRegister ? new (std::nothrow) GlobalMemObject(sz) : nullptr;
  if (!record) {
    error(0, "GetMemory");
    return nullptr;
  }
  // A record whose block failed stays registered, as a record of the failure; FreeMemory
  // never meets it because it is never handed a null pointer.
  // A full register: the block is never handed out unregistered (freeing it would only
  // report again). One report: the texts that the refusal and its report ask for while
  // the register is still full fail quietly.
  const bool nested = ReportingFullRegister;
  ReportingFullRegister = true;
  bool added;
  {
    std::lock_guard<std::recursive_mutex> lock(RegisterLock);
    added = AllocatedMemoryList->Add(record);
  }
  if (!added) {
    delete record;
    if (!nested) error(2, "GetMemory");
  }
  ReportingFullRegister = nested;
  return added ? record->mem : nullptr;
}

void FreeMemory(void* mem) {
  if (!mem) return;
  enum class Outcome { Released, NoRegister, NotFound, NotDetached } outcome;
  GlobalMemObject* record = nullptr;
  {
    std::lock_guard<std::recursive_mutex> lock(RegisterLock);
    if (!AllocatedMemoryList) {
      outcome = Outcome::NoRegister;
    } else {
      // Newest first: blocks are mostly released in the reverse order of allocation.
      record = static_cast<GlobalMemObject*>(AllocatedMemoryList->LastItem());
      while (record && !record->IsEqual(mem))
        record = static_cast<GlobalMemObject*>(AllocatedMemoryList->PreviousItem());
      // Not one of ours: nothing is detached. Otherwise the cursor is still on the record
      // found, since nothing ran since the walk stopped there.
      if (!record)
        outcome = Outcome::NotFound;
      else
        outcome = AllocatedMemoryList->Detach() ? Outcome::Released : Outcome::NotDetached;
    }
  }
  switch (outcome) {
    case Outcome::NoRegister: error(2, "FreeMemory\nAllocated memory list empty!"); return;
    case Outcome::NotFound: error(4, "FreeMemory\nMemory object not found!"); return;
    case Outcome::NotDetached: error(2, "FreeMemory\nCould not detach memory object!"); break;
    case Outcome::Released: break;
  }
  delete record;
}

char* CopyString(const char* s) {
  if (!s) return nullptr;
  const std::size_t n = std::strlen(s) + 1;
  char* copy = static_cast<char*>(GetMemory(ulong(n)));
  if (copy) std::memcpy(copy, s, n);
  return copy;
}

namespace {
// Equal lengths, then bytes from the last to the first; fold maps each byte before comparing.
template <typename Fold>
short CompareStrings(const char* s1, const char* s2, Fold fold) {
  const std::size_t l1 = std::strlen(s1), l2 = std::strlen(s2);
  if (l1 != l2) return l1 > l2 ? 1 : -1;
  for (std::size_t i = l1; i > 0; --i)
    if (fold(static_cast<unsigned char>(s1[i - 1])) != fold(static_cast<unsigned char>(s2[i - 1]))) return 1;
  return 0;
}
}  // namespace

// An equality test, not an ordering: 0 when equal; for different strings of one length
// always 1, whichever would sort first; else 1 when s1 is the longer, -1 when shorter.
short CompareString(const char* s1, const char* s2) {
  return CompareStrings(s1, s2, [](unsigned char c) { return int(c); });
}

// Only A to Z fold, whatever locale the program has set (the C library's tolower follows it).
short CompareStringI(const char* s1, const char* s2) {
  return CompareStrings(s1, s2,
                        [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : int(c); });
}

}  // namespace quorel
