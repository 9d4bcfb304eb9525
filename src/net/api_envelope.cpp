/*
 * Decodes a platform answer into optional data plus an optional remote error, and builds client
 * errors for answers that break this shape. `ApiEnvelope::decode` first checks for a blank body:
 * under a gateway status that is a failure, otherwise an empty envelope. Any other body is parsed
 * as JSON, and its "error" member is passed together with the raw text to `RemoteError::decode`.
 * That function rejects an error whose fields are repeated, which it finds by skimming the raw
 * text with `Skimmer`, because the parsed value cannot show repeats. `into_data` then turns the
 * envelope into data or a `CliError`, and `binary_error` reuses the same decoding to explain
 * failed downloads.
 */
#include "net/api_envelope.hpp"

#include <array>

#include "core/keys.hpp"

namespace velmora::api_envelope {

namespace {

// These are the fields checked for repeats. Their positions index the `seen` counters in
// `error_repeats_a_field`.
constexpr std::array<std::string_view, 4> kErrorFields = {"code", "message", "status", "details"};

// A walk over text that is already known to be valid JSON, to see what the parsed value
// cannot show: members given twice.
class Skimmer {
 public:
  explicit Skimmer(std::string_view text) : s_(text) {}

  void skip_ws() {
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' ||
                                s_[pos_] == '\r'))
      ++pos_;
  }
  bool at(char c) const { return pos_ < s_.size() && s_[pos_] == c; }

  // A string token; gives its decoded text.
  std::string string() {
    // Precondition: `pos_` is on the opening quote. `start` keeps that quote, so `raw` spans the
    // whole token, both quotes included.
    std::size_t start = pos_++;
    bool escaped = false;
    while (pos_ < s_.size() && s_[pos_] != '"') {
      // A backslash also skips the character after it, so an escaped quote in a text such as
      // "a\"b" does not end the token early.
      if (s_[pos_] == '\\') {
        escaped = true;
        ++pos_;
      }
      ++pos_;
    }
    ++pos_;
    std::string_view raw = s_.substr(start, pos_ - start);
    // Without escapes, stripping the two quotes is already the decoded text. Otherwise the quoted
    // token is parsed as JSON to decode its escapes, and a parse failure gives an empty key.
    if (!escaped) return std::string(raw.substr(1, raw.size() - 2));
    auto v = json::parse(raw);
    return v && v->is_string() ? v->as_string() : std::string();
  }

  // Skips one value; gives where it began.
  std::size_t value() {
    std::size_t start = pos_;
    if (at('"')) {
      string();
    } else if (at('{') || at('[')) {
      // Brackets are counted so that a nested container is skipped whole. Strings are skipped
      // through `string()`, so a bracket inside text never changes the depth.
      int depth = 0;
      do {
        if (at('"')) {
          string();
          continue;
        }
        if (at('{') || at('[')) ++depth;
        if (at('}') || at(']')) --depth;
        ++pos_;
      } while (depth > 0 && pos_ < s_.size());
    } else {
      // A scalar (number, true, false or null) runs until a delimiter or white space.
      while (pos_ < s_.size() && !at(',') && !at('}') && !at(']') && !at(' ') && !at('\t') &&
             !at('\n') && !at('\r'))
        ++pos_;
    }
    return start;
  }

  // Calls `member(key, value_start)` for each member of the object at the current position.
  template <class F>
  void members(F&& member) {
    // The `:` is stepped over without checking, which relies on the text already being valid JSON.
    ++pos_;  // '{'
    skip_ws();
    while (at('"')) {
      std::string key = string();
      skip_ws();
      ++pos_;  // ':'
      skip_ws();
      std::size_t start = value();
      // The callback gets where the value begins, after the value has already been skipped. A
      // later `seek` can come back to that position.
      member(key, start);
      skip_ws();
      if (at(',')) ++pos_;
      skip_ws();
    }
  }

  void seek(std::size_t pos) { pos_ = pos; }

 private:
  std::string_view s_;
  std::size_t pos_ = 0;
};

// True when the last "error" member of the body's top object repeats one of the fields of a
// remote error.
bool error_repeats_a_field(std::string_view body) {
  Skimmer top(body);
  top.skip_ws();
  if (!top.at('{')) return false;
  std::optional<std::size_t> error_at;
  // Every top-level member is visited, so when "error" appears more than once, `error_at` ends on
  // the last occurrence.
  top.members([&](const std::string& key, std::size_t start) {
    if (key == "error") error_at = start;
  });
  if (!error_at) return false;
  Skimmer inner(body);
  inner.seek(*error_at);
  // An "error" that is not an object has no fields, so it can repeat none.
  if (!inner.at('{')) return false;
  std::array<int, kErrorFields.size()> seen{};
  bool repeated = false;
  inner.members([&](const std::string& key, std::size_t) {
    for (std::size_t i = 0; i < kErrorFields.size(); ++i) {
      // Each field has its own counter. For {"error":{"code":"a","code":"b","message":"m"}},
      // `seen[0]` reaches 2, so `repeated` becomes true.
      if (key == kErrorFields[i] && ++seen[i] > 1) repeated = true;
    }
  });
  return repeated;
}

}  // namespace

