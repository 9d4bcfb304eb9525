/*
 * Assembles the output envelope: a Meta built from a request id and either a placeholder identity
 * or the real one, a body that is either the data or an error object, and a compact JSON line with
 * a trailing newline.
 */
#include "core/envelope.hpp"

namespace velmora::envelope {

correlation::ClientIdentity default_client() {
  correlation::ClientIdentity c;
  c.invocation_id = "unknown";
  c.command_id = "unknown";
  return c;
}

Meta Meta::make(std::string request_id) {
  Meta m;
  m.request_id = std::move(request_id);
  m.client = default_client();
  return m;
}

Meta Meta::from_identity(std::string request_id, const correlation::ClientIdentity& identity) {
  Meta m;
  m.request_id = std::move(request_id);
  m.client = identity;
  return m;
}

// Members are appended in this fixed order, unlike the keyed Object that ClientIdentity::to_json
// builds; an absent profile or session leaves its key out.
json::Value Meta::to_json() const {
  json::Record client;
  auto& c = client.members;
  c.emplace_back("kind", correlation::kKind);
  c.emplace_back("name", correlation::kName);
  c.emplace_back("version", correlation::kVersion);
  if (this->client.profile) c.emplace_back("profile", *this->client.profile);
  if (this->client.session) c.emplace_back("session", *this->client.session);
  c.emplace_back("invocation_id", this->client.invocation_id);
  c.emplace_back("request_sequence", this->client.request_sequence);
  c.emplace_back("command_id", this->client.command_id);
  c.emplace_back("operator_mode", correlation::kOperatorMode);
  return json::Value::record({{"request_id", request_id},
                              {"http_status", http_status},
                              {"client", json::Value(std::move(client))}});
}

json::Value error_object(const CliError& error) {
  json::Record r;
  r.members.emplace_back("code", error.code);
  r.members.emplace_back("message", error.message);
  r.members.emplace_back("status", error.status);
  // An empty details object is dropped, the same as an absent one.
  if (error.details && !error.details->empty()) r.members.emplace_back("details", *error.details);
  return json::Value(std::move(r));
}

Envelope Envelope::success(json::Value data, Meta meta) {
  return Envelope{false, std::move(data), std::move(meta)};
}

Envelope Envelope::error(CliError error, Meta meta) {
  // An explicitly set status of 400 or more is kept; otherwise, including the default or an
  // explicit 2xx, the error's own status replaces it. E.g. an explicit 404 with an error of status
  // 500 stays 404.
  if (!(meta.http_status_explicit && meta.http_status >= 400)) meta.http_status = error.status;
  return Envelope{true, error_object(error), std::move(meta)};
}

json::Value Envelope::to_json() const {
  return json::Value::record({{is_error ? "error" : "data", body}, {"meta", meta.to_json()}});
}

std::string render_json(const Envelope& envelope) {
  std::string out = json::write_compact(envelope.to_json());
  out.push_back('\n');
  return out;
}

}  // namespace velmora::envelope
