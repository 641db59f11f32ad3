// Tracked memory and string helpers. Every run-time-sized block comes from GetMemory
// (zero-filled, registered) and goes back through FreeMemory with the same pointer.
#pragma once

#include "general/cdef.h"

namespace quorel {

class CList;

// The bookkeeping record of one tracked block.
class GlobalMemObject {
public:
  explicit GlobalMemObject(ulong sz);
  ~GlobalMemObject();
  char IsEqual(void* memp) const;

  ushort hmem;  // nonzero while the block exists (0 if the allocation failed)
  void* mem;    // what GetMemory hands out; null if the allocation failed
  ulong size;
};

// The register of tracked blocks, newest last; null until the first GetMemory.
extern CList* AllocatedMemoryList;

void* GetMemory(ulong sz);   // null for 0
void FreeMemory(void* mem);  // null does nothing
char* CopyString(const char* s);
// Equality tests, not orderings: 0 when equal (see cmemory.cpp).
short CompareString(const char* s1, const char* s2);
short CompareStringI(const char* s1, const char* s2);  // ASCII letters match either case

// Test seam: the next `count` block allocations fail as if the system had no memory.
void FailNextAllocations(int count);

}  // namespace quorel
