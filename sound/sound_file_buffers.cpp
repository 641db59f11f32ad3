/*
 * Moves sample bytes between callers and a file through two lazily allocated buffers. Reads are
 * served from memory while they fall inside the window and otherwise refill it; writes collect
 * until a gap, a full buffer or a flush sends them out. Without buffer memory, both go straight to
 * the file.
 */
#include "sound/sound_file_buffers.h"

#include "general/cerror.h"
#include "general/cmemory.h"
#include "general/file.h"
#include "sound_file_io.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace quorel {

bool ReadAtOffset(int fd, unsigned long long offset, void* into, unsigned long long bytes) {
  byte* p = static_cast<byte*>(into);
  while (bytes > 0) {
    const ssize_t got = ::pread(fd, p, size_t(bytes), off_t(offset));
    if (got == -1 && errno == EINTR) continue;
    // Zero means end of file, so a range running past it fails, with the bytes before it already
    // in the caller's buffer.
    if (got <= 0) return false;
    p += got;
    offset += static_cast<unsigned long long>(got);
    bytes -= static_cast<unsigned long long>(got);
  }
  return true;
}

CReadWindow::~CReadWindow() { FreeMemory(Data); }

void CReadWindow::Read(Cfile& file, ulong offset, void* into, ulong bytes, ulong dataStart, ulong dataEnd) {
  // 64-bit: offset + bytes cannot wrap around.
  const unsigned long long end = static_cast<unsigned long long>(offset) + bytes;
  if (Valid && offset >= Start && end <= static_cast<unsigned long long>(Start) + Size) {
    std::memcpy(into, Data + (offset - Start), bytes);
    return;
  }
  const bool inData = offset >= dataStart && end <= dataEnd;
  if (!inData || bytes > WindowBytes || (!Data && !(Data = static_cast<byte*>(GetMemory(WindowBytes))))) {
    Valid = 0;
    file.SetPosition(offset);
    ReadBlock(file, into, bytes);
    return;
  }
  // A request before the window continues a walk towards the start: the window ends with
  // it. Any other starts the window.
  ulong start = offset;
  // With dataStart 44, a request for 100000 to 104000 below the window loads 38464 to 104000, so
  // the next one down, 96000 to 100000, needs no read.
  if (Valid && offset < Start) {
    const ulong back = ulong(end) - dataStart;
    start = back > WindowBytes ? ulong(end) - WindowBytes : dataStart;
  }
  const ulong size = dataEnd - start < WindowBytes ? dataEnd - start : WindowBytes;
  const ushort errorsBefore = Errors;
  file.SetPosition(start);
  ReadBlock(file, Data, size);
  // A read that failed (reported) leaves nothing in the window to trust.
  Valid = Errors == errorsBefore;
  Start = start;
  Size = size;
  std::memcpy(into, Data + (offset - start), bytes);
}

CWriteBehind::~CWriteBehind() { FreeMemory(Data); }

void CWriteBehind::Write(Cfile& file, ulong offset, const void* from, ulong bytes) {
  // Flushing first keeps the file's writes in call order, even when this one then bypasses the
  // buffer. With 4000-byte writes, 65 fit (260000 of 262144) and the 66th flushes.
  if (Size > 0 && (offset != Start + Size || Size + bytes > BufferBytes)) Flush(file);
  if (Size == 0) {
    if (bytes >= BufferBytes || (!Data && !(Data = static_cast<byte*>(GetMemory(BufferBytes))))) {
      file.SetPosition(offset);
      WriteBlock(file, from, bytes);
      return;
    }
    Start = offset;
  }
  std::memcpy(Data + Size, from, bytes);
  Size += bytes;
}

void CWriteBehind::Flush(Cfile& file) {
  if (Size == 0) return;
  file.SetPosition(Start);
  WriteBlock(file, Data, Size);
  Size = 0;
}

}  // namespace quorel
