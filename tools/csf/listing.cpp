#include "listing.h"

#include "cworkitem.h"
#include "filejob.h"
#include "parallel.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>

namespace {
constexpr size_t ColumnCount = 7;
using Row = std::array<std::string, ColumnCount>;
const Row Header = {"File name", "Rate", "ch", "Bits", "Type", "CT", "Compression"};
// Numbers stand right-aligned under their headers; names and texts left-aligned.
constexpr std::array<bool, ColumnCount> RightAligned = {false, true, true, true, false, false, false};
const char ColumnGap[] = "  ";
const char NoCompressionType[] = "----";
const char NoCompression[] = "n/a";
constexpr double PercentFactor = 100.0;

std::string Number(unsigned value) { return std::to_string(value); }

std::string CompressionText(const CWorkItem& item) {
  if (item.Type == TypeWav) return NoCompression;
  char text[64];
  std::snprintf(text, sizeof text, "%2.1f", item.Compression * PercentFactor);
  return text;
}

Row ItemRow(const std::string& path, const CWorkItem& item) {
  const std::string type = item.Type < TypeStrCount ? TypeStr[item.Type] : "";
  return {path,
          Number(item.Rate),
          Number(item.Channels),
          Number(item.Bits),
          type,
          item.Type == TypeWav ? NoCompressionType : Number(item.CType),
          CompressionText(item)};
}

void PrintTable(const std::vector<Row>& rows) {
  std::array<size_t, ColumnCount> width{};
  for (size_t c = 0; c < ColumnCount; ++c) width[c] = Header[c].size();
  for (const Row& row : rows)
    for (size_t c = 0; c < ColumnCount; ++c) width[c] = std::max(width[c], row[c].size());
  auto print = [&](const Row& row) {
    std::string line;
    for (size_t c = 0; c < ColumnCount; ++c) {
      const size_t pad = width[c] - row[c].size();
      if (c > 0) line += ColumnGap;
      if (RightAligned[c]) line.append(pad, ' ');
      line += row[c];
      if (!RightAligned[c] && c + 1 < ColumnCount) line.append(pad, ' ');
    }
    std::puts(line.c_str());
  };
  print(Header);
  for (const Row& row : rows) print(row);
  std::fflush(stdout);
}
}  // namespace

bool ListFiles(const CsfOptions& options) {
  std::vector<Row> rows;
  FileOutcome problems;
  for (const std::string& path : options.files) {
    ItemPtr item(MakeItem(path, 0, problems));
    if (item) rows.push_back(ItemRow(path, *item));
    CollectWarnings(path, problems);
  }
  if (!rows.empty()) PrintTable(rows);
  PrintOutcome({false, "", problems.err});
  return rows.size() == options.files.size();
}
