#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "branch/auth/branch_auth_args.hpp"
#include "core/error.hpp"
#include "core/input.hpp"
#include "core/output.hpp"
#include "core/secret.hpp"
#include "core/state.hpp"
#include "net/passthrough.hpp"
#include "net/platform_request.hpp"
#include "net/runtime.hpp"

// `branch auth`: the Auth service of the session's branch. Each command but a bare group is
// one platform request below the Auth base path ("{branch path}/auth"), printed as the
// platform answered; the doctors end with the exit kind of their verdict instead.
//
// Order of an invocation: local checks (keys of writes, write-only values, the repair phrase)
// before anything else, then the session's branch, then the request built as a value, then
// sent.
namespace velmora::branch_auth {

// Which verdict an answer carries, if any.
enum class Doctor : std::uint8_t { kNone, kApplication, kFederation, kCallbackEndpoint };

struct AuthRequest {
  platform_request::PlatformRequest request;
  Doctor doctor = Doctor::kNone;
};

// What the local checks prepared: the write-only value of a set or rotate.
struct Prepared {
  std::optional<secret::Secret> value;
};

// Reads the write-only value of a set or rotate from its options or standard input.
using ValueReader = Result<secret::Secret> (*)(const branch_auth_args::ValueArgs& value,
                                               const input::StdinText& stdin_text);

// What a command's request is built from once the Auth base path is known.
struct Planning {
  const branch_auth_args::BranchAuthArgs& args;
  std::string_view base;  // "{branch resource path}/auth"
  const input::StdinText& stdin_text;
  const Prepared& prepared;
};

// The request a command stands for. Reads the JSON body options; a set or rotate without its
// prepared value is an internal failure.
using Plan = Result<AuthRequest> (*)(const Planning& planning);

// Runs one command: the local checks, then the session's branch, then the request `plan`
// builds, sent.
Result<output::CommandOutput> execute(runtime::Runtime& rt, const branch_auth_args::BranchAuthArgs& args,
                                      const input::StdinText& stdin_text, Plan plan,
                                      ValueReader read_value);

// A group below `branch auth` typed alone: the help page of `words`, once the session's branch
// is known.
Result<output::CommandOutput> group_help(runtime::Runtime& rt, std::vector<std::string> words);

// The checks that need nothing but the command line and its files: an empty key (it would
// name the collection or another resource), then the write-only value when the command reads
// one with `read_value`, then the repair phrase when the command takes one.
Result<Prepared> check_inputs(const branch_auth_args::BranchAuthArgs& args,
                              const input::StdinText& stdin_text, ValueReader read_value = nullptr);

// "{branch resource path}/auth".
std::string auth_base_path(const state::SessionTargetState& target, std::string_view branch);

// ----- the requests, one per command -----

Result<AuthRequest> contract(const Planning& p);
Result<AuthRequest> application_list(const Planning& p);
Result<AuthRequest> application_show(const Planning& p);
Result<AuthRequest> application_export(const Planning& p);
Result<AuthRequest> signup_role_list(const Planning& p);
Result<AuthRequest> doctor(const Planning& p);
Result<AuthRequest> capacity(const Planning& p);
Result<AuthRequest> delivery_secret_list(const Planning& p);
Result<AuthRequest> delivery_secret_set(const Planning& p);
Result<AuthRequest> delivery_secret_rotate(const Planning& p);
Result<AuthRequest> delivery_secret_bind(const Planning& p);
Result<AuthRequest> federation_instructions(const Planning& p);
Result<AuthRequest> federation_doctor(const Planning& p);
Result<AuthRequest> callback_endpoint_list(const Planning& p);
Result<AuthRequest> callback_endpoint_put(const Planning& p);
Result<AuthRequest> callback_endpoint_doctor(const Planning& p);
Result<AuthRequest> credential_status(const Planning& p);
Result<AuthRequest> credential_set(const Planning& p);
Result<AuthRequest> credential_rotate(const Planning& p);
Result<AuthRequest> credential_bind(const Planning& p);
Result<AuthRequest> credential_unbind(const Planning& p);
Result<AuthRequest> sealing_key_status(const Planning& p);
Result<AuthRequest> sealing_key_provision(const Planning& p);
Result<AuthRequest> sealing_key_repair(const Planning& p);

// A doctor's answer printed with the exit kind of its verdict, or the doctor's own
// response-invalid error. The federation doctor passes answers outside 2xx through unread.
Result<output::CommandOutput> doctor_output(Doctor doctor, const passthrough::RawApiResponse& answer);

}  // namespace velmora::branch_auth
