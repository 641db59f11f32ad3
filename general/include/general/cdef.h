// Definitions shared by every module: the width names used throughout the code.
#pragma once

#include <cstdint>
// glibc's <sys/types.h>, which almost every standard header pulls in, declares its own
// global `ulong` as unsigned long (64 bits here), and Qt's headers do the same. Ours is
// 32 bits, the width of every length, position and count in the files. So that both can be
// seen, theirs is declared first and from here on the name `ulong` means ours.
// WATCHOUT: a file that includes Qt headers must include them before this one.
#include <sys/types.h>

typedef std::uint8_t byte;
typedef std::uint8_t uchar;
typedef char sbyte;
typedef std::uint8_t flag;  // 0 or 1
typedef std::uint16_t ushort;
typedef std::uint32_t quorel_ulong;
#define ulong quorel_ulong
