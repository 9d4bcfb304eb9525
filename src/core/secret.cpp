#include "core/secret.hpp"

#include <string.h>

namespace velmora::secret {

namespace {

// Clears every byte the string may hold, the unused capacity and the inline buffer included.
void wipe_string(std::string& s) noexcept {
  explicit_bzero(s.data(), s.capacity());
  s.clear();
}

}  // namespace

Secret::Secret(Secret&& other) noexcept : value_(std::move(other.value_)) {
  // A short string is copied out of the inline buffer rather than stolen: clear the source.
  wipe_string(other.value_);
}

Secret& Secret::operator=(const Secret& other) {
  if (this != &other) {
    wipe();
    value_ = other.value_;
  }
  return *this;
}

Secret& Secret::operator=(Secret&& other) noexcept {
  if (this != &other) {
    wipe();
    value_ = std::move(other.value_);
    wipe_string(other.value_);
  }
  return *this;
}

Secret::~Secret() { wipe(); }

void Secret::wipe() noexcept { wipe_string(value_); }

}  // namespace velmora::secret
