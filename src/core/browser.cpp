#include "core/browser.hpp"
#include "core/ascii.hpp"

#include <algorithm>
#include <cctype>

namespace velmora::browser {

json::Value BrowserOpenResult::to_json() const {
  json::Object o;
  o["attempted"] = attempted;
  o["opened"] = opened;
  if (reason) o["reason"] = *reason;
  return o;
}

namespace {

using ascii::to_lower;

// The host of an absolute URL after "scheme://", without user info or port.
std::string host_of(std::string_view rest) {
  auto end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  if (!authority.empty() && authority.front() == '[') {
    auto close = authority.find(']');
    return close == std::string_view::npos ? std::string() : to_lower(authority.substr(0, close + 1));
  }
  return to_lower(authority.substr(0, authority.find(':')));
}

bool is_loopback_host(const std::string& host) {
  if (host == "localhost" || host == "[::1]") return true;
  // 127.0.0.0/8 in dotted form.
  if (host.rfind("127.", 0) != 0) return false;
  return std::all_of(host.begin(), host.end(),
                     [](char c) { return c == '.' || (c >= '0' && c <= '9'); });
}

}  // namespace

bool is_openable_url(std::string_view url) {
  // Nothing that a launcher could read as an option or a local path, and no white space or
  // control characters that would change what is opened.
  for (unsigned char c : url)
    if (c <= 0x20 || c == 0x7F) return false;
  std::string head = to_lower(url.substr(0, 8));
  if (head.rfind("https://", 0) == 0) return !host_of(url.substr(8)).empty();
  if (head.rfind("http://", 0) == 0) return is_loopback_host(host_of(url.substr(7)));
  return false;
}

BrowserOpenResult open_verification_url(std::string_view url, bool open_browser,
                                        system::System& sys) {
  if (!open_browser) return {false, false, "disabled"};
  if (!is_openable_url(url)) return {false, false, "unsafe_url"};
#if defined(__APPLE__)
  std::vector<std::string> argv{"open", std::string(url)};
#elif defined(__linux__)
  std::vector<std::string> argv{"xdg-open", std::string(url)};
#else
  return {false, false, "unsupported_os"};
#endif
  auto started = sys.spawn_detached(argv);
  if (!started) return {true, false, started.error()};
  return {true, true, std::nullopt};
}

}  // namespace velmora::browser
