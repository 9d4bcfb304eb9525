// A passed-through answer against the value tree: pass_through prints what the tree prints (an
// object compactly with its status in "meta" and a line feed, any other JSON as it came with
// the line feed it lacks) with the exit kind of its status, and refuses what decode refuses
// with the same error, the reader's own fault (line and column included) for a body that is not
// JSON. A decoded answer printed, kept or given up, prints the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <variant>

#include "core/json.hpp"
#include "fuzz_input.hpp"
#include "net/api_envelope.hpp"
#include "net/passthrough.hpp"

using namespace velmora;

namespace {

std::string details(const CliError& error) {
  return error.details ? json::write_compact(json::Value(*error.details)) : std::string();
}

void same_error(const CliError& a, const CliError& b) {
  if (a.code != b.code || a.message != b.message || a.status != b.status ||
      a.exit_kind != b.exit_kind || details(a) != details(b))
    std::abort();
}

const output::TextForm& text_of(const output::CommandOutput& out) {
  const auto* text = std::get_if<output::TextForm>(&out.form);
  if (!text) std::abort();
  return *text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto [status, body] = fuzz_input::answer(data, size);
  auto printed = passthrough::pass_through(status, std::string(body));
  auto decoded = passthrough::RawApiResponse::decode(status, std::string(body));
  if (printed.has_value() != decoded.has_value()) std::abort();
  auto tree = json::parse(body);
  if (!printed) {
    same_error(printed.error(), decoded.error());
    if (api_envelope::is_blank(body)) return 0;
    if (tree) std::abort();
    same_error(printed.error(), api_envelope::invalid_json_response_error(
                                    status, body.size(), tree.error().to_string()));
    return 0;
  }
  if (!tree) std::abort();
  std::string expected;
  if (tree->is_object()) {
    json::Value* meta = tree->find("meta");
    if (!meta || !meta->is_object()) {
      tree->set("meta", json::Value::object());
      meta = tree->find("meta");
    }
    meta->set("http_status", status);
    expected = json::write_compact(*tree) + "\n";
  } else {
    expected = passthrough::json_stdout(std::string(body));
  }
  const output::TextForm& text = text_of(*printed);
  if (text.whole() != expected) std::abort();
  if (text.exit_kind != passthrough::exit_kind_for_status(status)) std::abort();
  if (passthrough::answer_stdout(*decoded) != expected) std::abort();
  if (text_of(passthrough::raw_json_output(*decoded)).whole() != expected) std::abort();
  if (text_of(passthrough::raw_json_output(std::move(*decoded))).whole() != expected) std::abort();
  return 0;
}
