/*
 * Builds the correlation data for one client: a JSON view of the identity, a request counter that
 * saturates instead of wrapping, and an ordered header list where a repeated name replaces the
 * earlier value and a value holding control bytes is dropped.
 */
#include "core/correlation.hpp"

#include <limits>

namespace velmora::correlation {

json::Value ClientIdentity::to_json() const {
  json::Object o;
  o["kind"] = kKind;
  o["name"] = kName;
  o["version"] = kVersion;
  if (profile) o["profile"] = *profile;
  if (session) o["session"] = *session;
  o["invocation_id"] = invocation_id;
  o["request_sequence"] = request_sequence;
  o["command_id"] = command_id;
  o["operator_mode"] = kOperatorMode;
  return o;
}

void ClientIdentity::advance() {
  // At the maximum the counter stays put rather than wrapping to 0, so a sequence never goes
  // backwards.
  if (request_sequence != std::numeric_limits<std::uint32_t>::max()) ++request_sequence;
}

void insert(Headers& headers, std::string_view name, std::string_view value) {
  for (unsigned char c : value) {
    if ((c < 0x20 && c != '\t') || c == 0x7F) return;
  }
  // Names compare byte for byte, so a caller must pass the same lower-case name for a replacement
  // to find the earlier entry.
  for (auto& [n, v] : headers) {
    if (n == name) {
      v = std::string(value);
      return;
    }
  }
  headers.emplace_back(std::string(name), std::string(value));
}

Headers headers(const ClientIdentity& identity, std::string_view request_id) {
  Headers h;
  // Eleven is the most this function adds: nine fixed names plus the optional profile and session.
  h.reserve(11);
  insert(h, "x-request-id", request_id);
  insert(h, "x-velmora-client-kind", kKind);
  insert(h, "x-velmora-client-name", kName);
  insert(h, "x-velmora-client-version", kVersion);
  insert(h, "x-velmora-client-invocation-id", identity.invocation_id);
  insert(h, "x-velmora-client-request-id", request_id);
  insert(h, "x-velmora-client-request-sequence", std::to_string(identity.request_sequence));
  insert(h, "x-velmora-client-command-id", identity.command_id);
  insert(h, "x-velmora-client-operator-mode", kOperatorMode);
  if (identity.profile) insert(h, "x-velmora-client-profile", *identity.profile);
  if (identity.session) insert(h, "x-velmora-client-session", *identity.session);
  return h;
}

}  // namespace velmora::correlation
