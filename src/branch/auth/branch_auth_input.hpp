#pragma once

#include <optional>
#include <string_view>

#include "branch/auth/branch_auth_args.hpp"
#include "core/error.hpp"
#include "core/input.hpp"
#include "core/secret.hpp"

// The local checks of `branch auth` that run before any sign-in, session or request: the
// write-only values (delivery secrets, federation credentials) and the sealing-key repair
// phrase. A bad value never opens a browser or touches the network.
namespace velmora::branch_auth_input {

// The phrase `federation sealing-key repair` must be given, byte for byte.
inline constexpr std::string_view kSealingKeyRepairPhrase = "vzftea-rovc-otvdsnybqw-jqpgjal-vng";

// The value with one trailing line ending removed: "\r\n", else "\n". A lone "\r", a second
// line ending and blanks stay.
std::string_view strip_one_line_ending(std::string_view text);

// The delivery secret of `delivery-secret set|rotate`: from "--value-file" (UTF-8 text) or the
// standard-input text, one line ending removed, not empty. Errors "auth_delivery_secret_*".
Result<secret::Secret> delivery_secret_plaintext(const branch_auth_args::ValueArgs& value,
                                                 const input::StdinText& stdin_text);

// The same for `federation credential set|rotate`. Errors "auth_federation_credential_*".
Result<secret::Secret> federation_credential_plaintext(const branch_auth_args::ValueArgs& value,
                                                       const input::StdinText& stdin_text);

// "auth_federation_sealing_key_repair_confirmation_invalid" unless `confirm` is the phrase.
Result<void> validate_federation_sealing_key_repair_confirmation(std::string_view confirm);

// "Validated ... input was not retained": a value the pre-checks should have prepared is
// missing when the request is built (internal failure).
CliError delivery_secret_input_missing();
CliError federation_credential_input_missing();

}  // namespace velmora::branch_auth_input
