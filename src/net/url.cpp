/*
 * Parses absolute URLs into Url values and writes them back as text, following the URL standard's
 * steps for the parts it handles. parse trims the input and strips tabs and line breaks. It then
 * reads the scheme, cuts the fragment and then the query off the end, splits the authority into
 * userinfo, host and port, and hands what is left to parse_path. Hosts go through parse_host:
 * brackets lead to IPv6 normalisation, and web hosts are decoded, mapped by idna and, when they
 * end in a number, rewritten as dotted IPv4. All encoding goes through escape, either with an
 * encode set judged by in_set or with the fixed keep rules of encode_path_segment and form_encode.
 */
#include "net/url.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cstdio>

#include "core/ascii.hpp"
#include "core/json.hpp"
#include "net/idna.hpp"

namespace velmora::url {

namespace {

// Upper-case digits indexed by a nibble, so append_escape writes byte 0xE9 as "%E9".
constexpr char kHex[] = "0123456789ABCDEF";

bool is_alpha(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool is_alnum(unsigned char c) { return is_alpha(c) || is_digit(c); }

// Reads one hexadecimal digit in either case, or gives -1; percent_decode and ipv4_number both
// treat -1 as "not a digit".
int hex_value(unsigned char c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void append_escape(unsigned char c, std::string& out) {
  out.push_back('%');
  out.push_back(kHex[c >> 4]);
  out.push_back(kHex[c & 0x0F]);
}

// The percent-encode sets of the standard, smallest first; each includes the ones above it.
enum class EncodeSet { kC0Control, kFragment, kQuery, kSpecialQuery, kPath, kUserinfo };

// Bytes below 0x20 and above 0x7E belong to every set, so each encoded part stays printable ASCII.
// That covers DEL and every non-ASCII byte. Each wider set then adds its own characters, for
// example kPath is kQuery plus "?", "^", "`", "{" and "}".
bool in_set(unsigned char c, EncodeSet set) {
  if (c < 0x20 || c > 0x7E) return true;
  switch (set) {
    case EncodeSet::kC0Control: return false;
    case EncodeSet::kFragment: return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case EncodeSet::kQuery: return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case EncodeSet::kSpecialQuery: return in_set(c, EncodeSet::kQuery) || c == '\'';
    case EncodeSet::kPath:
      return in_set(c, EncodeSet::kQuery) || c == '?' || c == '^' || c == '`' || c == '{' || c == '}';
    case EncodeSet::kUserinfo:
      return in_set(c, EncodeSet::kPath) || c == '/' || c == ':' || c == ';' || c == '=' ||
             c == '@' || (c >= '[' && c <= '^') || c == '|';
  }
  // Reached for no listed enumerator; any other value escapes the byte.
  return true;
}

// Copies the bytes `keep` accepts and escapes every other one ("+" for a space when asked).
template <class Keep>
std::string escape(std::string_view text, Keep keep, bool space_as_plus = false) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (keep(c))
      out.push_back(static_cast<char>(c));
    else if (space_as_plus && c == ' ')
      out.push_back('+');
    else
      append_escape(c, out);
  }
  return out;
}

// Keeps what the chosen set does not contain. "%" is in no set, so escapes already written pass
// through unchanged.
std::string encode(std::string_view text, EncodeSet set) {
  return escape(text, [set](unsigned char c) { return !in_set(c, set); });
}

// "%" and two hex digits become that byte. A "%" without two valid digits after it, such as "%zz"
// or "%4" at the end, is copied as written. Example: "a%2fb" gives "a/b".
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    int hi = -1, lo = -1;
    // Requiring i + 2 < size ensures both digit positions exist before they are read.
    if (text[i] == '%' && i + 2 < text.size()) {
      hi = hex_value(static_cast<unsigned char>(text[i + 1]));
      lo = hex_value(static_cast<unsigned char>(text[i + 2]));
    }
    if (hi >= 0 && lo >= 0) {
      out.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

bool iequals(std::string_view a, std::string_view b) { return ascii::equals_any_case(a, b); }

// Dots also count when written as "%2e" in either case, so "%2E" and ".%2e" are caught like "."
// and "..".
bool is_single_dot(std::string_view s) { return s == "." || iequals(s, "%2e"); }
bool is_double_dot(std::string_view s) {
  return s == ".." || iequals(s, ".%2e") || iequals(s, "%2e.") || iequals(s, "%2e%2e");
}

// Only these schemes have a default port. origin, same_origin and special_scheme all rely on this
// list.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

bool special_scheme(std::string_view scheme) {
  return default_port(scheme).has_value() || scheme == "file";
}

// The standard ignores tabs and line breaks anywhere in a URL.
std::string without_tabs_and_newlines(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
  }
  return out;
}

// The path state of the standard over `input` (which begins with a separator, or is empty).
std::string parse_path(std::string_view input, bool special) {
  // A backslash separates segments only for special URLs.
  auto is_sep = [&](char c) { return c == '/' || (special && c == '\\'); };
  std::vector<std::string> segments;
  // The leading separator is skipped so that the first segment is not read as an empty one.
  std::size_t i = (!input.empty() && is_sep(input[0])) ? 1 : 0;
  while (true) {
    std::size_t end = i;
    while (end < input.size() && !is_sep(input[end])) ++end;
    std::string_view seg = input.substr(i, end - i);
    bool last = end >= input.size();
    // ".." drops the previous segment and does nothing at the root; "." is dropped. When either is
    // the last segment, an empty one is added so the path keeps its trailing "/". Example:
    // "/a/b/.." gives "/a/", and "/a/./b" gives "/a/b".
    if (is_double_dot(seg)) {
      if (!segments.empty()) segments.pop_back();
      if (last) segments.emplace_back();
    } else if (is_single_dot(seg)) {
      if (last) segments.emplace_back();
    } else {
      // Each ordinary segment is encoded on its own. "%" is kept, so "%2F" stays an escape and
      // never becomes a separator.
      segments.push_back(encode(seg, EncodeSet::kPath));
    }
    if (last) break;
    i = end + 1;
  }
  // Every pass that ends the loop adds a segment, so even empty input is written as "/".
  std::string out;
  for (const auto& s : segments) {
    out.push_back('/');
    out += s;
  }
  if (out.empty() && special) out.push_back('/');
  return out;
}

// IPv4 numbers as the standard reads them: decimal, octal with a leading 0, hex with 0x.
std::optional<std::uint64_t> ipv4_number(std::string_view part) {
  // An empty part is not a number, but "0" and a bare "0x" both read as zero.
  if (part.empty()) return std::nullopt;
  int base = 10;
  // The prefix picks the base: "0x1F" is 31, "017" is 15, "17" is 17.
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    base = 16;
    part.remove_prefix(2);
  } else if (part.size() >= 2 && part[0] == '0') {
    base = 8;
    part.remove_prefix(1);
  }
  if (part.empty()) return 0;
  std::uint64_t n = 0;
  for (unsigned char c : part) {
    int d = hex_value(c);
    // A digit at or above the base ends the parse, so "08" and "0xg" are not numbers.
    if (d < 0 || d >= base) return std::nullopt;
    n = n * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(d);
    if (n > 0xFFFFFFFFull) n = 0x100000000ull;  // stays out of range without overflowing
  }
  return n;
}

// Always returns at least one part. A trailing dot gives a final empty part, so "a.b." splits into
// "a", "b" and "".
std::vector<std::string_view> split_dots(std::string_view host) {
  std::vector<std::string_view> parts;
  std::size_t i = 0;
  while (true) {
    std::size_t dot = host.find('.', i);
    parts.push_back(host.substr(i, dot == std::string_view::npos ? std::string_view::npos : dot - i));
    if (dot == std::string_view::npos) break;
    i = dot + 1;
  }
  return parts;
}

// Decides whether a host must be read as IPv4. One trailing empty label is dropped, then the last
// label must be all decimal digits or a valid 0x number. Examples: "foo.0x1a" and "example.123"
// give true (the latter then fails in parse_ipv4), and "example.com." gives false.
bool ends_in_number(std::string_view host) {
  auto parts = split_dots(host);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  if (!last.empty() && std::all_of(last.begin(), last.end(), [](unsigned char c) { return is_digit(c); }))
    return true;
  return ipv4_number(last).has_value() && last.size() >= 2 && last[0] == '0' &&
         (last[1] == 'x' || last[1] == 'X');
}

std::expected<std::string, std::string> parse_ipv4(std::string_view host) {
  auto parts = split_dots(host);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::unexpected("invalid IPv4 address");
  std::vector<std::uint64_t> numbers;
  for (auto p : parts) {
    auto n = ipv4_number(p);
    if (!n) return std::unexpected("invalid IPv4 address");
    numbers.push_back(*n);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::unexpected("invalid IPv4 address");
  }
  // With n numbers the last one may span 5 - n bytes, so the limit is 2^32 for one number and 2^8
  // for four.
  std::uint64_t limit = 1ull << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return std::unexpected("invalid IPv4 address");
  std::uint64_t ip = numbers.back();
  // The number at index i goes into byte i counted from the top, so the first number always lands
  // in the top byte.
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) ip += numbers[i] << (8 * (3 - i));
  return std::to_string((ip >> 24) & 0xFF) + "." + std::to_string((ip >> 16) & 0xFF) + "." +
         std::to_string((ip >> 8) & 0xFF) + "." + std::to_string(ip & 0xFF);
}

