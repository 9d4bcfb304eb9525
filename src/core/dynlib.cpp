/*
 * Opens shared libraries with dlopen and hands out pointers into a process-wide map guarded by a
 * mutex, so each soname is loaded once and its Library stays valid for every later caller.
 */
#include "core/dynlib.hpp"

#include <dlfcn.h>

#include <map>
#include <mutex>

namespace velmora::dynlib {

void* Library::symbol(const char* name) const { return handle_ ? dlsym(handle_, name) : nullptr; }

Result<const Library*> open(std::string_view area, std::initializer_list<const char*> sonames) {
  static std::mutex mutex;
  static std::map<std::string, Library, std::less<>> loaded;
  std::lock_guard lock(mutex);
  std::vector<std::string> tried;
  for (const char* name : sonames) {
    // std::map nodes never move and entries are never erased, so the pointer returned here stays
    // valid.
    if (auto it = loaded.find(name); it != loaded.end()) return &it->second;
    if (void* handle = dlopen(name, RTLD_LAZY | RTLD_LOCAL)) {
      auto [it, _] = loaded.emplace(name, Library(handle));
      return &it->second;
    }
    tried.emplace_back(name);
  }
  return fail(CliError(std::string(area) + "_library_unavailable",
                       "A system library that this command needs could not be loaded", 500,
                       ExitKind::kInternal)
                  .with_detail("libraries", tried));
}

}  // namespace velmora::dynlib