std::optional<RemoteError> RemoteError::decode(const json::Value& member, std::string_view body) {
  if (!member.is_object()) return std::nullopt;
  const json::Value* code = member.find("code");
  const json::Value* message = member.find("message");
  // "code" and "message" are both required and must be text. Otherwise the member is not treated
  // as a remote error at all.
  if (!code || !code->is_string() || !message || !message->is_string()) return std::nullopt;
  RemoteError out{code->as_string(), message->as_string(), std::nullopt, std::nullopt};
  if (const json::Value* status = member.find("status"); status && !status->is_null()) {
    // A "status" that is not a number, not a non-negative integer, or above 65535 (too large for
    // 16 bits) rejects the whole error. A null "status" counts as absent.
    auto n = status->is_number() ? status->as_u64() : std::nullopt;
    if (!n || *n > 65535) return std::nullopt;
    out.status = static_cast<std::uint16_t>(*n);
  }
  if (const json::Value* details = member.find("details"); details && !details->is_null())
    out.details = *details;
  // The repeat check runs last. A body whose last "error" repeats any of the four fields gives no
  // `RemoteError`, even if its values are well formed.
  if (error_repeats_a_field(body)) return std::nullopt;
  return out;
}

CliError RemoteError::to_cli_error(std::uint16_t http_status) const {
  std::uint16_t s = status.value_or(http_status);
  // The remote status wins over the HTTP status. For example, no remote status with HTTP 403 gives
  // s=403 and `kAuth`, while a remote status of 500 under HTTP 401 gives `kRemote`.
  CliError e(code, message, s, (s == 401 || s == 403) ? ExitKind::kAuth : ExitKind::kRemote);
  if (details) e.with_detail("remote_details", *details);
  return e;
}

bool is_blank(std::string_view body) { return keys::trim(body).empty(); }

Result<ApiEnvelope> ApiEnvelope::decode(std::uint16_t status, std::string_view body) {
  ApiEnvelope out;
  out.status = status;
  // A blank body under a gateway status is reported with 0 bytes. Under any other status it gives
  // an envelope with neither data nor error, which `into_data` then turns into
  // "api_response_missing_data".
  if (is_blank(body)) {
    if (is_gateway_status(status)) return fail(gateway_response_error(status, 0, "empty_response"));
    return out;
  }
  auto value = json::parse(body);
  // The error reports the body's size in bytes and the parser's reason.
  if (!value) return fail(invalid_json_response_error(status, body.size(), value.error().to_string()));
  if (const json::Value* data = value->find("data")) out.data = *data;
  // If the error member is unusable, `error` stays empty, and `into_data` then decides from the
  // data and the status alone.
  if (const json::Value* error = value->find("error")) out.error = RemoteError::decode(*error, body);
  return out;
}

Result<json::Value> ApiEnvelope::into_data() && {
  // A usable remote error wins even when the answer also holds data.
  if (error) return fail(error->to_cli_error(status));
  // A failure status is never a result, whatever "data" its body holds.
  if (data && status < 400) return std::move(*data);
  // This is reached when there is no data, or when there is data under a status of 400 or more.
  return fail(missing_data_error(status));
}

CliError missing_data_error(std::uint16_t status) {
  return CliError("api_response_missing_data", "Velmora API response did not contain data", status,
                  ExitKind::kRemote);
}

bool is_gateway_status(std::uint16_t status) {
  return status == 502 || status == 503 || status == 504 || status == 524;
}

CliError gateway_response_error(std::uint16_t status, std::size_t body_bytes, std::string_view kind) {
  return CliError("upstream_gateway_failure",
                  "An upstream gateway terminated the Velmora request before returning an Velmora "
                  "JSON result",
                  status, ExitKind::kTransport)
      .with_detail("source", "upstream_gateway")
      .with_detail("http_status", status)
      .with_detail("response_kind", kind)
      .with_detail("response_bytes", static_cast<std::uint64_t>(body_bytes))
      .with_detail("response_body_included", false)
      .with_detail("retry_safety", "inspect_state_after_dispatch")
      .with_detail("safe_next_action",
                   "Retry read-only requests; before retrying a mutation, inspect its server-side "
                   "state or reuse its documented idempotency key");
}

CliError invalid_json_response_error(std::uint16_t status, std::size_t body_bytes,
                                     std::string reason) {
  // Under a gateway status, a body that is not JSON is reported as a gateway failure instead of an
  // invalid answer.
  if (is_gateway_status(status)) return gateway_response_error(status, body_bytes, "non_json_response");
  return CliError("api_response_invalid", "Velmora API response is not valid JSON", status,
                  ExitKind::kRemote)
      .with_detail("reason", std::move(reason));
}

CliError binary_error(std::uint16_t status, std::string_view body) {
  CliError download_failed("api_download_failed", "Velmora API download request failed", status,
                           ExitKind::kRemote);
  // A body that is not UTF-8 is not parsed, and the generic download failure is returned.
  if (!json::is_valid_utf8(body)) return download_failed;
  auto envelope = ApiEnvelope::decode(status, body);
  // Errors from decoding the body (gateway failure, invalid JSON) are passed through unchanged.
  if (!envelope) return std::move(envelope.error());
  if (envelope->error) return envelope->error->to_cli_error(status);
  // With no error and no data the answer is "missing data". With data but no error, the generic
  // download failure is returned.
  if (!envelope->data) return missing_data_error(status);
  return download_failed;
}

}  // namespace velmora::api_envelope