// "[...]" in the standard's form: lower-case hex, the longest run of zero pieces compressed.
std::expected<std::string, std::string> parse_ipv6(std::string_view inner) {
  std::string text(inner);
  std::array<unsigned char, 16> bytes{};
  // inet_pton does the syntax check and yields sixteen bytes, which are regrouped into eight
  // 16-bit pieces.
  if (inet_pton(AF_INET6, text.c_str(), bytes.data()) != 1)
    return std::unexpected("invalid IPv6 address");
  std::array<unsigned, 8> pieces{};
  for (int i = 0; i < 8; ++i) pieces[i] = (bytes[2 * i] << 8) | bytes[2 * i + 1];
  // Finds the longest run of zero pieces. best_len starts at 1, so a single zero piece is never
  // compressed, and a tie keeps the first run. Example: in 1:0:0:2:0:0:0:3 the second run is
  // compressed.
  int best = -1, best_len = 1;
  for (int i = 0; i < 8;) {
    int j = i;
    while (j < 8 && pieces[j] == 0) ++j;
    if (j - i > best_len) {
      best = i;
      best_len = j - i;
    }
    i = (j == i) ? i + 1 : j;
  }
  std::string out = "[";
  for (int i = 0; i < 8; ++i) {
    // The run is written as "::" at the start, or otherwise as one more ":" after the separator
    // already appended, and the loop then skips past it. So "::1", "1::" and "1::2" each carry a
    // single "::".
    if (i == best) {
      out += (i == 0) ? "::" : ":";
      i += best_len - 1;
      continue;
    }
    char buf[8];
    // "%x" writes lower-case hex without leading zeros, so 0x00AB appears as "ab".
    std::snprintf(buf, sizeof buf, "%x", pieces[i]);
    out += buf;
    if (i != 7) out.push_back(':');
  }
  out.push_back(']');
  return out;
}

