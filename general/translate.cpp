/*
 * Passes texts through one replaceable function pointer, and fills numbered placeholders in a
 * single pass, so inserted arguments are not scanned again.
 */
#include "general/translate.h"

#include <vector>

namespace quorel {

namespace {
const char* KeepText(const char*, const char* text) { return text; }
TranslateHook Hook = KeepText;
}  // namespace

const char* Translate(const char* context, const char* text) {
  // Answered here, so a hook never receives a null or empty text or a null context.
  if (!text || !*text || !context) return text;
  return Hook(context, text);
}

void SetTranslateHook(TranslateHook hook) { Hook = hook ? hook : KeepText; }

std::string FormatText(const std::string& format, std::initializer_list<std::string> arguments) {
  const std::vector<std::string> args(arguments);
  std::string out;
  out.reserve(format.size());
  for (size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    if (c == '%' && i + 1 < format.size()) {
      const char next = format[i + 1];
      if (next == '%') {
        out += '%';
        ++i;
        continue;
      }
      // With two arguments, %2 gives index 1 and is replaced; %3 gives index 2 and stays as
      // written.
      if (next >= '1' && next <= '9' && size_t(next - '1') < args.size()) {
        out += args[size_t(next - '1')];
        ++i;
        continue;
      }
    }
    out += c;
  }
  return out;
}

}  // namespace quorel
