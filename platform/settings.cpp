// Settings over the toolkit's settings file, in the INI format. The file's place is taken from
// the environment each time, so that a test can give it a scratch configuration folder.
#include "platform/settings.h"

#include <QSettings>
#include <QString>

#include <cstdlib>

namespace quorel {

namespace {
// Reads and writes string and integer values in one INI file per program, at a path fixed when a
// TSettings is constructed. Each method opens its own QSettings on that path, so no open object is
// carried from call to call. XDG_CONFIG_HOME counts only as an absolute path; otherwise the folder
// is HOME plus "/.config", and an unset HOME gives "/.config".
std::string ConfigFolder() {
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && config[0] == '/') return config;
  const char* home = std::getenv("HOME");
  return std::string(home ? home : "") + "/.config";
}

}  // namespace

TSettings::TSettings(const std::string& program)
    : file(ConfigFolder() + "/" + program + "/" + program + ".conf") {}

std::string TSettings::Get(const std::string& key, const std::string& fallback) const {
  const QSettings settings(QString::fromStdString(file), QSettings::IniFormat);
  const QVariant value = settings.value(QString::fromStdString(key));
  // Only an absent key gives the fallback; a key stored with empty text gives the empty string.
  return value.isValid() ? value.toString().toStdString() : fallback;
}

int TSettings::GetInt(const std::string& key, int fallback) const {
  const QSettings settings(QString::fromStdString(file), QSettings::IniFormat);
  bool ok = false;
  // An absent key and text that is no number both leave `ok` false.
  const int value = settings.value(QString::fromStdString(key)).toInt(&ok);
  return ok ? value : fallback;
}

bool TSettings::Has(const std::string& key) const {
  const QSettings settings(QString::fromStdString(file), QSettings::IniFormat);
  return settings.contains(QString::fromStdString(key));
}

void TSettings::Set(const std::string& key, const std::string& value) {
  QSettings settings(QString::fromStdString(file), QSettings::IniFormat);
  // Nothing is reported here; Sync is the method that returns a status.
  settings.setValue(QString::fromStdString(key), QString::fromStdString(value));
}

void TSettings::SetInt(const std::string& key, int value) {
  QSettings settings(QString::fromStdString(file), QSettings::IniFormat);
  settings.setValue(QString::fromStdString(key), value);
}

bool TSettings::Sync() {
  QSettings settings(QString::fromStdString(file), QSettings::IniFormat);
  settings.sync();
  return settings.status() == QSettings::NoError;
}

}  // namespace quorel