// Bytes no host may hold. Opaque hosts are checked against exactly these; web hosts are checked
// against these and a few more.
bool forbidden_host_byte(unsigned char c) {
  switch (c) {
    case 0: case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':': case '<':
    case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

std::expected<std::string, std::string> parse_host(std::string_view input, bool special) {
  // Brackets mark an IPv6 literal, and the text between them must parse in full.
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']') return std::unexpected("invalid IPv6 address");
    return parse_ipv6(input.substr(1, input.size() - 2));
  }
  // Other schemes keep an opaque host: forbidden bytes fail, and only controls and non-ASCII bytes
  // are escaped.
  if (!special) {
    for (unsigned char c : input) {
      if (forbidden_host_byte(c)) return std::unexpected("invalid host");
    }
    return encode(input, EncodeSet::kC0Control);
  }
  std::string decoded = percent_decode(input);
  if (!json::is_valid_utf8(decoded)) return std::unexpected("invalid host");
  auto host = idna::domain_to_ascii(decoded);
  if (!host) return std::unexpected(host.error());
  // The byte check is repeated on the mapped result, adding "%", controls and DEL, since decoding
  // can produce bytes the raw text did not show.
  for (unsigned char c : *host) {
    if (forbidden_host_byte(c) || c < 0x20 || c == '%' || c == 0x7F) return std::unexpected("invalid host");
  }
  if (host->empty()) return std::unexpected("empty host");
  // A host whose last label looks numeric must be a valid IPv4 address; any other host keeps its
  // mapped form.
  if (ends_in_number(*host)) return parse_ipv4(*host);
  return host;
}

}  // namespace

bool Url::is_special() const { return special_scheme(scheme); }

// port only holds a non-default value, so falling back to the default gives the port in use either
// way. The result is none for schemes without a default.
std::optional<std::uint16_t> Url::effective_port() const {
  return port ? port : default_port(scheme);
}

