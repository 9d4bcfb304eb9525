#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "support/read_file.hpp"

namespace velmora::testing {

// Every entry below a folder, by its path relative to it: its kind, its permission bits and
// what it holds (a file's bytes, a link's target as written). Two of them are equal when
// nothing below the folder changed.
using TreeEntries = std::map<std::string, std::string>;

inline TreeEntries tree_entries(const std::filesystem::path& root) {
  TreeEntries out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    struct stat st {};
    ::lstat(e.path().c_str(), &st);
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    std::string& entry = out[e.path().lexically_relative(root).string()];
    if (e.is_symlink()) entry = "link -> " + std::filesystem::read_symlink(e.path()).string();
    else if (e.is_directory()) entry = std::string("dir ") + mode;
    else entry = std::string("file ") + mode + " " + read_file(e.path());
  }
  return out;
}

}  // namespace velmora::testing
