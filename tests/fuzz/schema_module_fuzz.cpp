// The typed schema module: a document with any texts in the places its comment line shows
// (entries and target keys) and any JSON around them renders to a module whose comment line
// stays one line and which reads back as that same document. Any text at all is read as a
// module or refused.
//
// Input: six fields, each a length byte and that many bytes (entry, write entry, org,
// project, instance, branch; a length of 255 stands for a missing value), then JSON text
// whose value becomes the rest of the document.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "branch/ontology/schema_module.hpp"
#include "fuzz_input.hpp"

using namespace velmora;

namespace {

// The next field; `input` moves past it. Texts come from the command line or the platform's
// JSON, so they are UTF-8 (the module would show other bytes as U+FFFD).
json::Value field(std::string_view& input) {
  if (input.empty()) return json::Value();
  const auto length = static_cast<unsigned char>(input.front());
  input.remove_prefix(1);
  if (length == 255) return json::Value();
  const std::string_view bytes = input.substr(0, length);
  input.remove_prefix(bytes.size());
  return json::Value(json::lossy_utf8(bytes));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input = fuzz_input::text(data, size);
  (void)schema_module::parse_module(input);

  json::Value texts[6];
  for (json::Value& text : texts) text = field(input);
  auto rest = fuzz_input::json_of(input);
  json::Value document = rest && rest->is_object() ? *rest : json::Object{};
  if (rest && !rest->is_object()) document.set("entities", *rest);
  document.set("format", std::string(schema_module::kFormat));
  document.set("entry", texts[0]);
  document.set("write_entry", texts[1]);
  document.set("target", json::Object{{"org", texts[2]},
                                      {"project", texts[3]},
                                      {"instance", texts[4]},
                                      {"branch", texts[5]}});

  auto module = schema_module::render(document);
  if (!module) std::abort();  // everything here is UTF-8 and at most a few levels past 128
  if (!json::is_valid_utf8(*module)) std::abort();
  std::string_view rest_of_module = std::string_view(*module).substr(module->find('\n') + 1);
  if (!rest_of_module.starts_with("// Do not edit.")) std::abort();
  for (std::string_view line_break : {"\r", "\xE2\x80\xA8", "\xE2\x80\xA9"})
    if (module->substr(0, module->find('\n')).find(line_break) != std::string::npos) std::abort();
  auto back = schema_module::parse_module(*module);
  if (!back || !(*back == document)) std::abort();
  return 0;
}
