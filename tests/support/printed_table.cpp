/*
 * Reads the tables and claim sentences of help pages and checks runs against them. table_after
 * finds a heading and splits the "|" lines after it with table_cells, taking the first as headers.
 * cases_of turns one cell into PrintedCase values. expect_printed compares a Run's output with a
 * case's form, using the platform's Answer for forms that restate it. prose, claimed_cell,
 * sentence and count_after pull values from running text, and each fails the test through EXPECT
 * when the text has another shape.
 */
#include "support/printed_table.hpp"

#include <gtest/gtest.h>

#include <iterator>

namespace velmora::testing {

namespace {

// Only spaces are trimmed, not tabs or line feeds.
std::string trimmed(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return std::string(text);
}

// The answer's text compacted, keys in order, with "meta"."http_status" set when asked: then
// JSON that is not an object stays as it was sent.
std::string compacted(const Answer& answer, bool with_status) {
  auto value = body_value(answer);
  // A body that is not JSON yields the marker "not json" instead of failing.
  if (!value) return "not json";
  // With the status asked, an array or scalar body comes back as its raw text, uncompacted.
  if (with_status && !value->is_object()) return answer.body;
  if (with_status) {
    const json::Value* meta = value->find("meta");
    // A missing or non-object "meta" becomes an empty object first, so body {"a":1} with status
    // 404 gains "meta" holding "http_status":404.
    if (!meta || !meta->is_object()) value->set("meta", json::Value::object());
    value->find("meta")->set("http_status", answer.status);
  }
  return json::write_compact(*value);
}

}  // namespace

std::vector<std::string> table_cells(std::string_view line) {
  std::vector<std::string> cells;
  // Drops the leading "|" unchecked, then splits on each "|". A trailing "|" leaves nothing, so
  // the loop ends without an empty cell: "| a | b |" gives {"a","b"}.
  line.remove_prefix(1);
  while (!line.empty()) {
    const std::size_t bar = line.find('|');
    cells.push_back(trimmed(line.substr(0, bar)));
    line.remove_prefix(bar == std::string_view::npos ? line.size() : bar + 1);
  }
  return cells;
}

PageTable table_after(const std::string& page, std::string_view heading) {
  PageTable table;
  std::size_t at = page.find(heading);
  EXPECT_NE(at, std::string::npos) << heading;
  if (at == std::string::npos) return table;
  // at points at the line feed before each row, so page[at + 1] is that row's first character.
  at = page.find("\n|", at);
  // The table ends at the first line not starting with "|". On a last line without a line feed,
  // end is npos, substr clamps, and at = npos stops the loop.
  while (at != std::string::npos && at + 1 < page.size() && page[at + 1] == '|') {
    const std::size_t end = page.find('\n', at + 1);
    std::vector<std::string> cells = table_cells(std::string_view(page).substr(at + 1, end - at - 1));
    at = end;
    if (table.columns.empty()) {
      // The header's first cell is dropped because each row keeps its first cell apart as its key.
      table.columns.assign(cells.begin() + 1, cells.end());
      continue;
    }
    // The separator line "|---|---|" is recognised by its first cell alone.
    if (cells.front().starts_with("---")) continue;
    EXPECT_EQ(cells.size(), table.columns.size() + 1) << cells.front();
    table.rows.emplace_back(cells.front(), std::vector<std::string>(cells.begin() + 1, cells.end()));
  }
  return table;
}

std::vector<PrintedCase> cases_of(const std::string& cell) {
  std::vector<PrintedCase> out;
  std::size_t from = 0;
  // The loop runs while from <= size, so an empty cell still yields one empty part, which fails
  // for lack of an exit. A cell like "A: text, 0; nothing, 2" gives ("A","text","0") then
  // ("","nothing","2"), after which from passes the size.
  while (from <= cell.size()) {
    std::size_t end = cell.find("; ", from);
    if (end == std::string::npos) end = cell.size();
    std::string part = cell.substr(from, end - from);
    from = end + 2;
    PrintedCase c;
    if (const std::size_t colon = part.find(": "); colon != std::string::npos) {
      c.selector = part.substr(0, colon);
      part.erase(0, colon + 2);
    }
    // The exit follows the last ", ", so a form may itself hold commas; "text, no line feed, 0"
    // gives exit "0", then line_feed false and form "text".
    const std::size_t comma = part.rfind(", ");
    EXPECT_NE(comma, std::string::npos) << "no exit code in: " << cell;
    if (comma == std::string::npos) break;
    c.exit = part.substr(comma + 2);
    part.resize(comma);
    if (part.ends_with(", no line feed")) {
      c.line_feed = false;
      part.resize(part.size() - std::string_view(", no line feed").size());
    }
    c.form = part;
    out.push_back(std::move(c));
  }
  return out;
}

std::set<std::string> quoted_words(std::string_view form) {
  std::set<std::string> words;
  // Quotes pair from the left, and the set sorts and merges duplicates, so the words of "\"b\" or
  // \"a\"" come back as {a, b}.
  for (std::size_t open = form.find('"'); open != std::string_view::npos;) {
    const std::size_t close = form.find('"', open + 1);
    words.insert(std::string(form.substr(open + 1, close - open - 1)));
    open = form.find('"', close + 1);
  }
  return words;
}

std::optional<json::Value> body_value(const Answer& answer) {
  auto value = json::parse(answer.body);
  if (!value) return std::nullopt;
  return std::move(*value);
}

void expect_printed(const PrintedCase& c, const Run& r, const Answer* answer) {
  const std::string& form = c.form;
  // Only one final line feed is dropped for comparing with the answer; the line feed itself is
  // checked apart against r.text.
  const std::string body = r.text.ends_with('\n') ? r.text.substr(0, r.text.size() - 1) : r.text;
  // "nothing" returns before the line-feed check and demands empty output.
  if (form == "nothing") {
    EXPECT_EQ(r.text, "");
    return;
  }
  EXPECT_EQ(r.text.ends_with('\n'), c.line_feed) << r.text;
  if (form == "Markdown") {
    EXPECT_TRUE(r.doc.is_null() && r.text.starts_with("# ")) << r.text.substr(0, 200);
  } else if (form == "text") {
    EXPECT_TRUE(r.doc.is_null() && !r.text.empty()) << r.text;
  } else if (form == "own JSON") {
    EXPECT_TRUE(r.doc.is_object() && !r.find({"meta"}) && !r.find({"error"})) << r.text;
  } else if (form == "envelope") {
    EXPECT_TRUE(r.find({"data"}) && r.find({"meta", "request_id"}) && !r.find({"error"})) << r.text;
  } else if (form == "its \"code\"") {
    ASSERT_NE(answer, nullptr);
    EXPECT_NE(r.find({"meta", "request_id"}), nullptr) << r.text;
    // The printed error code must equal the answer's /error/code.
    EXPECT_EQ(r.at({"error", "code"}), json::pointer(*body_value(*answer), "/error/code")->as_string());
  } else if (form.starts_with("bare \"")) {
    // begin() is the smallest quoted word, which is the code itself when the form quotes just one.
    EXPECT_EQ(r.at({"error", "code"}), *quoted_words(form).begin()) << r.text;
    EXPECT_EQ(r.find({"meta"}), nullptr) << r.text;
    // A bare error must not echo the platform's body verbatim.
    if (answer && !answer->body.empty()) {
      EXPECT_EQ(r.text.find(answer->body), std::string::npos) << "the body is shown: " << r.text;
    }
  } else if (form.starts_with("\"")) {
    // A form opening with a quote lists the codes allowed, e.g. "\"a\" or \"b\"" accepts either.
    EXPECT_TRUE(quoted_words(form).contains(r.at({"error", "code"}))) << form << " printed " << r.text;
    EXPECT_NE(r.find({"meta", "request_id"}), nullptr) << r.text;
  } else if (form == "as sent") {
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(body, answer->body);
  } else if (form == "compacted") {
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(body, compacted(*answer, false));
  } else if (form == "compacted with its hint") {
    // The answer compacted, its "error" holding a "hint" for people besides.
    ASSERT_NE(answer, nullptr);
    auto printed = json::parse(body);
    json::Value* error = printed && printed->is_object() ? printed->find("error") : nullptr;
    const json::Value* hint = error && error->is_object() ? error->find("hint") : nullptr;
    ASSERT_TRUE(hint && hint->is_string() && !hint->as_string().empty()) << r.text;
    // error points into printed, so erasing the hint lets the rest be compared with the compacted
    // answer.
    error->erase("hint");
    EXPECT_EQ(json::write_compact(*printed), compacted(*answer, false)) << r.text;
    // Also demands that the printed text itself is compact, not only equal once re-parsed.
    EXPECT_EQ(body, json::write_compact(*json::parse(body))) << "not compacted: " << r.text;
  } else if (form == "compacted + meta") {
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(body, compacted(*answer, true));
  } else {
    // An unknown form fails the test instead of passing unchecked.
    ADD_FAILURE() << "a form the test does not know: " << form;
  }
}

std::string prose(std::string_view page) {
  std::string text;
  for (std::size_t at = 0; at < page.size(); ++at) {
    if (page[at] != '\n') {
      text += page[at];
      continue;
    }
    // Each line feed becomes one space and the indent after it is skipped. "a\n  b" gives "a b",
    // but a blank line in "a\n\nb" gives two spaces.
    text += ' ';
    while (at + 1 < page.size() && page[at + 1] == ' ') ++at;
  }
  return text;
}

std::string claimed_cell(std::string_view text, std::string_view lead) {
  const std::size_t at = text.find(lead);
  EXPECT_NE(at, std::string_view::npos) << "the page lacks: " << lead;
  if (at == std::string_view::npos) return "";
  std::string_view rest = text.substr(at + lead.size());
  // The search starts at 1 to skip the opening quote. For lead "returns " in `returns "not_found"
  // (exit code 4).`, the result is "\"not_found\", 4".
  const std::size_t close = rest.find('"', 1);
  constexpr std::string_view kExit = " (exit code ";
  const bool known = rest.starts_with('"') && close != std::string_view::npos &&
                     rest.substr(close + 1).starts_with(kExit);
  EXPECT_TRUE(known) << "a sentence the test does not know: " << lead << rest.substr(0, 60);
  if (!known) return "";
  const std::string_view exit = rest.substr(close + 1 + kExit.size());
  return std::string(rest.substr(0, close + 1)) + ", " + std::string(exit.substr(0, exit.find(')')));
}

std::smatch sentence(const std::string& text, const std::string& re) {
  std::smatch m;
  // The regex is compiled on each call. With no match, m is empty and each group reads as an empty
  // unmatched submatch.
  EXPECT_TRUE(std::regex_search(text, m, std::regex(re))) << "a sentence the test does not know: /" << re << "/";
  return m;
}

std::uint64_t count_after(std::string_view text, std::string_view lead, std::string_view unit) {
  static constexpr std::string_view kWords[] = {"zero", "one", "two",   "three", "four", "five",
                                                "six",  "seven", "eight", "nine", "ten"};
  const std::size_t at = text.find(lead);
  EXPECT_NE(at, std::string_view::npos) << "the page lacks: " << lead;
  if (at == std::string_view::npos) return 0;
  std::string_view rest = text.substr(at + lead.size());
  // Kept before rest is consumed, for the failure message.
  const std::string_view shown = rest.substr(0, 40);
  std::optional<std::uint64_t> n;
  std::size_t digits = 0;
  while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
  if (digits > 0) {
    n = std::stoull(std::string(rest.substr(0, digits)));
    rest.remove_prefix(digits);
  }
  // Words are tried only when no digits were read: "4 tries" and "four tries" both give 4 with
  // unit "tries".
  for (std::size_t word = 0; !n && word < std::size(kWords); ++word) {
    if (!rest.starts_with(kWords[word])) continue;
    n = word;
    rest.remove_prefix(kWords[word].size());
  }
  if (rest.starts_with(' ')) rest.remove_prefix(1);
  const bool known = n && rest.starts_with(unit);
  EXPECT_TRUE(known) << "a number the test does not know: " << lead << shown;
  return known ? *n : 0;
}

}  // namespace velmora::testing
