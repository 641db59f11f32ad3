// Whole files as bytes, for tests: written and read in one go, with no knowledge of any
// file format. Plain C++ only, so that every test suite (the platform's too) can use it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace quorel {

namespace testkit {

using Bytes = std::vector<std::uint8_t>;

// Replaces the file's contents with `bytes`; false when they could not all be written.
inline bool WriteBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return out.good();
}

// The file's contents; empty when it cannot be read.
inline Bytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Whether anything stands at the path, a dangling symbolic link included.
inline bool Exists(const std::string& path) {
  return std::filesystem::exists(std::filesystem::symlink_status(path));
}

}  // namespace testkit

}  // namespace quorel
