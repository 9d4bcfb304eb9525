#pragma once

#include <cstdint>
#include <string>

#include "core/correlation.hpp"
#include "core/error.hpp"
#include "core/json.hpp"

// The one JSON document that most invocations print: {"data", "meta"} or {"error", "meta"}.
namespace velmora::envelope {

struct Meta {
  std::string request_id;
  std::uint16_t http_status = 200;
  correlation::ClientIdentity client;  // the client block, copied when the meta is made
  bool http_status_explicit = false;   // http_status came from a recorded platform answer

  // Before a command line is parsed: invocation and command id "unknown", no profile/session.
  static Meta make(std::string request_id);
  static Meta from_identity(std::string request_id, const correlation::ClientIdentity& identity);

  json::Value to_json() const;
};

// The default client block, used while no parsed command line exists.
correlation::ClientIdentity default_client();

struct Envelope {
  bool is_error = false;
  json::Value body;  // "data" value, or the error object
  Meta meta;

  static Envelope success(json::Value data, Meta meta);
  // The meta's status becomes the error's unless an explicit platform status of 400 or more
  // is already there.
  static Envelope error(CliError error, Meta meta);

  json::Value to_json() const;
};

// The error object: "code", "message", "status", and "details" when there is one.
json::Value error_object(const CliError& error);

// Compact JSON and exactly one line feed.
std::string render_json(const Envelope& envelope);

}  // namespace velmora::envelope