// Only schemes with a default port have a tuple origin; file and all non-special schemes give
// "null".
std::string Url::origin() const {
  if (!default_port(scheme)) return "null";
  std::string out = scheme;
  out.append("://").append(host);
  if (port) out.append(":").append(std::to_string(*port));
  return out;
}

std::string Url::without_fragment() const {
  std::string out = scheme;
  out.push_back(':');
  if (has_authority) {
    out.append("//");
    // Userinfo is written only when one of its parts is non-empty, and an empty password drops its
    // ":".
    if (!username.empty() || !password.empty()) {
      out.append(username);
      if (!password.empty()) out.append(":").append(password);
      out.push_back('@');
    }
    out.append(host);
    if (port) out.append(":").append(std::to_string(*port));
  } else if (path.starts_with("//")) {
    // Without a host, a path that begins with an empty segment would read back as a host:
    // "/." keeps it a path, as the standard writes it.
    out.append("/.");
  }
  out.append(path);
  // An empty but present query is written as a lone "?".
  if (query) out.append("?").append(*query);
  return out;
}

std::string Url::to_string() const {
  std::string out = without_fragment();
  if (fragment) out.append("#").append(*fragment);
  return out;
}

// is_special is read from the current scheme, so backslashes in new_path separate segments only
// for special schemes.
void Url::set_path(std::string_view new_path) {
  path = parse_path(without_tabs_and_newlines(new_path), is_special());
}

std::expected<Url, std::string> parse(std::string_view text) {
  // Surrounding C0 controls and spaces are ignored, and so are tabs and line breaks inside.
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
  std::string input = without_tabs_and_newlines(text);
  std::string_view rest = input;

  Url url;
  // The scheme must start with a letter and end at a ":". Text such as "//host" or "1abc:x" is
  // treated as relative and refused.
  std::size_t colon = rest.find(':');
  if (colon == std::string_view::npos || colon == 0 || !is_alpha(static_cast<unsigned char>(rest[0])))
    return std::unexpected("relative URL without a base");
  for (std::size_t i = 0; i < colon; ++i) {
    unsigned char c = static_cast<unsigned char>(rest[i]);
    if (!is_alnum(c) && c != '+' && c != '-' && c != '.')
      return std::unexpected("relative URL without a base");
    // The scheme is lower-cased byte by byte, so "HTTPS" becomes "https".
    url.scheme.push_back(ascii::lower(static_cast<char>(c)));
  }
  rest.remove_prefix(colon + 1);
  const bool special = url.is_special();
  auto is_sep = [&](char c) { return c == '/' || (special && c == '\\'); };

  // Fragment and query come off the end first; what remains is authority and path.
  if (auto hash = rest.find('#'); hash != std::string_view::npos) {
    // The fragment is cut at the first "#" before the query is looked for, so a "?" after "#"
    // stays in the fragment.
    url.fragment = encode(rest.substr(hash + 1), EncodeSet::kFragment);
    rest = rest.substr(0, hash);
  }
  if (auto q = rest.find('?'); q != std::string_view::npos) {
    // Special schemes also escape "'" in the query.
    url.query = encode(rest.substr(q + 1), special ? EncodeSet::kSpecialQuery : EncodeSet::kQuery);
    rest = rest.substr(0, q);
  }

  bool authority = false;
  // Web schemes other than file always have an authority, and any number of "/" or "\" before it
  // are skipped, so "http:example.com" still reaches host example.com. Other schemes need two
  // separators.
  if (special && url.scheme != "file") {
    while (!rest.empty() && is_sep(rest.front())) rest.remove_prefix(1);
    authority = true;
  } else if (rest.size() >= 2 && is_sep(rest[0]) && is_sep(rest[1])) {
    rest.remove_prefix(2);
    authority = true;
  }

  // file URLs are always written with "//", even when the input had none.
  url.has_authority = authority || url.scheme == "file";
  if (authority) {
    std::size_t end = 0;
    while (end < rest.size() && !is_sep(rest[end])) ++end;
    std::string_view auth = rest.substr(0, end);
    rest.remove_prefix(end);
    // The last "@" ends the userinfo, so "a@b@host" gives username "a%40b" and host "host". The
    // first ":" within the userinfo splits username from password.
    if (auto at = auth.rfind('@'); at != std::string_view::npos) {
      std::string_view info = auth.substr(0, at);
      auth.remove_prefix(at + 1);
      auto c = info.find(':');
      url.username = encode(info.substr(0, c), EncodeSet::kUserinfo);
      if (c != std::string_view::npos) url.password = encode(info.substr(c + 1), EncodeSet::kUserinfo);
    }
    std::string_view host_text = auth;
    std::optional<std::string_view> port_text;
    std::size_t split = std::string_view::npos;
    // A bracketed host ends at "]" and a port must follow it directly: "[::1]:8080" splits after
    // "]", while "[::1]x" fails.
    if (!auth.empty() && auth.front() == '[') {
      auto close = auth.find(']');
      if (close == std::string_view::npos) return std::unexpected("invalid IPv6 address");
      if (close + 1 < auth.size()) {
        if (auth[close + 1] != ':') return std::unexpected("invalid host");
        split = close + 1;
      }
    } else {
      split = auth.find(':');
    }
    if (split != std::string_view::npos) {
      host_text = auth.substr(0, split);
      port_text = auth.substr(split + 1);
    }
    // Only file and non-special schemes may have an empty host, and then only with no userinfo and
    // no port.
    if (host_text.empty()) {
      if (special && url.scheme != "file") return std::unexpected("empty host");
      if (!url.username.empty() || !url.password.empty() || (port_text && !port_text->empty()))
        return std::unexpected("credentials or port without a host");
    } else {
      auto host = parse_host(host_text, special);
      if (!host) return std::unexpected(host.error());
      url.host = std::move(*host);
    }
    if (port_text && !port_text->empty()) {
      std::uint32_t value = 0;
      for (unsigned char c : *port_text) {
        if (!is_digit(c)) return std::unexpected("invalid port number");
        value = value * 10 + (c - '0');
        if (value > 65535) return std::unexpected("port number out of range");
      }
      if (default_port(url.scheme) != value) url.port = static_cast<std::uint16_t>(value);
    }
  }

  // With no authority, a non-special URL whose rest does not start with a separator keeps it as an
  // opaque path: no dot resolution, and only controls and non-ASCII bytes escaped.
  if (!authority && !rest.empty() && !is_sep(rest.front()) && !special) {
    url.path = encode(rest, EncodeSet::kC0Control);  // an opaque path, as in "mailto:x"
  } else {
    url.path = parse_path(rest, special);
  }
  return url;
}

