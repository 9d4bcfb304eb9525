#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Absolute URLs as the client builds and compares them. Parsing follows the URL standard for
// the parts the client relies on: the scheme and the host of the web schemes are lower-cased,
// a default port is dropped, an empty path is written "/", "." and ".." segments of a parsed
// URL are resolved, and characters a part cannot hold are percent-encoded (existing escapes
// stay as written).
namespace velmora::url {

struct Url {
  std::string scheme;    // lower case, without ":"
  std::string username;  // percent-encoded as written
  std::string password;
  bool has_authority = false;    // "//" followed the scheme
  std::string host;              // lower case for the web schemes; IPv6 hosts in brackets
  std::optional<std::uint16_t> port;  // none when absent or the scheme's default
  std::string path;              // "/..." for hierarchical URLs; an opaque path otherwise
  std::optional<std::string> query;     // without "?"; an empty query stays present
  std::optional<std::string> fragment;  // without "#"

  bool is_special() const;  // http, https, ws, wss, ftp or file
  // The port a connection uses: the explicit one, else the scheme's default (none if unknown).
  std::optional<std::uint16_t> effective_port() const;

  // scheme "://" host, then ":" port when it is not the default; "null" for schemes without
  // a tuple origin.
  std::string origin() const;
  // The whole URL.
  std::string to_string() const;
  // The URL as a request target is sent: without its fragment.
  std::string without_fragment() const;

  // Replaces the path with `path` (which begins with "/"), under the path rules of the
  // standard: characters outside the path set are percent-encoded and "." and ".." segments
  // are resolved.
  void set_path(std::string_view path);
};

// Parses an absolute URL; the error is a short description of what is wrong.
std::expected<Url, std::string> parse(std::string_view text);

// True when both are web URLs (http, https, ws, wss, ftp) with the same scheme, host and port.
bool same_origin(const Url& a, const Url& b);

// True for "localhost", "127.0.0.1" and "[::1]" exactly, hosts as `parse` writes them: the
// names of this machine that may be reached over plain HTTP.
bool is_loopback_host(std::string_view host);

// True when the path holds a "." or ".." segment, also written with "%2e" in any case, with
// "/" or "\" as the separator: such a path would address another resource once resolved.
bool has_dot_segment(std::string_view path);

// One path segment: ASCII letters, digits and "-", ".", "_", "~" stay; every other byte becomes
// "%" and two upper-case hexadecimal digits.
std::string encode_path_segment(std::string_view text);

// application/x-www-form-urlencoded: ASCII letters, digits and "*", "-", ".", "_" stay, a space
// becomes "+", every other byte "%" and two upper-case hexadecimal digits.
std::string form_encode(std::string_view text);
// "k=v" pairs, each side form-encoded, joined by "&", in list order.
std::string form_query(const std::vector<std::pair<std::string, std::string>>& pairs);

}  // namespace velmora::url
