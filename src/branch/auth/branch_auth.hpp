#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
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

// A group given without its sub-command: the help page of these topic words.
struct HelpPage {
  std::vector<std::string> words;
};

using AuthAction = std::variant<HelpPage, AuthRequest>;

// What the local checks prepared: the write-only value of a set or rotate.
struct Prepared {
  std::optional<secret::Secret> value;
};

// Runs one `branch auth` invocation.
Result<output::CommandOutput> execute(runtime::Runtime& rt, const branch_auth_args::BranchAuthArgs& args,
                                      const input::StdinText& stdin_text);

// The checks that need nothing but the command line and its files: an empty key of a command
// the key addresses (it would name the collection or another resource), then the write-only
// value, then the repair phrase.
Result<Prepared> check_inputs(const branch_auth_args::BranchAuthArgs& args,
                              const input::StdinText& stdin_text);

// "{branch resource path}/auth".
std::string auth_base_path(const state::SessionTargetState& target, std::string_view branch);

// The request (or help page) of a command once the Auth base path is known. Reads the JSON
// body options; a set or rotate without its prepared value is an internal failure.
Result<AuthAction> action(const branch_auth_args::BranchAuthArgs& args, std::string_view auth_base,
                          const input::StdinText& stdin_text, const Prepared& prepared);

// A doctor's answer printed with the exit kind of its verdict, or the doctor's own
// response-invalid error. The federation doctor passes answers outside 2xx through unread.
Result<output::CommandOutput> doctor_output(Doctor doctor, const passthrough::RawApiResponse& answer);

}  // namespace velmora::branch_auth
