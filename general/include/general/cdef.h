// Definitions shared by every module: the width names used throughout the code.
#pragma once

#include <cstdint>

namespace quorel {

// `ulong` is 32 bits, the width of every length, position and count in the files. glibc
// and Qt declare a global `ulong` of 64 bits; inside this namespace the name means ours,
// and code outside it must say quorel::ulong.
typedef std::uint8_t byte;
typedef std::uint8_t uchar;
typedef char sbyte;
typedef std::uint8_t flag;  // 0 or 1
typedef std::uint16_t ushort;
typedef std::uint32_t ulong;

}  // namespace quorel
