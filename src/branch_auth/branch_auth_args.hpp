#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "auth_connect/auth_connect_args.hpp"
#include "cli/args.hpp"

// The command line of `branch auth`: the Auth service of the session's branch (contract,
// applications, doctors, delivery secrets, federation) and the connect workflow.
//
// The tree is data, so command ids ("branch.auth.delivery_secret.set") and the standard-input
// rule ("--body-stdin", "--value-stdin") follow from it without code of their own. The parsed
// form is flat: the one command chosen, and the few arguments any of them takes.
namespace velmora::branch_auth_args {

// Every command of the tree, groups given alone included.
enum class AuthCommand : std::uint8_t {
  kBare,
  kContract,
  kConnect,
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
  std::optional<auth_connect_args::ConnectArgs> connect;

  // From the matches of the `auth` word.
  static BranchAuthArgs from(const args::Matches& auth);
};

// The command a path of words names ("auth", "delivery-secret", "set"), or nothing.
std::optional<AuthCommand> command_of(const std::vector<std::string>& words);

// The `auth` command with its whole tree, to mount below `branch`.
args::Command command();

}  // namespace velmora::branch_auth_args
