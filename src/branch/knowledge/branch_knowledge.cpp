/*
 * Builds the inputs and exec requests of branch Knowledge operations and sends them. browse_input
 * checks the paging values and trimmed text filters, and search_input adds the query and fields to
 * that. wrapped places the input under "input" on a given lane, while unwrapped sends the object
 * itself on the write lane. send runs the request through exec_request::execute_request and passes
 * text answers to not_installed_hint, which adds a "hint" to two known error codes.
 */
#include "branch/knowledge/branch_knowledge.hpp"

#include <cstdint>
#include <string>
#include <utility>

#include "core/keys.hpp"
#include "net/passthrough.hpp"

namespace velmora::branch_knowledge {

namespace {

using exec_request::ExecRequest;

// offset plus limit may reach this value but not go past it.
constexpr std::uint64_t kAuthorizedResults = 10000;

constexpr const char* kDeniedHint =
    "You may not invoke this Knowledge operation, or Knowledge isn't installed on this branch. "
    "`branch systems list` shows whether it is; see `velmora help branch knowledge`.";

CliError page_invalid() {
  return CliError("knowledge_page_invalid",
                  "Knowledge pagination must stay within the first 10,000 authorized results", 400,
                  ExitKind::kUsage);
}

// The text trimmed of Unicode white space, or "knowledge_argument_invalid" naming the key.
Result<std::string> required_text(std::string_view key, std::string_view value) {
  // The trimmed copy is what gets sent. A value made only of white space is refused.
  std::string_view trimmed = keys::trim(value);
  if (trimmed.empty())
    return fail(CliError("knowledge_argument_invalid",
                         "Knowledge " + std::string(key) + " must not be empty", 400,
                         ExitKind::kUsage));
  return std::string(trimmed);
}

Result<void> optional_text(json::Value& input, std::string_view key,
                           const std::optional<std::string>& value) {
  // An absent option leaves its key out. A present but blank value is an error, not an omission.
  if (!value) return {};
  auto text = required_text(key, *value);
  if (!text) return fail(std::move(text.error()));
  input.set(std::string(key), std::move(*text));
  return {};
}

std::optional<std::string> hint_for(const json::Value& doc) {
  const json::Value* code = json::pointer(doc, "/error/code");
  if (!code || !code->is_string()) return std::nullopt;
  // A denied operation gets the fixed hint whatever its key.
  if (code->as_string() == "interaction_operation_denied") return std::string(kDeniedHint);
  if (code->as_string() != "interaction_operation_not_found") return std::nullopt;
  const json::Value* key = json::pointer(doc, "/error/details/operation_key");
  // The not-found hint is given only for keys beginning with "knowledge."; any other key gets no
  // hint.
  if (!key || !key->is_string() || key->as_string().size() < 10 ||
      !key->as_string().starts_with("knowledge."))
    return std::nullopt;
  return "Knowledge isn't installed on this branch, so `" + key->as_string() +
         "` doesn't exist here (or the installed Knowledge release doesn't configure it). Check "
         "`branch systems list`, and see `velmora help branch knowledge` for the prerequisite.";
}

}  // namespace

Result<json::Value> browse_input(const branch_knowledge_args::BranchKnowledgeBrowseArgs& args) {
  const std::uint64_t limit = args.limit;
  const std::uint64_t offset = args.offset;
  // The offset is bounded before the sum is taken, so offset + limit cannot wrap. For example,
  // limit 100 with offset 9900 sums to 10000 and is accepted, while offset 9901 gives 10001 and is
  // refused; limit 0 is refused.
  if (limit < 1 || limit > 100 || offset > kAuthorizedResults - 1 || offset + limit > kAuthorizedResults)
    return fail(page_invalid());
  json::Value input(json::Object{{"limit", args.limit}, {"offset", args.offset}});
  // An empty tag list leaves out the "tags" key.
  if (!args.tags.empty()) input.set("tags", json::Value(args.tags));
  const std::pair<const char*, const std::optional<std::string>*> texts[] = {
      {"category_key", &args.category}, {"origin_kind", &args.origin}, {"audience", &args.audience},
      {"locale", &args.locale},         {"cursor", &args.cursor},
  };
  // The first failing text stops the build, checked in table order starting with category_key.
  for (const auto& [key, value] : texts)
    if (auto ok = optional_text(input, key, *value); !ok) return fail(std::move(ok.error()));
  return input;
}

Result<json::Value> search_input(const branch_knowledge_args::BranchKnowledgeSearchArgs& args) {
  // Paging and filter errors are reported before an empty query.
  auto input = browse_input(args.browse);
  if (!input) return input;
  auto query = required_text("query", args.query);
  if (!query) return fail(std::move(query.error()));
  input->set("query", std::move(*query));
  // An empty field list leaves out the "fields" key.
  if (!args.fields.empty()) input->set("fields", json::Value(args.fields));
  return input;
}

Result<json::Value> required_body(const args::JsonBodyArgs& body, const input::StdinText& stdin_text) {
  return input::parse_required_object(body.source(), stdin_text, "knowledge_body_required",
                                      "Branch Knowledge writes require a JSON object body",
                                      "knowledge_body_invalid",
                                      "Branch Knowledge write body must be a JSON object");
}

Result<ExecRequest> wrapped(std::string_view operation_key, std::string_view lane,
                            Result<json::Value> input) {
  // An input error passes through before any request is built.
  if (!input) return fail(std::move(input.error()));
  return ExecRequest{std::string(operation_key), std::string(lane),
                     json::Value(json::Object{{"input", std::move(*input)}})};
}

Result<ExecRequest> unwrapped(std::string_view operation_key, Result<json::Value> input) {
  if (!input) return fail(std::move(input.error()));
  // The body is sent as the whole payload, without an "input" wrapper.
  return ExecRequest{std::string(operation_key), "write", std::move(*input)};
}

output::CommandOutput not_installed_hint(output::CommandOutput output) {
  auto* text = std::get_if<output::TextForm>(&output.form);
  // Only text output is inspected; any other form is returned unchanged.
  if (!text) return output;
  auto doc = json::parse(text->whole());
  // Text that is not a JSON object is returned as it is.
  if (!doc || !doc->is_object()) return output;
  auto hint = hint_for(*doc);
  if (!hint) return output;
  // This is never null, because hint_for returns a hint only when "/error/code" exists.
  json::Value* error = doc->find("error");
  error->set("hint", std::move(*hint));
  // The document is written back compactly, keeping the original exit kind but not the original
  // formatting.
  return output::CommandOutput::text(passthrough::json_stdout(json::write_compact(*doc)),
                                     text->exit_kind);
}

Result<output::CommandOutput> send(runtime::Runtime& rt, Result<ExecRequest> request) {
  if (!request) return fail(std::move(request.error()));
  auto answer = exec_request::execute_request(rt, *request);
  // Transport errors are returned without a hint.
  if (!answer) return answer;
  return not_installed_hint(std::move(*answer));
}

}  // namespace velmora::branch_knowledge
