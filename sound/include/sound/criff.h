// Criff: a file in the RIFF container, walked chunk by chunk or built chunk by chunk.
//
// Layout (integers little-endian):
//   0   4   "RIFF"
//   4   4   RIFF length: the file's length minus 8 (written when a created or extended file
//           is closed; never read: a walk is bounded by the file's real length)
//   8   4   form type (RiffName), e.g. "WAVE"
//   12  8   first chunk header (Sriff_block), then its body, then the next header, ...
// A chunk header follows the previous body directly: no pad byte after an odd-length body,
// neither when reading nor when writing.
#pragma once

#include "general/cdef.h"
#include "general/file.h"

namespace quorel {

// One chunk header, 8 bytes in the file: name (4 characters, not terminated), then the
// body's length in bytes (signed 32-bit).
struct Sriff_block {
  char name[4];
  std::int32_t length;
};

class Criff : public Cfile {
public:
  static constexpr ulong HeaderBytes = 8;     // one chunk header
  static constexpr ulong FormTypeOffset = 8;  // where RiffName lies
  static constexpr ulong FirstChunkOffset = 12;

  // Opens an existing RIFF file read-only and makes its first chunk after the form type
  // current (the RIFF header itself when there is none). A file whose first 4 bytes are not
  // "RIFF" leaves RiffName[0] 0 and its first 8 bytes as the current chunk.
  explicit Criff(const char* fn);
  // Creates (replaces) fn as a RIFF file of form type nm (at least 4 characters) holding no
  // chunk yet; the position is then at its end, offset 12.
  Criff(const char* fn, const char* nm);
  // Writes the RIFF length when the file was created or extended; then closes.
  ~Criff() override;

  // The first chunk after the form type becomes current (the RIFF header, whose body counts
  // as the form type alone, when there is none).
  void Rewind() override;

  // BlockStart = the current position; CurBlock = the 8 bytes there.
  void ReadBlck();
  // Steps to the chunk after the current one; 0, with nothing changed, when no whole header
  // follows the current body. A walk only moves forward: a length that would not take it
  // past the current header (a negative one) ends it as if no chunk followed.
  char Next();
  // Makes current the first chunk named b (4 characters) from the current one (included)
  // on; 0 when there is none, with the last chunk of the file current. The position moves
  // to that chunk's body only when Find had to step.
  char Find(const char* b);
  // Appends the header blk at the end of the file and makes it current; the position is
  // then right after it, where the caller writes the body.
  void AddBlock(const Sriff_block* blk);
  // Rewrites the current chunk's header with blk's name and length (blk may be &CurBlock);
  // the position is then the start of the body.
  void ChangeBlock(const Sriff_block* blk);

  char RiffName[4];       // form type; not terminated; RiffName[0] is 0 when not a RIFF file
  Sriff_block CurBlock;   // the current chunk's header
  FileOffset BlockStart;  // file offset of the current chunk's header

protected:
  // 1 once a constructor stopped early (the file could not be opened or created, or an
  // opened file was empty): such an object writes nothing when it is destroyed.
  char Unusable;

private:
  void CopyBlock(const Sriff_block* blk);
};

}  // namespace quorel