// A URL without a default port has an opaque origin that matches nothing, not even itself.
// Comparing effective ports makes an explicit default port equal to none.
bool same_origin(const Url& a, const Url& b) {
  if (!default_port(a.scheme)) return false;
  return a.scheme == b.scheme && a.host == b.host && a.effective_port() == b.effective_port();
}

bool is_loopback_host(std::string_view host) {
  return host == "localhost" || host == "127.0.0.1" || host == "[::1]";
}

// Tabs and line breaks are removed first, as parse would remove them, so "/a/.\t./b" is caught.
// Every piece between "/" or "\" is checked, including the one before the first separator.
bool has_dot_segment(std::string_view path) {
  std::string clean = without_tabs_and_newlines(path);
  std::string_view rest = clean;
  while (true) {
    std::size_t end = rest.find_first_of("/\\");
    std::string_view seg = rest.substr(0, end);
    if (is_single_dot(seg) || is_double_dot(seg)) return true;
    if (end == std::string_view::npos) return false;
    rest.remove_prefix(end + 1);
  }
}

// Unlike the encode sets, this escapes "%" itself, so the result is one literal segment: "a/b"
// gives "a%2Fb" and "50%" gives "50%25".
std::string encode_path_segment(std::string_view text) {
  return escape(text, [](unsigned char c) {
    return is_alnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
  });
}

// Here "~" is escaped and "*" is kept, the reverse of encode_path_segment. A space becomes "+", so
// "a b&c" gives "a+b%26c".
std::string form_encode(std::string_view text) {
  return escape(
      text, [](unsigned char c) { return is_alnum(c) || c == '*' || c == '-' || c == '.' || c == '_'; },
      true);
}

// An empty list gives "". A pair with an empty key or value still writes its "=".
std::string form_query(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string out;
  for (const auto& [k, v] : pairs) {
    if (!out.empty()) out.push_back('&');
    out += form_encode(k);
    out.push_back('=');
    out += form_encode(v);
  }
  return out;
}

}  // namespace velmora::url
