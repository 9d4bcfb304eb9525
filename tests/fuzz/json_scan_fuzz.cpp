// The byte walks against the reader and the tree's writers: the check accepts exactly what the
// reader accepts (repeated keys refused or not), and on what it accepts the rewrite, whole or
// in blocks with any share of its objects taken as large, prints what the tree prints, with a
// member set on the way as the tree sets it. The check that writes as it goes, in the text's
// own buffer, accepts and prints the same, with room past the text or none; on what it refuses
// it tells the reader's fault, message, line and column, as the check alone does. The input
// stays in the fuzzer's own exactly sized buffer, so a read past its end is caught.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "core/json_scan.hpp"
#include "fuzz_input.hpp"

using namespace velmora;

namespace {

struct Gathered final : json_scan::BlockSink {
  bool take(std::string_view block) override {
    text.append(block);
    return true;
  }
  std::string text;
};

const json_scan::Setting kInner{"s", "9"};
const json_scan::Setting kTop{"m", R"({"s":9})", &kInner};

// What the rewrite with kTop prints, made on the tree.
std::string set_on_tree(json::Value value) {
  if (!value.is_object()) return json::write_compact(value);
  json::Value* m = value.find("m");
  if (m && m->is_object())
    m->set("s", 9);
  else
    value.set("m", json::Value::object()), value.find("m")->set("s", 9);
  return json::write_compact(value);
}

void check_walks(std::string_view text) {
  auto tree = json::parse(text);
  if (json_scan::is_valid(text) != tree.has_value()) std::abort();
  json_scan::Walk unique(text, true);
  const bool walked = unique.value(0) && unique.at_end();
  if (walked != json::parse(text, {.reject_duplicate_members = true}).has_value()) std::abort();
  const auto fault = json_scan::fault_of(text);
  if (fault.has_value() == tree.has_value()) std::abort();
  if (fault && fault->to_string() != tree.error().to_string()) std::abort();
  // In place, in a buffer with room past the text (the setting's text may be longer than what
  // it replaces) and in one without.
  auto in_place = [&](const json_scan::Setting* top, bool spare) {
    std::string buffer(text);
    if (!spare) buffer.shrink_to_fit();
    json::ParseError refused;
    const bool done = json_scan::compact_in_place(buffer, top, &refused);
    if (done != tree.has_value()) std::abort();
    if (!done && refused.to_string() != tree.error().to_string()) std::abort();
    return buffer;
  };
  const std::string checked = in_place(nullptr, true);
  const std::string checked_set = in_place(&kTop, true);
  const std::string tight = in_place(nullptr, false);
  const std::string tight_set = in_place(&kTop, false);
  if (!tree) return;
  if (tight != checked || tight_set != checked_set) std::abort();

  std::string whole;
  json_scan::write_compact(text, whole);
  if (whole != json::write_compact(*tree) || checked != whole) std::abort();
  const std::string set = set_on_tree(*tree);
  if (checked_set != set) std::abort();
  for (std::size_t large_from : {std::size_t{0}, std::size_t{12}, json_scan::kLargeObject}) {
    auto layout = json_scan::check(text, 128, large_from);
    if (!layout) std::abort();
    for (const json_scan::Setting* top : {static_cast<const json_scan::Setting*>(nullptr), &kTop}) {
      Gathered sink;
      std::string rest;
      if (!json_scan::write_compact(text, *layout, top, rest, sink, 7)) std::abort();
      if (sink.text + rest != (top ? set : whole)) std::abort();
    }
  }

  const std::string pretty = json::write_pretty(*tree);
  json_scan::PrettyCheck own(pretty);
  if (!own.value(0) || !own.at_end()) std::abort();
  json_scan::PrettyCheck given(text);
  if (given.value(0) && given.at_end() && text != pretty) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  check_walks(fuzz_input::text(data, size));
  return 0;
}
