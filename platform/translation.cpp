// Translations through Qt's translators: the program's catalogue (embedded, or a file beside
// it) and the toolkit's own ones from Qt's translations folder.
#include "platform/translation.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <memory>
#include <string>
#include <unordered_map>

namespace quorel {

namespace {
// The translators installed into the application; they live as long as the process.
std::vector<std::unique_ptr<QTranslator>>& Installed() {
  static std::vector<std::unique_ptr<QTranslator>> translators;
  return translators;
}

// Qt's own catalogues that the program's windows show texts of (dialogs, boxes, key names).
const char* const ToolkitCatalogues[] = {"qtbase", "qtmultimedia"};

void Install(std::unique_ptr<QTranslator> translator) {
  QCoreApplication::installTranslator(translator.get());
  Installed().push_back(std::move(translator));
}
}  // namespace

std::string LoadTranslations(const std::string& name, const TTranslationResource* resources, int count,
                             const std::string& folder) {
  if (!QCoreApplication::instance()) return {};
  for (QString language : QLocale().uiLanguages()) {
    language = language.section(QLatin1Char('-'), 0, 0).toLower();  // "de-DE" is "de"
    if (language == QLatin1String("en") || language == QLatin1String("c"))
      return {};  // the program's own words
    auto translator = std::make_unique<QTranslator>();
    QDir where(QString::fromStdString(folder));
    if (where.isRelative())
      where.setPath(QDir(QCoreApplication::applicationDirPath()).filePath(where.path()));
    const QString file = where.filePath(QString::fromStdString(name) + QLatin1Char('_') + language + ".qm");
    bool loaded = !folder.empty() && QFile::exists(file) && translator->load(file);
    for (int i = 0; i < count && !loaded; ++i)
      if (resources[i].Language && language == QLatin1String(resources[i].Language))
        loaded = translator->load(resources[i].Data, int(resources[i].Size));
    if (!loaded) continue;
    Install(std::move(translator));
    const QString qtFolder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    for (const char* catalogue : ToolkitCatalogues) {
      auto qt = std::make_unique<QTranslator>();
      if (qt->load(QLatin1String(catalogue) + QLatin1Char('_') + language, qtFolder)) Install(std::move(qt));
    }
    return language.toStdString();
  }
  return {};
}

const char* TranslateText(const char* context, const char* text) {
  if (!text || !*text || !context) return text;
  static std::unordered_map<std::string, std::string> cache;
  std::string key = std::string(context) + '\x04' + text;
  auto found = cache.find(key);
  if (found == cache.end()) {
    const QString translated = QCoreApplication::translate(context, text);
    found = cache.emplace(std::move(key), translated.toStdString()).first;
  }
  return found->second.c_str();
}

}  // namespace quorel
