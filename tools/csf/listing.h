// -l: a table of each file's attributes, with the cell texts of the program's info panel.
//
//   File name  Rate  ch  Bits  Type  CT    Compression
//   a.wav      8000   1     8  wav   ----  n/a
//   a.csf      8000   1     8  csf   1     55.2
#pragma once

#include "options.h"

namespace quorel {

// Prints the table on standard output and a line on standard error for each file that
// cannot be listed. True when every file was listed.
bool ListFiles(const CsfOptions& options);

}  // namespace quorel
