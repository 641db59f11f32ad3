// The SVG documents of the program's pictures, built into it from quorel/pictures/ and
// data/quorel.svg (quorel/CMakeLists.txt): each a C string, and its length in bytes.
#pragma once

namespace quorel {

extern const unsigned char ProgramIconSvg[];  // the program's icon, data/quorel.svg
extern const unsigned ProgramIconSvgSize;
extern const unsigned char CompDecompSvg[];  // the compress/decompress drop icon
extern const unsigned CompDecompSvgSize;
extern const unsigned char PlaySvg[];  // the play drop icon
extern const unsigned PlaySvgSize;

}  // namespace quorel
