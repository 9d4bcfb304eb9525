/*
 * Holds secret bytes in a heap buffer sized to them and zeroes it with explicit_bzero before
 * dropping it, on copy-assignment, move-assignment and destruction. Moves hand the buffer over and
 * leave the source empty, size zero.
 */
#include "core/secret.hpp"

#include <string.h>

#include <utility>

namespace velmora::secret {

Secret::Secret(std::string_view text) { assign(text); }

// The source string is wiped after the copy, capacity included.
Secret::Secret(std::string&& text) {
  assign(text);
  wipe(text);
}

Secret::Secret(const Secret& other) { assign(other.expose()); }

Secret& Secret::operator=(const Secret& other) {
  if (this != &other) {
    release();
    assign(other.expose());
  }
  return *this;
}

Secret::Secret(Secret&& other) noexcept
    : data_(std::move(other.data_)), size_(std::exchange(other.size_, 0)) {}

Secret& Secret::operator=(Secret&& other) noexcept {
  if (this != &other) {
    release();
    data_ = std::move(other.data_);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

Secret::~Secret() { release(); }

// Callers release first or start empty; empty text allocates nothing, so expose then gives size
// zero.
void Secret::assign(std::string_view text) {
  if (text.empty()) return;
  data_ = std::make_unique_for_overwrite<char[]>(text.size());
  memcpy(data_.get(), text.data(), text.size());
  size_ = text.size();
}

void Secret::release() noexcept {
  if (data_) explicit_bzero(data_.get(), size_);
  data_.reset();
  size_ = 0;
}

// Unequal sizes return at once; equal sizes OR every byte difference together before answering.
bool operator==(const Secret& a, const Secret& b) {
  if (a.size_ != b.size_) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size_; ++i) {
    diff |= static_cast<unsigned char>(a.data_[i] ^ b.data_[i]);
  }
  return diff == 0;
}

void wipe(std::string& text) noexcept {
  // Bytes past the size may still hold an earlier, longer content: cover the capacity.
  text.resize(text.capacity());
  explicit_bzero(text.data(), text.size());
  text.clear();
}

}  // namespace velmora::secret
