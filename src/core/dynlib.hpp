#pragma once

#include <initializer_list>
#include <string>

#include "core/error.hpp"

// Shared libraries loaded on first use. Local commands (help, usage errors, the version
// report) must not pay for loading the TLS and HTTP stack at start-up, so the modules that
// need libcurl or libcrypto open them here, once per process, and look their functions up.
namespace velmora::dynlib {

class Library {
 public:
  explicit Library(void* handle) : handle_(handle) {}
  // The address of a symbol, or null when the library lacks it.
  void* symbol(const char* name) const;

  // Typed lookup: `auto f = lib.function<int (*)(int)>("name");`
  template <class Fn>
  Fn function(const char* name) const {
    return reinterpret_cast<Fn>(symbol(name));
  }

 private:
  void* handle_;
};

// Opens the first of the given sonames that loads; the handle is kept for the life of the
// process. Fails with "<area>_library_unavailable" (500, kind 7) naming what was tried.
Result<const Library*> open(std::string_view area, std::initializer_list<const char*> sonames);

}  // namespace velmora::dynlib
