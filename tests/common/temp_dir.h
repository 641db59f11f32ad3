// A fresh private directory for one test, removed with everything in it afterwards.
#pragma once

#include "file_bytes.h"
#include "temp_folder.h"

#include <string>

namespace quorel {

class TempDir : public testkit::TempFolder {
public:
  TempDir() : testkit::TempFolder("quorel-wave") {}
  std::string File(const std::string& name) const { return *this / name; }
};

using testkit::ReadBytes;
using testkit::WriteBytes;

}  // namespace quorel
