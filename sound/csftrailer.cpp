#include "sound/csftrailer.h"

#include "sound_file_io.h"

#include <algorithm>
#include <cstring>
#include <libdeflate.h>
#include <thread>
#include <zlib.h>

namespace quorel {

namespace {
constexpr byte Signature[4] = {'C', 'S', 'F', 'T'};
// Offsets in the trailer (see csftrailer.h).
constexpr ulong VersionAt = 4, KeepAt = 5, SamplesAt = 6, SampleCrcAt = 14, HeaderBytesAt = 18,
                AfterBytesAt = 26, FileCrcAt = 34, StoredAt = 38, KeptAt = 42;
constexpr ulong EndBytes = 8;  // the trailer's length and its check
// A piece of a checked range: large enough that the threads' start-up is small beside it,
// small enough to stay in a core's cache between the read and the sum.
constexpr std::uint64_t CrcPieceBytes = 1u << 18;
// The most a trailer can be: its kept bytes are at most KeepLimit, and deflate never makes
// them much larger (they are stored as they are when it would).
constexpr std::uint64_t MaxTrailerBytes = SCsfTrailer::FixedBytes + SCsfTrailer::KeepLimit;
// Every sample of a WAVE file lies in its first 4 GiB.
constexpr std::uint64_t MaxWaveOffset = 0xFFFFFFFFu;
// Kept bytes below this are stored as they are: deflate seldom makes so few smaller, and setting
// it up costs more than the rest of the trailer.
constexpr std::size_t DeflateFrom = 512;

void Put64(byte* p, std::uint64_t v) {
  PutLE32(p, ulong(v & 0xFFFFFFFFu));
  PutLE32(p + 4, ulong(v >> 32));
}
std::uint64_t Get64(const byte* p) {
  return std::uint64_t(GetLE32(p)) | (std::uint64_t(GetLE32(p + 4)) << 32);
}

bool ReadRange(int fd, std::uint64_t offset, std::uint64_t bytes, std::vector<byte>& into) {
  into.resize(std::size_t(bytes));
  return bytes == 0 || ReadAtOffset(fd, offset, into.data(), bytes);
}

// A little-endian reader over a kept header that never reads past its end.
std::uint32_t At32(const std::vector<byte>& b, std::uint64_t at) { return GetLE32(b.data() + at); }
}  // namespace

std::uint32_t Crc32(std::uint32_t crc, const void* data, std::uint64_t bytes) {
  // libdeflate's crc32 gives zlib's CRC-32, several times faster (it uses the processor's
  // carry-less multiply where there is one).
  return bytes == 0 ? crc : std::uint32_t(libdeflate_crc32(crc, data, std::size_t(bytes)));
}

std::uint32_t Crc32Combine(std::uint32_t first, std::uint32_t second, std::uint64_t secondBytes) {
  return std::uint32_t(::crc32_combine64(first, second, z_off64_t(secondBytes)));
}

bool FileRangeCrc(int fd, std::uint64_t offset, std::uint64_t bytes, int threads, std::uint32_t& crc) {
  const std::uint64_t pieces = (bytes + CrcPieceBytes - 1) / CrcPieceBytes;
  const int workers =
      int(std::max<std::uint64_t>(1, std::min<std::uint64_t>(pieces, std::uint64_t(std::max(threads, 1)))));
  // Each worker sums a run of whole pieces, one after the other; the runs are combined in order.
  const std::uint64_t perWorker = (pieces + std::uint64_t(workers) - 1) / std::uint64_t(workers);
  std::vector<std::uint32_t> sums(std::size_t(workers), 0);
  std::vector<std::uint64_t> lengths(std::size_t(workers), 0);
  std::vector<char> failed(std::size_t(workers), 0);
  auto sum = [&](int w) {
    const std::uint64_t from = std::min(bytes, std::uint64_t(w) * perWorker * CrcPieceBytes);
    const std::uint64_t to = std::min(bytes, (std::uint64_t(w) + 1) * perWorker * CrcPieceBytes);
    std::vector<byte> piece(std::size_t(std::min(CrcPieceBytes, to - from)));
    std::uint32_t c = 0;
    for (std::uint64_t at = from; at < to;) {
      const std::uint64_t n = std::min(CrcPieceBytes, to - at);
      if (!ReadAtOffset(fd, offset + at, piece.data(), n)) {
        failed[std::size_t(w)] = 1;
        return;
      }
      c = Crc32(c, piece.data(), n);
      at += n;
    }
    sums[std::size_t(w)] = c;
    lengths[std::size_t(w)] = to - from;
  };
  std::vector<std::thread> helpers;
  for (int w = 1; w < workers; ++w) helpers.emplace_back(sum, w);
  sum(0);
  for (std::thread& helper : helpers) helper.join();
  crc = 0;
  for (int w = 0; w < workers; ++w) {
    if (failed[std::size_t(w)]) return false;
    crc = Crc32Combine(crc, sums[std::size_t(w)], lengths[std::size_t(w)]);
  }
  return true;
}

bool SCsfTrailer::TakeOriginal(int fd, std::uint64_t fileLength, std::uint64_t dataStart,
                               std::uint64_t samples) {
  if (dataStart > fileLength || samples > fileLength - dataStart) return false;
  HeaderBytes = dataStart;
  AfterBytes = fileLength - dataStart - samples;
  Samples = samples;
  Header.clear();
  After.clear();
  Keep = HeaderBytes + AfterBytes <= KeepLimit ? KeptRaw : NotKept;
  if (Keep == NotKept)
    return FileRangeCrc(fd, 0, HeaderBytes, 1, HeaderCrc) &&
           FileRangeCrc(fd, dataStart + samples, AfterBytes, 1, AfterCrc);
  if (!ReadRange(fd, 0, HeaderBytes, Header) || !ReadRange(fd, dataStart + samples, AfterBytes, After))
    return false;
  HeaderCrc = Crc32(0, Header.data(), Header.size());
  AfterCrc = Crc32(0, After.data(), After.size());
  return true;
}

void SCsfTrailer::TakeOriginal(std::vector<byte> header, std::vector<byte> after, std::uint64_t samples) {
  HeaderBytes = header.size();
  AfterBytes = after.size();
  Samples = samples;
  HeaderCrc = Crc32(0, header.data(), header.size());
  AfterCrc = Crc32(0, after.data(), after.size());
  Keep = HeaderBytes + AfterBytes <= KeepLimit ? KeptRaw : NotKept;
  Header.clear();
  After.clear();
  if (Keep == NotKept) return;
  Header = std::move(header);
  After = std::move(after);
}

void SCsfTrailer::SetSampleCrc(std::uint32_t crc) {
  SampleCrc = crc;
  FileCrc = Crc32Combine(Crc32Combine(HeaderCrc, SampleCrc, Samples), AfterCrc, AfterBytes);
}

std::vector<byte> SCsfTrailer::Encode() const {
  std::vector<byte> kept;
  uchar keep = Keep;
  if (keep != NotKept) {
    kept = Header;
    kept.insert(kept.end(), After.begin(), After.end());
  }
  if (keep != NotKept && kept.size() >= DeflateFrom) {
    uLongf packedBytes = compressBound(uLong(kept.size()));
    std::vector<byte> packed(packedBytes);
    if (compress2(packed.data(), &packedBytes, kept.data(), uLong(kept.size()), Z_DEFAULT_COMPRESSION) ==
            Z_OK &&
        packedBytes < kept.size()) {
      packed.resize(packedBytes);
      kept.swap(packed);
      keep = KeptDeflated;
    } else {
      keep = KeptRaw;
    }
  } else if (keep != NotKept) {
    keep = KeptRaw;
  }
  std::vector<byte> out(FixedBytes + kept.size());
  std::memcpy(out.data(), Signature, sizeof Signature);
  out[VersionAt] = TrailerVersion;
  out[KeepAt] = keep;
  Put64(out.data() + SamplesAt, Samples);
  PutLE32(out.data() + SampleCrcAt, SampleCrc);
  Put64(out.data() + HeaderBytesAt, HeaderBytes);
  Put64(out.data() + AfterBytesAt, AfterBytes);
  PutLE32(out.data() + FileCrcAt, FileCrc);
  PutLE32(out.data() + StoredAt, ulong(kept.size()));
  if (!kept.empty()) std::memcpy(out.data() + KeptAt, kept.data(), kept.size());
  const std::size_t end = out.size() - EndBytes;
  PutLE32(out.data() + end, ulong(out.size()));
  PutLE32(out.data() + end + 4, Crc32(0, out.data(), end + 4));
  return out;
}

TrailerState ReadTrailer(int fd, std::uint64_t fileLength, std::uint64_t dataEnd, SCsfTrailer& trailer) {
  if (fileLength <= dataEnd) return TrailerState::None;
  if (fileLength < EndBytes) return TrailerState::Damaged;
  byte end[EndBytes];
  if (!ReadAtOffset(fd, fileLength - EndBytes, end, EndBytes)) return TrailerState::Damaged;
  const std::uint64_t length = GetLE32(end);
  if (length < SCsfTrailer::FixedBytes || length > MaxTrailerBytes || length > fileLength)
    return TrailerState::Damaged;
  std::vector<byte> t;
  if (!ReadRange(fd, fileLength - length, length, t)) return TrailerState::Damaged;
  if (std::memcmp(t.data(), Signature, sizeof Signature) != 0 ||
      Crc32(0, t.data(), length - 4) != GetLE32(end + 4))
    return TrailerState::Damaged;
  if (fileLength - length != dataEnd) return TrailerState::Misplaced;

  SCsfTrailer read;
  const uchar keep = t[KeepAt];
  read.Samples = Get64(t.data() + SamplesAt);
  read.SampleCrc = GetLE32(t.data() + SampleCrcAt);
  read.HeaderBytes = Get64(t.data() + HeaderBytesAt);
  read.AfterBytes = Get64(t.data() + AfterBytesAt);
  read.FileCrc = GetLE32(t.data() + FileCrcAt);
  const std::uint64_t stored = GetLE32(t.data() + StoredAt);
  if (t[VersionAt] != SCsfTrailer::TrailerVersion || keep > SCsfTrailer::KeptDeflated ||
      stored != length - SCsfTrailer::FixedBytes || (keep == SCsfTrailer::NotKept && stored != 0))
    return TrailerState::Damaged;
  read.Keep = keep;
  if (keep != SCsfTrailer::NotKept) {
    // Kept bytes never pass the limit: a larger claim is a damaged trailer, not an allocation.
    if (read.HeaderBytes > SCsfTrailer::KeepLimit ||
        read.AfterBytes > SCsfTrailer::KeepLimit - read.HeaderBytes)
      return TrailerState::Damaged;
    const std::uint64_t total = read.HeaderBytes + read.AfterBytes;
    std::vector<byte> kept(static_cast<std::size_t>(total));
    const byte* from = t.data() + KeptAt;
    if (keep == SCsfTrailer::KeptRaw) {
      if (stored != total) return TrailerState::Damaged;
      if (total) std::memcpy(kept.data(), from, std::size_t(total));
    } else {
      uLongf got = uLongf(total);
      // A zlib stream checks itself (Adler-32); it must give exactly the bytes claimed.
      if (total == 0 || uncompress(kept.data(), &got, from, uLong(stored)) != Z_OK || got != total)
        return TrailerState::Damaged;
    }
    read.Header.assign(kept.begin(), kept.begin() + std::ptrdiff_t(read.HeaderBytes));
    read.After.assign(kept.begin() + std::ptrdiff_t(read.HeaderBytes), kept.end());
  }
  trailer = std::move(read);
  return TrailerState::Intact;
}

bool HeaderDescribesSamples(const SCsfTrailer& trailer, unsigned rate, unsigned bits) {
  constexpr std::uint64_t RiffHeader = 12, ChunkHeader = 8, FormatBody = 16;
  const std::vector<byte>& h = trailer.Header;
  if (trailer.Keep == SCsfTrailer::NotKept || h.size() != trailer.HeaderBytes ||
      h.size() < RiffHeader + ChunkHeader)
    return false;
  if (std::memcmp(h.data(), "RIFF", 4) != 0 || std::memcmp(h.data() + 8, "WAVE", 4) != 0) return false;
  if (trailer.Samples > MaxWaveOffset - h.size()) return false;  // beyond what a WAVE file holds
  bool formatFits = false;
  // The chunks, forward only, up to the one whose body begins where the header ends.
  for (std::uint64_t at = RiffHeader; at + ChunkHeader <= h.size();) {
    const std::uint64_t body = at + ChunkHeader;
    const std::uint64_t length = At32(h, at + 4);
    if (std::memcmp(h.data() + at, "data", 4) == 0) {
      if (body != h.size() || !formatFits) return false;
      return length == trailer.Samples || (length > trailer.Samples && trailer.AfterBytes == 0);
    }
    if (std::memcmp(h.data() + at, "fmt ", 4) == 0 && length >= FormatBody && body + FormatBody <= h.size()) {
      const byte* f = h.data() + body;
      formatFits =
          GetLE16(f) == 1 && GetLE16(f + 2) == 1 && GetLE32(f + 4) == rate && GetLE16(f + 14) == bits;
    }
    at = body + length;
  }
  return false;
}

std::vector<std::string> KeptChunkNames(const SCsfTrailer& trailer) {
  std::vector<std::string> names;
  auto walk = [&](const std::vector<byte>& b, std::uint64_t at) {
    while (at + 8 <= b.size()) {
      std::string name(reinterpret_cast<const char*>(b.data() + at), 4);
      for (char& c : name)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) c = '?';
      if (name != "data") names.push_back(name);
      at += 8 + At32(b, at + 4);
    }
    if (at < b.size()) names.push_back("bytes after");
  };
  if (trailer.Keep == SCsfTrailer::NotKept) return names;
  walk(trailer.Header, 12);
  // After the samples: an odd data chunk's pad byte, then more chunks.
  const bool padded = trailer.Samples % 2 == 1 && !trailer.After.empty() && trailer.After[0] == 0;
  walk(trailer.After, padded ? 1 : 0);
  return names;
}

}  // namespace quorel
