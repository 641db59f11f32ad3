/*
 * Sends a WAVE file front to back to a descriptor without seeking, so the header passed to the
 * constructor must already be final. Samples gather in memory and go out in large writes; Finish
 * adds the trailing bytes and flushes. The first failed write sets Error, which turns later writes
 * into no-ops.
 */
#include "sound/cwavestream.h"

#include "general/cerror.h"
#include "general/creason.h"
#include "sound/cwave.h"
#include "sound_file_io.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace quorel {

namespace {
// A pipe takes about this much at a time (csf widens standard output's to it).
constexpr std::size_t GatherBytes = 1u << 20;
}  // namespace

CWaveStream::CWaveStream(int fd, const std::vector<byte>& header) : Fd(fd) {
  Gathered.reserve(GatherBytes);
  Write(header.data(), header.size());
}

void CWaveStream::Write(const byte* data, std::size_t bytes) {
  while (bytes > 0 && !Error) {
    const ssize_t put = ::write(Fd, data, bytes);
    if (put == -1 && errno == EINTR) continue;
    if (put <= 0) {
      Error = put == 0 ? EIO : errno;
      SignalError(1, "CWaveStream::Write");
      RecordFailure(SystemReason(FailureCause::CannotWrite, Error));
      return;
    }
    data += put;
    bytes -= std::size_t(put);
    Total += static_cast<unsigned long long>(put);
  }
}

void CWaveStream::Flush() {
  Write(Gathered.data(), Gathered.size());
  Gathered.clear();
}

void CWaveStream::AppendSamples(const void* samples, ulong count) {
  const byte* from = static_cast<const byte*>(samples);
  // Flushing first keeps the order when a large block then bypasses the gathered bytes.
  if (Gathered.size() + count > GatherBytes) Flush();
  if (count >= GatherBytes) {
    Write(from, count);
    return;
  }
  Gathered.insert(Gathered.end(), from, from + count);
}

// Counts one byte per sample without writing; gathered bytes enter Total only once Write has put
// them out.
void CWaveStream::PlacedSamples(ulong count) { Total += count; }

void CWaveStream::Finish(const std::vector<byte>& after) {
  if (Finished) return;
  // Set before flushing, so a repeated call cannot append the trailing bytes twice.
  Finished = true;
  Gathered.insert(Gathered.end(), after.begin(), after.end());
  Flush();
}

std::vector<byte> CanonicalWaveHeader(unsigned channels, unsigned rate, unsigned bits,
                                      unsigned long long samples) {
  const unsigned frame = channels * (bits / 9 + 1);  // as CSampledSound::PacketSize
  const ulong data = ulong(samples * frame);
  std::vector<byte> h(Cwave::CanonicalHeaderBytes);
  std::memcpy(&h[0], "RIFF", 4);
  // The RIFF length omits its own 8 bytes: 1000 mono 8-bit samples give 1036.
  PutLE32(&h[4], 36 + data);
  std::memcpy(&h[8], "WAVEfmt ", 8);
  PutLE32(&h[16], Cwave::FormatBodyLength);
  Cwave::PutFormatBody(&h[20], channels, rate, bits, frame);
  std::memcpy(&h[36], "data", 4);
  PutLE32(&h[40], data);
  return h;
}

}  // namespace quorel
