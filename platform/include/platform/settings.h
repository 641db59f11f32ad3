// Settings kept between runs, in the user's configuration folder ($XDG_CONFIG_HOME, else
// ~/.config): "<program>/<program>.conf". Read and written by key ("Window/X"). Plain C++ only.
#pragma once

#include <string>

namespace quorel {

class TSettings {
public:
  explicit TSettings(const std::string& program);

  // The value stored under key, or fallback when there is none (or it is no number).
  std::string Get(const std::string& key, const std::string& fallback = "") const;
  int GetInt(const std::string& key, int fallback) const;
  bool Has(const std::string& key) const;
  void Set(const std::string& key, const std::string& value);
  void SetInt(const std::string& key, int value);
  // Writes what was set to the file now (it is also written when the object goes).
  bool Sync();

  // The file, as found when the object was made.
  const std::string& FileName() const { return file; }

private:
  std::string file;
};

}  // namespace quorel
