// Definitions shared by every module: the width names used throughout the code.
#pragma once

#include <cstdint>

typedef std::uint8_t byte;
typedef std::uint8_t uchar;
typedef char sbyte;
typedef std::uint8_t flag;  // 0 or 1
typedef std::uint16_t ushort;
typedef std::uint32_t ulong;
