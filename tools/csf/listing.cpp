#include "listing.h"

#include "jobs/cworkitem.h"
#include "failure.h"
#include "filejob.h"
#include "inputs.h"
#include "parallel.h"

#include <algorithm>
#include <array>
#include <clocale>
#include <cstdio>
#include <cwchar>
#include <locale.h>
#include <memory>
#include <unistd.h>

namespace quorel {

namespace {
constexpr size_t ColumnCount = 8;
using Row = std::array<std::string, ColumnCount>;
// "Coding type" is the compression type's number; "Stored estimate %" the coder's estimate
// of the compressed size that the file's header holds, as a percentage of the sound's
// bytes (not the size measured on the disk, which the result line of a conversion gives).
// "N" is the symbol parameter of a file of coding type 1.
const Row Header = {"File name", "Rate", "ch", "Bits", "Type", "Coding type", "N", "Stored estimate %"};
// Numbers stand right-aligned under their headers; names and texts left-aligned.
constexpr std::array<bool, ColumnCount> RightAligned = {false, true, true, true, false, false, true, false};
const char ColumnGap[] = "  ";
const char NoCompressionType[] = "----";
const char NoCompression[] = "n/a";
const char NoSymbolParameter[] = "-";
constexpr double PercentFactor = 100.0;

std::string Number(unsigned value) { return std::to_string(value); }

// The columns a text takes on a terminal: names are UTF-8, whatever the locale; a wide
// character takes two, a combining one none, a byte that is not UTF-8 one.
size_t DisplayWidth(const std::string& text) {
  static const locale_t utf8 = [] {
    locale_t found = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(nullptr));
    return found ? found : ::newlocale(LC_CTYPE_MASK, "en_US.UTF-8", locale_t(nullptr));
  }();
  if (!utf8) {
    size_t width = 0;
    for (const unsigned char c : text) width += (c & 0xC0) != 0x80 ? 1 : 0;
    return width;
  }
  const locale_t previous = ::uselocale(utf8);
  size_t width = 0;
  std::mbstate_t state{};
  const char* at = text.data();
  size_t left = text.size();
  while (left > 0) {
    wchar_t wide;
    const size_t used = std::mbrtowc(&wide, at, left, &state);
    if (used == size_t(-1) || used == size_t(-2) || used == 0) {
      state = std::mbstate_t{};
      ++width;
      ++at;
      --left;
      continue;
    }
    const int columns = ::wcwidth(wide);
    width += columns < 0 ? 1 : size_t(columns);
    at += used;
    left -= used;
  }
  ::uselocale(previous);
  return width;
}

std::string CompressionText(const CWorkItem& item) {
  if (item.Type == TypeWav) return NoCompression;
  char text[64];
  std::snprintf(text, sizeof text, "%2.1f", item.Compression * PercentFactor);
  return text;
}

Row ItemRow(const std::string& path, const CWorkItem& item) {
  const std::string type = item.Type < TypeStrCount ? TypeStr[item.Type] : "";
  return {PrintableName(path),
          Number(item.Rate),
          Number(item.Channels),
          Number(item.Bits),
          type,
          item.Type == TypeWav ? NoCompressionType : Number(item.CType),
          item.SymbolN ? Number(item.SymbolN) : NoSymbolParameter,
          CompressionText(item)};
}

void PrintTable(const std::vector<Row>& rows) {
  std::array<size_t, ColumnCount> width{};
  for (size_t c = 0; c < ColumnCount; ++c) width[c] = DisplayWidth(Header[c]);
  for (const Row& row : rows)
    for (size_t c = 0; c < ColumnCount; ++c) width[c] = std::max(width[c], DisplayWidth(row[c]));
  auto print = [&](const Row& row) {
    std::string line;
    for (size_t c = 0; c < ColumnCount; ++c) {
      const size_t pad = width[c] - DisplayWidth(row[c]);
      if (c > 0) line += ColumnGap;
      if (RightAligned[c]) line.append(pad, ' ');
      line += row[c];
      if (!RightAligned[c] && c + 1 < ColumnCount) line.append(pad, ' ');
    }
    std::puts(line.c_str());
  };
  print(Header);
  for (const Row& row : rows) print(row);
  FlushStandardOutput();
}
}  // namespace

bool ListFiles(const CsfOptions& options) {
  std::vector<Row> rows;
  FileOutcome problems;
  for (const std::string& arg : options.files) {
    const bool piped = arg == StandardStream;
    const std::string shown = piped ? StandardInputName : arg;
    std::string path = arg;
    if (piped) {
      std::string reason;
      path = SpoolStandardInput(reason);
      if (path.empty()) {
        problems.err += ErrorLine(shown, reason);
        continue;
      }
    }
    const ScratchFileRemover spool(piped ? path : "");
    ItemPtr item(MakeItem(path, 0, problems, Direction::ByName, shown));
    if (item) rows.push_back(ItemRow(shown, *item));
    CollectWarnings(shown, problems);
  }
  if (!rows.empty()) PrintTable(rows);
  PrintOutcome({false, "", problems.err});
  return rows.size() == options.files.size();
}

}  // namespace quorel
