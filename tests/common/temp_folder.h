// A fresh private folder for a test, removed with everything in it at destruction, or by the
// leftovers watcher if the test process dies first.
#pragma once

#include "leftovers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace quorel {

namespace testkit {

// The names in a folder (not recursive), sorted.
inline std::vector<std::string> SortedNames(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class TempFolder {
public:
  // Made below the system's temporary folder as "<prefix>-XXXXXX", mode 0700.
  explicit TempFolder(const std::string& prefix = "quorel-test") {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data())) ADD_FAILURE() << "mkdtemp failed";
    path = pattern;
    Leftovers::Folder(path);
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
    Leftovers::ForgetFolder(path);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& Path() const { return path; }
  std::string operator/(const std::string& name) const { return path + "/" + name; }
  // The names in the folder, or in its subfolder `sub`, sorted.
  std::vector<std::string> Entries(const std::string& sub = "") const {
    return SortedNames(sub.empty() ? path : *this / sub);
  }

private:
  std::string path;
};

}  // namespace testkit

}  // namespace quorel
