#include "languages.h"

#include "general/translate.h"
#include "platform/translation.h"

namespace quorel {

// Built from quorel/translations/*.ts at build time (quorel/CMakeLists.txt).
extern const unsigned char QuorelDeQm[];
extern const unsigned QuorelDeQmSize;

namespace {
const char CatalogueName[] = "quorel";
// Where `make install` puts the compiled translations, from the executable's folder: a file
// there takes the place of the built-in one of its language.
const char InstalledFolder[] = "../share/quorel/translations";
}  // namespace

void LoadProgramTranslations() {
  const TTranslationResource built[] = {{"de", QuorelDeQm, QuorelDeQmSize}};
  if (!LoadTranslations(CatalogueName, built, int(sizeof built / sizeof built[0]), InstalledFolder).empty())
    SetTranslateHook(TranslateText);
}

}  // namespace quorel
