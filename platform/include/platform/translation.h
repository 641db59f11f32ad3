// The program in the user's language: its own translations and the toolkit's (so that its
// file dialog and boxes match). Plain C++ only.
#pragma once

#include <string>

namespace quorel {

// One compiled translation of the program (a .qm file's bytes) and its language ("de").
struct TTranslationResource {
  const char* Language;
  const unsigned char* Data;
  unsigned Size;
};

// Loads, for the user's languages (the locale's: LANGUAGE, LC_ALL, LC_MESSAGES, LANG), the
// first of the program's translations that fits and the toolkit's own for that language, and
// makes them the ones TranslateText looks in. A file `<name>_<language>.qm` in `folder` takes
// the place of the resource of its language; a relative folder is taken from the executable's. Call it once
// the application object exists. Returns the language loaded, or "" when the program stays in its own words.
std::string LoadTranslations(const std::string& name, const TTranslationResource* resources, int count,
                             const std::string& folder);

// The translation of `text` in `context` (general/translate.h's hook), or `text` itself. The
// result lives as long as the process.
const char* TranslateText(const char* context, const char* text);

}  // namespace quorel
