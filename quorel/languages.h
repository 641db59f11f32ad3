// The program in the user's language: its German translation (quorel/translations/), built
// into it and installed beside it, and the toolkit's own texts to match.
#pragma once

namespace quorel {

// Loads the translation for the user's languages, when there is one, and sends every
// Translate() through it. Call it once the application object exists, before the main window
// is made.
void LoadProgramTranslations();

}  // namespace quorel
