#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.hpp"
#include "support/fake_platform.hpp"
#include "support/invocation.hpp"

// Tables of help pages that say what a run prints and how it exits, read as the program prints
// them, so that a test can carry out each cell. A cell holds one or more cases separated by
// "; ", each "[SELECTOR: ]FORM[, no line feed], EXIT": the selector names the answers the case
// is for, the form what is printed, the exit the exit code. The forms are those of the legend
// of `velmora help` ("What a run prints").
namespace velmora::testing {

struct PageTable {
  std::vector<std::string> columns;  // the headers after the first
  std::vector<std::pair<std::string, std::vector<std::string>>> rows;  // first cell, the others
};

// The first table after `heading` in a page.
PageTable table_after(const std::string& page, std::string_view heading);

// The cells of a table line "| a | b |" (no escaped "|"), trimmed.
std::vector<std::string> table_cells(std::string_view line);

struct PrintedCase {
  std::string selector;  // empty: every answer of the column
  std::string form;
  bool line_feed = true;
  std::string exit;  // a number, or words such as "by its verdict" that a test reads itself
};

std::vector<PrintedCase> cases_of(const std::string& cell);

// The quoted words of a form: "a", "b" or "c".
std::set<std::string> quoted_words(std::string_view form);

// The answer's body as JSON, when it is.
std::optional<json::Value> body_value(const Answer& answer);

// Checks the document of a run against a case's form and line feed (not its exit): `answer` is
// the platform's answer the run was given, when there was one.
void expect_printed(const PrintedCase& c, const Run& r, const Answer* answer);

// ----- claims in a page's sentences -----

// The text of a page with its lines joined, so that a sentence reads whole: a line break and
// the indent after it are one space.
std::string prose(std::string_view page);

// The code in quotes and the exit code of "LEAD"code" (exit code N)" in `text`, as a cell of a
// table: "\"code\", N". Fails the test when the text does not say it so.
std::string claimed_cell(std::string_view text, std::string_view lead);

// The groups of the first match of `re` in `text`: a sentence whose words carry a claim, with the
// values it gives captured. Fails the test with "a sentence the test does not know" and is empty
// when the text does not say it so. The match points into the text, which must outlive it.
std::smatch sentence(const std::string& text, const std::string& re);
std::smatch sentence(const std::string&& text, const std::string& re) = delete;

// The whole number `text` gives right after `lead`, in digits or as a word ("four"), then `unit`
// (after a space or not). Fails the test and is 0 when the text does not say it so.
std::uint64_t count_after(std::string_view text, std::string_view lead, std::string_view unit);

}  // namespace velmora::testing
