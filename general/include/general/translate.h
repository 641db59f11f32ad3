// The texts the user sees, in the user's language. Standard C++ only.
//
// A text is written in the program's English words and looked up when it is shown:
// Translate(context, text) for a text in place, TRANSLATE_NOOP(context, text) where a table of
// texts is defined (the lookup comes when an entry is shown). The context is a string literal
// naming where the text belongs, so that the translation tools find both (they are told these
// two names; data/translations/README.md). The program installs the lookup at start-up; until
// then, and in csf and the tests, every text stays as it is written.
#pragma once

#include <initializer_list>
#include <string>

namespace quorel {

// Marks `text` for translation in `context`; the text itself.
#define TRANSLATE_NOOP(context, text) text

// The translation of `text` in `context`, or `text` when there is none. A null or empty text
// is returned as it is. The result lives as long as the process.
const char* Translate(const char* context, const char* text);

// The lookup that Translate uses; null puts back the default, which keeps every text.
using TranslateHook = const char* (*)(const char* context, const char* text);
void SetTranslateHook(TranslateHook hook);

// `format` with %1 to %9 replaced by the arguments in order ("%%" is one "%"), so that a
// translation can place them where its language wants them.
std::string FormatText(const std::string& format, std::initializer_list<std::string> arguments);

}  // namespace quorel
