#include "sound/criff.h"

#include "general/cerror.h"
#include "sound_file_io.h"

#include <cstring>

namespace quorel {

namespace {
constexpr char RiffTag[4] = {'R', 'I', 'F', 'F'};
// The RIFF header counts as a chunk whose body is the form type alone.
constexpr std::int32_t RiffHeaderBodyLength = 4;
constexpr ulong RiffLengthOffset = 4;
}  // namespace

Criff::Criff(const char* fn) : Cfile(fn), RiffName{}, CurBlock{}, BlockStart(0), Unusable(0) {
  if (Descriptor == -1) {  // reported by Cfile; there is nothing to walk
    Unusable = 1;
    return;
  }
  if (NewFile) {
    SignalError(1, "Criff::Criff");
    Unusable = 1;
    return;
  }
  ReadBlck();
  if (std::memcmp(CurBlock.name, RiffTag, sizeof RiffTag) == 0) {
    Get(RiffName, sizeof RiffName);
    // As Rewind does: the chunk at offset 12 becomes current when a whole header is there;
    // a bare RIFF header stays current otherwise.
    CurBlock.length = RiffHeaderBodyLength;
    Next();
  } else {
    RiffName[0] = 0;
  }
}

Criff::Criff(const char* fn, const char* nm)
    : Cfile(fn, Replace), RiffName{}, CurBlock{}, BlockStart(0), Unusable(0) {
  if (!NewFile) {
    SignalError(1, "Criff::Criff");
    Unusable = 1;
    return;
  }
  for (int i = 0; i < 4 && nm[i]; ++i) RiffName[i] = nm[i];
  byte header[FirstChunkOffset];
  std::memcpy(header, RiffTag, sizeof RiffTag);
  PutLE32(header + RiffLengthOffset, 0);  // provisional; the destructor writes the real one
  std::memcpy(header + FormTypeOffset, RiffName, sizeof RiffName);
  Put(header, sizeof header);
  Rewind();
  SetPosition(FirstChunkOffset);
}

Criff::~Criff() {
  if (NewFile && !Unusable) {
    byte length[4];
    PutLE32(length, ulong(Length - HeaderBytes));
    SetPosition(RiffLengthOffset);
    Put(length, sizeof length);
  }
}

void Criff::Rewind() {
  SetPosition(0);
  ReadBlck();
  CurBlock.length = RiffHeaderBodyLength;
  Next();
}

void Criff::ReadBlck() {
  BlockStart = GetPosition();
  byte header[HeaderBytes] = {};
  Get(header, sizeof header);
  std::memcpy(CurBlock.name, header, sizeof CurBlock.name);
  CurBlock.length = std::int32_t(GetLE32(header + 4));
  // A header that could not be read whole (the file changed under us, or a read failed,
  // already reported) ends any walk through it.
  if (GetPosition() != BlockStart + HeaderBytes) CurBlock.length = -1;
}

char Criff::Next() {
  if (Unusable || CurBlock.length < 0) return 0;
  // 64-bit: BlockStart + 8 + length cannot wrap around.
  const unsigned long long next =
      static_cast<unsigned long long>(BlockStart) + HeaderBytes + std::uint32_t(CurBlock.length);
  if (next + HeaderBytes > Length) return 0;
  SetPosition(next);
  ReadBlck();
  return 1;
}

char Criff::Find(const char* b) {
  // Terminates: every successful Next moves BlockStart forward by at least one header.
  while (std::memcmp(CurBlock.name, b, sizeof CurBlock.name) != 0)
    if (!Next()) return 0;
  return 1;
}

void Criff::CopyBlock(const Sriff_block* blk) {
  std::memset(CurBlock.name, 0, sizeof CurBlock.name);
  for (int i = 0; i < 4 && blk->name[i]; ++i) CurBlock.name[i] = blk->name[i];
  CurBlock.length = blk->length;
}

namespace {
void EncodeBlock(const Sriff_block& block, byte (&header)[Criff::HeaderBytes]) {
  std::memcpy(header, block.name, sizeof block.name);
  PutLE32(header + 4, std::uint32_t(block.length));
}
}  // namespace

void Criff::AddBlock(const Sriff_block* blk) {
  NewFile = 1;
  SetPosition(Length);
  BlockStart = Length;
  CopyBlock(blk);
  byte header[HeaderBytes];
  EncodeBlock(CurBlock, header);
  Put(header, sizeof header);
}

void Criff::ChangeBlock(const Sriff_block* blk) {
  if (blk != &CurBlock) CopyBlock(blk);
  SetPosition(BlockStart);
  byte header[HeaderBytes];
  EncodeBlock(CurBlock, header);
  Put(header, sizeof header);
}

}  // namespace quorel
