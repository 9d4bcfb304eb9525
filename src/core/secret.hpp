#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

// Tokens, passwords and secret values. The bytes live in one buffer of their own that is
// wiped when the value is dropped, and nothing turns a secret into text by accident: the
// only way to the bytes is `expose()`, which every use site spells out.
namespace velmora::secret {

class Secret {
 public:
  Secret() = default;
  explicit Secret(std::string_view text);
  explicit Secret(const char* text) : Secret(std::string_view(text)) {}
  // Takes the text and wipes the source string, so no second plain copy stays behind.
  explicit Secret(std::string&& text);

  Secret(const Secret& other);
  Secret& operator=(const Secret& other);
  Secret(Secret&& other) noexcept;
  Secret& operator=(Secret&& other) noexcept;
  ~Secret();

  std::string_view expose() const { return {data_.get(), size_}; }
  bool empty() const { return size_ == 0; }
  std::size_t size() const { return size_; }

  // Compares without stopping at the first differing byte.
  friend bool operator==(const Secret& a, const Secret& b);

 private:
  void assign(std::string_view text);
  void release() noexcept;

  std::unique_ptr<char[]> data_;
  std::size_t size_ = 0;
};

// Zeroes a string's whole buffer (capacity included) and empties it.
void wipe(std::string& text) noexcept;

}  // namespace velmora::secret
