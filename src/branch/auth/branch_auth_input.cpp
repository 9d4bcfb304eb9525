/*
 * Turns the write-only values of `branch auth` (delivery secrets and federation credentials) into
 * secrets and builds the local errors of the sealing-key repair phrase and of values that went
 * missing. Both kinds of value go through one shared routine, `plaintext`, which a table of texts
 * parameterises, so the two kinds differ only in their error codes and messages. `plaintext` takes
 * the value from a file or from the standard-input text the caller already read. It then strips
 * one line ending and refuses an empty result.
 */
#include "branch/auth/branch_auth_input.hpp"

#include <string>

#include "core/file_read.hpp"
#include "core/json.hpp"

namespace velmora::branch_auth_input {

namespace {

// The texts of one kind of write-only value; the two kinds differ only in their words.
struct ValueTexts {
  // The stem of every error code for this kind of value; `value_error` appends a suffix such as
  // "_input_empty" to it.
  const char* prefix;  // "auth_delivery_secret" or "auth_federation_credential"
  const char* required;
  const char* stdin_missing;
  const char* conflict;
  const char* file_read_failed;
  const char* empty;
};

constexpr ValueTexts kDeliverySecret{
    "auth_delivery_secret",
    "A write-only delivery secret value is required",
    "Delivery secret stdin was requested but no input was available",
    "Choose exactly one delivery secret input source",
    "Delivery secret file could not be read",
    "Delivery secret input must not be empty",
};

constexpr ValueTexts kFederationCredential{
    "auth_federation_credential",
    "A write-only federation credential is required",
    "Federation credential stdin was requested but no input was available",
    "Choose exactly one federation credential input source",
    "Federation credential file could not be read",
    "Federation credential input must not be empty",
};

// Every value error carries status 400; only the exit kind varies. For example, the prefix
// "auth_delivery_secret" and the suffix "_file_read_failed" give the code
// "auth_delivery_secret_file_read_failed".
CliError value_error(const ValueTexts& texts, std::string_view suffix, const char* message,
                     ExitKind kind) {
  return CliError(std::string(texts.prefix) + std::string(suffix), message, 400, kind);
}

// The whole file as UTF-8 text; its bytes pass only through wiped buffers.
Result<secret::Secret> read_value_file(const ValueTexts& texts, const std::filesystem::path& path) {
  // The read is marked sensitive and accepts non-regular files, so a named pipe or device path can
  // serve as "--value-file".
  auto read = file_read::read_whole(path, {.regular_only = false, .sensitive = true});
  std::string reason;
  if (!read) {
    reason = read.error().reason();
  } else if (!json::is_valid_utf8(*read)) {
    // The rejected bytes are wiped before the error is built, so invalid input does not linger in
    // memory.
    secret::wipe(*read);
    reason = "stream did not contain valid UTF-8";
  } else {
    return secret::Secret(std::move(*read));
  }
  // A read error and a UTF-8 failure end in the same "_file_read_failed" error; only the "reason"
  // detail tells them apart.
  return fail(value_error(texts, "_file_read_failed", texts.file_read_failed, ExitKind::kInput)
                  .with_detail("path", input::display_path(path.native()))
                  .with_detail("reason", reason));
}

Result<secret::Secret> plaintext(const ValueTexts& texts, const branch_auth_args::ValueArgs& value,
                                 const input::StdinText& stdin_text) {
  secret::Secret raw;
  // The checks run in a fixed order: the file first, then the missing "--value-stdin" flag, then
  // the missing stdin text.
  if (value.value_file) {
    // Reached only when the parser's conflict between the two options was bypassed.
    if (value.value_stdin)
      return fail(value_error(texts, "_input_conflict", texts.conflict, ExitKind::kUsage));
    auto read = read_value_file(texts, *value.value_file);
    if (!read) return fail(std::move(read.error()));
    raw = std::move(*read);
  } else if (!value.value_stdin) {
    return fail(value_error(texts, "_input_required", texts.required, ExitKind::kUsage)
                    .with_detail("reason", "provide --value-file or --value-stdin"));
  } else if (!stdin_text) {
    return fail(value_error(texts, "_stdin_missing", texts.stdin_missing, ExitKind::kInput));
  } else {
    raw = secret::Secret(std::string_view(*stdin_text));
  }
  // The stripping runs after the source is chosen, so file and stdin values are treated alike. For
  // example, "abc\r\n" becomes "abc", "abc\n\n" becomes "abc\n", and "\n" becomes empty and is
  // refused.
  std::string_view stripped = strip_one_line_ending(raw.expose());
  if (stripped.empty())
    return fail(value_error(texts, "_input_empty", texts.empty, ExitKind::kInput));
  // When nothing was stripped, the secret read is returned as is; otherwise a new secret is built
  // from the shorter view while `raw` still owns its bytes.
  if (stripped.size() == raw.size()) return raw;
  return secret::Secret(stripped);
}

}  // namespace

std::string_view strip_one_line_ending(std::string_view text) {
  if (text.ends_with("\r\n")) return text.substr(0, text.size() - 2);
  if (text.ends_with('\n')) return text.substr(0, text.size() - 1);
  return text;
}

Result<secret::Secret> delivery_secret_plaintext(const branch_auth_args::ValueArgs& value,
                                                 const input::StdinText& stdin_text) {
  return plaintext(kDeliverySecret, value, stdin_text);
}

Result<secret::Secret> federation_credential_plaintext(const branch_auth_args::ValueArgs& value,
                                                       const input::StdinText& stdin_text) {
  return plaintext(kFederationCredential, value, stdin_text);
}

Result<void> validate_federation_sealing_key_repair_confirmation(std::string_view confirm) {
  // The comparison is exact: no trimming and no case folding. The error message repeats the
  // expected phrase.
  if (confirm == kSealingKeyRepairPhrase) return {};
  return fail(CliError("auth_federation_sealing_key_repair_confirmation_invalid",
                       "Federation sealing-key repair requires --confirm " +
                           std::string(kSealingKeyRepairPhrase),
                       400, ExitKind::kUsage));
}

// Status 500 with an internal exit kind, unlike the 400 errors of the input checks.
CliError delivery_secret_input_missing() {
  return CliError("auth_delivery_secret_input_missing",
                  "Validated delivery secret input was not retained", 500, ExitKind::kInternal);
}

CliError federation_credential_input_missing() {
  return CliError("auth_federation_credential_input_missing",
                  "Validated federation credential input was not retained", 500,
                  ExitKind::kInternal);
}

}  // namespace velmora::branch_auth_input
