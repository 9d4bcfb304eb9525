#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "core/system.hpp"

// Opening the sign-in verification address in the user's browser.
namespace velmora::browser {

struct BrowserOpenResult {
  bool attempted = false;
  bool opened = false;
  std::optional<std::string> reason;  // "disabled", "unsupported_os", "unsafe_url" or a start error

  json::Value to_json() const;
};

// True for an absolute https address, or an http address on a loopback host.
bool is_openable_url(std::string_view url);

// Never fails: every problem becomes the result. The opener is never waited for.
BrowserOpenResult open_verification_url(std::string_view url, bool open_browser,
                                        system::System& sys);

}  // namespace velmora::browser
