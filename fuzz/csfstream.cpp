/*
 * Converts between the harness's compact input and a whole ".csf" file. One direction builds a
 * main header around the input's fields, zero-padding short input so that even no bytes yield a
 * file; the other takes a file apart and returns an empty vector when it cannot be represented.
 * Both use the same positions and type header sizes, so a layout change has to reach both.
 */
#include "csfstream.h"

namespace quorel {

namespace {
constexpr std::uint8_t TypeBit = 0x01;
constexpr std::uint8_t NewerVersionBit = 0x02;
constexpr int CountShift = 2;
constexpr std::uint8_t CountMask = 0x03;
enum : std::uint8_t { CountExact = 0, CountOneMore = 1, CountOneFewer = 2 };
constexpr std::size_t StreamFixedBytes = 8;  // flags, rate, bits, Compression
constexpr std::size_t BitsPosition = 3;
constexpr unsigned BitsRange = 8;

constexpr std::uint8_t Version = 10;
constexpr std::size_t MainHeaderBytes = 17;
constexpr std::size_t TypePosition = 4, ChannelsPosition = 5, RatePosition = 6, BitsFilePosition = 8,
                      CountPosition = 9, CompressionPosition = 13;

std::size_t TypeHeaderBytes(std::uint8_t type) { return type == 0 ? 6 : 8; }

void Put(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(std::uint8_t(value >> (8 * i)));
}
std::uint32_t Get(const std::vector<std::uint8_t>& in, std::size_t at, int bytes) {
  std::uint32_t value = 0;
  for (int i = 0; i < bytes; ++i) value |= std::uint32_t(in[at + i]) << (8 * i);
  return value;
}
}  // namespace

std::vector<std::uint8_t> CsfFileFromStream(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> in(data, data + size);
  const std::uint8_t flags = in.empty() ? 0 : in[0];
  const std::uint8_t type = flags & TypeBit;
  const std::size_t headerBytes = TypeHeaderBytes(type);
  // Padding first keeps the subtraction below from wrapping and the fixed-offset copies within the
  // vector; empty input becomes 14 zero bytes of type 0.
  if (in.size() < StreamFixedBytes + headerBytes) in.resize(StreamFixedBytes + headerBytes, 0);
  // Clearing the low bit drops an odd last byte: 19 bytes of type 0 leave 5, so 4 are kept and
  // count is 2.
  const std::size_t wordBytes = (in.size() - StreamFixedBytes - headerBytes) & ~std::size_t(1);
  std::uint32_t count = std::uint32_t(wordBytes / 2);
  switch ((flags >> CountShift) & CountMask) {
    case CountOneMore: ++count; break;
    case CountOneFewer:
      if (count > 0) --count;
      // An unsigned zero would wrap to the largest count, so it stays zero.
      break;
    default: break;
  }

  std::vector<std::uint8_t> file = {'c', 's', 'f'};
  file.push_back((flags & NewerVersionBit) ? Version + 1 : Version);
  file.push_back(type);
  file.push_back(1);                                        // channels
  file.insert(file.end(), in.begin() + 1, in.begin() + 3);  // rate
  // Any byte maps into 1 to 8: 7 gives 8, and 8 gives 1 again.
  file.push_back(std::uint8_t(in[BitsPosition] % BitsRange + 1));
  Put(file, count, 4);
  file.insert(file.end(), in.begin() + 4, in.begin() + StreamFixedBytes);  // Compression
  file.insert(file.end(), in.begin() + StreamFixedBytes,
              in.begin() + StreamFixedBytes + headerBytes + wordBytes);
  return file;
}

std::vector<std::uint8_t> StreamFromCsfFile(const std::vector<std::uint8_t>& file) {
  if (file.size() < MainHeaderBytes || file[0] != 'c' || file[1] != 's' || file[2] != 'f') return {};
  const std::uint8_t type = file[TypePosition];
  if (type > 1 || file[ChannelsPosition] != 1 || file[BitsFilePosition] == 0 ||
      file[BitsFilePosition] > BitsRange)
    return {};
  const std::size_t headerBytes = TypeHeaderBytes(type);
  const std::uint32_t count = Get(file, CountPosition, 4);
  // The count is widened before doubling so that, with a 64-bit size_t, a huge count cannot wrap
  // to a matching size.
  if (file.size() != MainHeaderBytes + headerBytes + 2 * std::size_t(count)) return {};
  std::vector<std::uint8_t> in;
  // The count bits stay 0 because the count was just matched exactly. Versions above 10 collapse
  // into one bit and are rebuilt as 11, lower ones as 10.
  in.push_back(std::uint8_t(type | (file[3] > Version ? NewerVersionBit : 0)));
  in.insert(in.end(), file.begin() + RatePosition, file.begin() + RatePosition + 2);
  in.push_back(std::uint8_t(file[BitsFilePosition] - 1));
  in.insert(in.end(), file.begin() + CompressionPosition, file.begin() + CompressionPosition + 4);
  in.insert(in.end(), file.begin() + MainHeaderBytes, file.end());
  return in;
}

}  // namespace quorel
