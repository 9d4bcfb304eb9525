#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "cli/args.hpp"

// The command line of `branch auth`: the Auth service of the session's branch (contract,
// applications, doctors, delivery secrets, federation) and the connect workflow.
//
// The tree is data, so command ids ("branch.auth.delivery_secret.set") and the standard-input
// rule ("--body-stdin", "--value-stdin") follow from it without code of their own. Each command
// is declared there once, with the request it stands for; its runner reads its own matches
// into the flat record below. `connect` brings its own runners.
namespace velmora::branch_auth_args {

// The request each command of the tree stands for, groups given alone included.
enum class AuthCommand : std::uint8_t {
  kBare,
  kContract,
  kApplication, kApplicationList, kApplicationShow, kApplicationExport,
  kSignupRole, kSignupRoleList,
  kDoctor,
  kCapacity,
  kDeliverySecret, kDeliverySecretList, kDeliverySecretSet, kDeliverySecretRotate,
  kDeliverySecretBind,
  kFederation, kFederationInstructions, kFederationDoctor,
  kCallbackEndpoint, kCallbackEndpointList, kCallbackEndpointPut, kCallbackEndpointDoctor,
  kCredential, kCredentialStatus, kCredentialSet, kCredentialRotate, kCredentialBind,
  kCredentialUnbind,
  kSealingKey, kSealingKeyStatus, kSealingKeyProvision, kSealingKeyRepair,
};

// A write-only value: from a file or from standard input (the parser refuses both).
struct ValueArgs {
  std::optional<std::filesystem::path> value_file;
  bool value_stdin = false;
};

struct BranchAuthArgs {
  AuthCommand command = AuthCommand::kBare;
  // APPLICATION_KEY, ENDPOINT_KEY or CONNECTION_KEY; free text, empty when the command has none.
  std::string key;
  args::JsonBodyArgs body;  // doctor, federation instructions and doctor, callback-endpoint put
  ValueArgs value;          // delivery-secret and federation credential set and rotate
  std::string confirm;      // sealing-key repair

  // From the matches of the command that runs, which stands for `command`; each reads only the
  // options its command declares.
  static BranchAuthArgs from(const args::Matches& matches, AuthCommand command);
};

// The `auth` command with its whole tree, to mount below `branch`.
args::Command command();

}  // namespace velmora::branch_auth_args
