#pragma once

#include <string>
#include <string_view>

// Tokens, passwords and secret values. The bytes are wiped from memory when the holder is
// dropped (and from a moved-from holder), and there is no implicit way to turn a secret into
// text that could reach output: reading it takes an explicit `expose()`.
namespace velmora::secret {

class Secret {
 public:
  Secret() = default;
  explicit Secret(std::string value) : value_(std::move(value)) {}
  Secret(const Secret& other) : value_(other.value_) {}
  Secret(Secret&& other) noexcept;
  Secret& operator=(const Secret& other);
  Secret& operator=(Secret&& other) noexcept;
  ~Secret();

  // The secret's bytes, borrowed for the moment they are needed (a header, a request body).
  std::string_view expose() const { return value_; }
  bool empty() const { return value_.empty(); }

 private:
  void wipe() noexcept;
  std::string value_;
};

}  // namespace velmora::secret
