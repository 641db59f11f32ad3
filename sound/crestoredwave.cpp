/*
 * Writes a restored file from front to back: the constructor queues the given header,
 * AppendSamples adds sample bytes behind it, and Finish adds the closing bytes and flushes.
 * Written is the offset at which the next bytes go.
 */
#include "sound/crestoredwave.h"

#include "general/cerror.h"

namespace quorel {

CRestoredWave::CRestoredWave(const char* fn, const std::vector<byte>& header)
    : Cfile(fn, Replace), Written(0), Start(header.size()) {
  if (!NewFile) {
    SignalError(1, "CRestoredWave::CRestoredWave");
    return;
  }
  if (!header.empty()) Pending.Write(*this, 0, header.data(), ulong(header.size()));
  Written = header.size();
}

CRestoredWave::~CRestoredWave() { Pending.Flush(*this); }

void CRestoredWave::AppendSamples(const void* samples, ulong count) {
  // A restored file never passes what a WAVE file can hold: the header it begins with says so.
  if (count == 0) return;
  Pending.Write(*this, ulong(Written), samples, count);
  Written += count;
  Samples += count;
}

// Writes nothing itself: it moves the end past count bytes stored by other means, raising Length
// to match.
void CRestoredWave::PlacedSamples(ulong count) {
  Written += count;
  Samples += count;
  if (Written > Length) Length = Written;
}

void CRestoredWave::Finish(const std::vector<byte>& after) {
  if (!after.empty()) Pending.Write(*this, ulong(Written), after.data(), ulong(after.size()));
  Written += after.size();
  Pending.Flush(*this);
}

}  // namespace quorel
