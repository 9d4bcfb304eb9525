/*
 * Turns the "data" of the machine list, show and storage answers into plain text tables. Every
 * reader tolerates any JSON: `at` yields a shared null for a missing member, and the formatters
 * write "-" for absent, mistyped or non-finite values. The views collect Rows, header first, and
 * pass them to table, which clips each cell, pads columns by character count and trims line ends.
 * The storage view gets its tree rows from the recursive tree_rows.
 */
#include "ops/machine_render.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "core/text_escape.hpp"

namespace velmora::machine_render {

namespace {

// Static, so the reference `at` returns stays valid; this lets lookups chain, as in at(at(m,
// "cpu"), "busy_ratio").
const json::Value kNull;

// The member of an object, or null for anything else.
const json::Value& at(const json::Value& value, std::string_view key) {
  const json::Value* found = value.find(key);
  return found ? *found : kNull;
}

bool is_true(const json::Value& value) { return value.is_bool() && value.as_bool(); }

std::optional<double> number(const json::Value& value) {
  if (!value.is_number()) return std::nullopt;
  auto d = value.as_f64();
  // NaN and infinities count as absent, so every formatter built on this writes "-" for them.
  if (!d || !std::isfinite(*d)) return std::nullopt;
  return d;
}

// The value with a fixed number of decimals, every digit written (the largest double has 309
// before the point), then `suffix`; "-" when the value is not finite (a ratio of 1e308 is
// no percentage).
std::string figure(double value, int decimals, std::string_view suffix) {
  if (!std::isfinite(value)) return "-";
  constexpr int kMaxDecimals = 2;  // the most any figure shows
  // 308 + 4 + 2 = 314 bytes, while 309 integer digits, a sign, a point and two decimals need 313.
  char buffer[std::numeric_limits<double>::max_exponent10 + 4 + kMaxDecimals];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  // A failure writes "-" rather than a partial figure.
  if (error != std::errc()) return "-";
  std::string out(buffer, end);
  out += suffix;
  return out;
}

// Chooses the decimals: 42.0 is shown as 42, while 42.5 keeps one decimal.
bool whole(double value) { return value == std::floor(value); }

// UTF-8 continuation bytes have the form 10xxxxxx.
bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Characters (Unicode scalar values) of UTF-8 text: every byte that does not continue one.
std::size_t width(const std::string& text) {
  // So "é", two bytes, counts one, and a stray continuation byte counts nothing; this is not a
  // display width.
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) { return !is_continuation(c); }));
}

// Every row is padded to the widest cell of its column, so one long value would widen every
// line of the table: a cell wider than this many characters is cut to one less and "…".
constexpr std::size_t kMaxCellChars = 256;

// Example: a 300-character cell keeps its first 255 characters and gains "…", making 256.
std::string clipped(const std::string& cell) {
  if (width(cell) <= kMaxCellChars) return cell;
  std::size_t chars = 0;
  std::size_t end = 0;
  // Stop at the start of the character after the last one kept, never inside a sequence.
  for (; end < cell.size(); ++end) {
    if (is_continuation(cell[end])) continue;
    // Breaking at the lead byte of the 256th character leaves `end` just past the 255th, with its
    // continuation bytes.
    if (chars == kMaxCellChars - 1) break;
    ++chars;
  }
  return cell.substr(0, end) + "\u2026";
}

std::optional<std::string> non_empty_string(const json::Value& value) {
  if (!value.is_string() || value.as_string().empty()) return std::nullopt;
  return text_escape::printable(value.as_string());
}

std::string stale_suffix(const json::Value& object) { return is_true(at(object, "stale")) ? " [stale]" : ""; }

std::string temperature(const json::Value& value) {
  auto v = number(value);
  if (!v) return "-";
  // 41 gives "41 °C"; 41.27 gives "41.3 °C".
  return figure(*v, whole(*v) ? 0 : 1, " \u00B0C");
}

std::string cores(const json::Value& millicores) {
  auto v = number(millicores);
  if (!v) return "-";
  // Millicores to cores: 1500 gives "1.50 cores".
  return figure(*v / 1000.0, 2, " cores");
}

// ----- list -----

std::string list_view(const json::Value& data) {
  const json::Value& machines = at(data, "machines");
  // A missing, mistyped or empty list gives this one line instead of a bare header.
  if (!machines.is_array() || machines.as_array().empty()) return "No machines.\n";
  std::vector<Row> rows{{"KEY", "NAME", "CPU BUSY", "MEMORY USED / TOTAL", "STORAGE USED / RAW", "WARNINGS"}};
  for (const auto& m : machines.as_array()) {
    const json::Value& memory = at(m, "memory");
    const json::Value& storage = at(m, "storage");
    // Stale marks the name cell, and each cell falls back to "-" on its own.
    rows.push_back({text(at(m, "key")), text(at(m, "name")) + stale_suffix(m),
                    ratio(at(at(m, "cpu"), "busy_ratio")),
                    used_of(at(memory, "used_bytes"), at(memory, "total_bytes")),
                    used_of(at(storage, "used_bytes"), at(storage, "raw_bytes")),
                    count(at(at(m, "health"), "warnings"))});
  }
  return table(rows, "");
}

// ----- show -----

std::string held_back(const json::Value& groups) {
  // A non-array counts as no groups. Example: five groups give "5 groups by their own quotas: ",
  // then the first three as name and ratio, then " and 2 more".
  const std::size_t total = groups.is_array() ? groups.as_array().size() : 0;
  if (total == 0) return "nothing in the last minute";
  std::string out = std::to_string(total) + (total == 1 ? " group" : " groups") + " by their own quotas: ";
  for (std::size_t i = 0; i < std::min<std::size_t>(total, 3); ++i) {
    const json::Value& g = groups.as_array()[i];
    if (i > 0) out += ", ";
    out += text(at(g, "name")) + " " + ratio(at(g, "held_ratio"));
  }
  if (total > 3) out += " and " + std::to_string(total - 3) + " more";
  return out;
}

std::string categories_section(const json::Value& categories) {
  // Omitted when there is nothing to show; otherwise it opens with a blank line after the table
  // above.
  if (!categories.is_array() || categories.as_array().empty()) return "";
  std::vector<Row> rows{{"CATEGORY", "LABEL", "CPU", "CPU SHARE", "MEMORY", "GROUPS"}};
  for (const auto& c : categories.as_array()) {
    rows.push_back({text(at(c, "key")), text(at(c, "label")), cores(at(c, "cpu_millicores")),
                    ratio(at(c, "cpu_ratio")), bytes(at(c, "memory_bytes")), count(at(c, "groups"))});
  }
  return "\nCPU and memory by category\n" + table(rows, "  ");
}

std::string drives_section(const json::Value& drives) {
  if (!drives.is_array() || drives.as_array().empty()) return "";
  std::vector<Row> rows{{"DRIVE", "ROLE", "MODEL", "CAPACITY", "OSD", "WEAR", "MEDIA ERRORS", "TEMPERATURE"}};
  for (const auto& d : drives.as_array()) {
    const json::Value& h = at(d, "health");
    const json::Value& osd = at(d, "osd");
    // The OSD cell is built only for an object; anything else is a single "-".
    std::string osd_cell = osd.is_object() ? text(at(osd, "name")) + " " + bytes(at(osd, "used_bytes")) + " used" : "-";
    rows.push_back({text(at(d, "name")) + stale_suffix(d), text(at(d, "role")), text(at(d, "model")),
                    bytes(at(d, "capacity_bytes")), std::move(osd_cell), percent_figure(at(h, "wear_percent")),
                    text(at(h, "media_errors")), temperature(at(h, "temperature_c"))});
  }
  return "\nDrives\n" + table(rows, "  ");
}

// ----- storage -----

const char* const kRemainderKinds[] = {"free", "overhead", "unassigned", "redundancy", "unexplained"};

// True only for a string kind equal to one of kRemainderKinds; node_size shows such nodes as a
// single figure.
bool remainder_kind(const json::Value& kind) {
  if (!kind.is_string()) return false;
  return std::ranges::any_of(kRemainderKinds, [&](const char* k) { return kind.as_string() == k; });
}

std::string node_label(const json::Value& n) {
  auto label = non_empty_string(at(n, "label"));
  auto name = non_empty_string(at(n, "name"));
  // Both present and different gives "label (name)"; the comparison is on the escaped text.
  if (label && name && *label != *name) return *label + " (" + *name + ")";
  if (label) return *label;
  if (name) return *name;
  // With neither present, the id goes through text, so the cell is "-" when the id is missing too.
  return text(at(n, "id"));
}

std::string node_size(const json::Value& n) {
  if (remainder_kind(at(n, "kind"))) {
    // The first numeric member of capacity, used and free, in that order.
    for (const char* key : {"capacity_bytes", "used_bytes", "free_bytes"})
      if (at(n, key).is_number()) return bytes(at(n, key));
    return "-";
  }
  // Other nodes show "used / capacity" when a capacity is given, else used alone.
  if (at(n, "capacity_bytes").is_number()) return used_of(at(n, "used_bytes"), at(n, "capacity_bytes"));
  if (at(n, "used_bytes").is_number()) return bytes(at(n, "used_bytes"));
  return "-";
}

std::string share(const json::Value& used, const json::Value& capacity) {
  auto u = number(used);
  auto c = number(capacity);
  // A zero or negative capacity gives "-" rather than being divided by; 250 of 1000 gives "25.0%".
  if (!u || !c || *c <= 0) return "-";
  return figure(*u / *c * 100.0, 1, "%");
}

std::string storage_view(const json::Value& data) {
  const json::Value& tree = at(data, "tree");
  std::string out = "Storage, observed " + text(at(data, "observed_at")) + stale_suffix(data) + "\n\n";
  std::vector<Row> rows{{"NODE", "KIND", "USED / CAPACITY"}};
  // Without a tree object the table is the header row alone.
  if (tree.is_object()) tree_rows(tree, 0, rows);
  out += table(rows, "");

  const json::Value& categories = at(data, "categories");
  if (categories.is_array() && !categories.as_array().empty()) {
    std::vector<Row> cat_rows{{"CATEGORY", "LABEL", "USED", "SHARE"}};
    for (const auto& c : categories.as_array()) {
      cat_rows.push_back({text(at(c, "key")), text(at(c, "label")), bytes(at(c, "used_bytes")),
                          share(at(c, "used_bytes"), at(tree, "capacity_bytes"))});
    }
    out += "\nCategories\n" + table(cat_rows, "  ");
  }

  out += "\nFindings\n";
  const json::Value& findings = at(data, "findings");
  // With no findings the section still appears, reading "None.".
  if (!findings.is_array() || findings.as_array().empty()) return out + "  None.\n";
  for (const auto& f : findings.as_array()) {
    // Each finding takes two lines: severity, code and message, then its node indented below.
    out += "  " + text(at(f, "severity")) + " " + text(at(f, "code")) + ": " + text(at(f, "message")) + "\n    " +
           text(at(f, "node")) + "\n";
  }
  return out;
}

}  // namespace

// Empty strings, null, arrays and objects all read "-"; numbers are written as compact JSON.
std::string text(const json::Value& value) {
  switch (value.kind()) {
    case json::Kind::kString:
      return value.as_string().empty() ? "-" : text_escape::printable(value.as_string());
    case json::Kind::kNumber:
      return json::write_compact(value);
    case json::Kind::kBool:
      return value.as_bool() ? "true" : "false";
    default:
      return "-";
  }
}

std::string bytes(const json::Value& value) {
  auto v = number(value);
  if (!v) return "-";
  double q = *v;
  // Below 1024 in magnitude the value is whole bytes, so 1023 gives "1023 B"; negatives keep their
  // sign throughout.
  if (std::fabs(q) < 1024) return figure(q, 0, " B");
  static const char* const kUnits[] = {"KiB", "MiB", "GiB", "TiB", "PiB"};
  int divisions = 0;
  // At most five divisions, so 2048 PiB stays "2048 PiB". Example: 1536 is divided once to 1.5 and
  // written "1.50 KiB".
  while (std::fabs(q) >= 1024 && divisions < 5) {
    q /= 1024;
    ++divisions;
  }
  const double magnitude = std::fabs(q);
  // Fewer decimals as the number grows: "150 MiB", "15.0 MiB", "1.50 MiB".
  const int decimals = magnitude >= 100 ? 0 : magnitude >= 10 ? 1 : 2;
  // `divisions` is at least 1 here because the value was at least 1024 on entry.
  return figure(q, decimals, std::string(" ") + kUnits[divisions - 1]);
}

std::string count(const json::Value& value) {
  // The length of an array, e.g. two warnings give "2"; anything else gives "-".
  return value.is_array() ? std::to_string(value.as_array().size()) : "-";
}

std::string percent_figure(const json::Value& value) {
  auto v = number(value);
  if (!v) return "-";
  return figure(*v, whole(*v) ? 0 : 1, "%");
}

std::string ratio(const json::Value& value) {
  auto v = number(value);
  if (!v) return "-";
  // A fraction as a percentage: 0.123 gives "12.3%".
  return figure(*v * 100.0, 1, "%");
}

std::string used_of(const json::Value& a, const json::Value& b) { return bytes(a) + " / " + bytes(b); }

std::string pressure(const json::Value& value) {
  // Both members are ratios, so 0.012 and 0 give "some 1.2%, full 0.0%".
  return "some " + ratio(at(value, "some_avg60")) + ", full " + ratio(at(value, "full_avg60"));
}

std::string table(const std::vector<Row>& rows, const std::string& indent) {
  std::vector<Row> cells;
  cells.reserve(rows.size());
  // Rows may differ in length; the longest sets the column count.
  std::size_t columns = 0;
  for (const auto& r : rows) {
    Row& row = cells.emplace_back();
    // Cells are clipped before measuring, so widths follow what is printed.
    for (const auto& cell : r) row.push_back(clipped(cell));
    columns = std::max(columns, row.size());
  }
  std::vector<std::size_t> widths(columns, 0);
  for (const auto& r : cells)
    for (std::size_t i = 0; i < r.size(); ++i) widths[i] = std::max(widths[i], width(r[i]));

  std::string out;
  for (const auto& r : cells) {
    std::string line = indent;
    for (std::size_t i = 0; i < r.size(); ++i) {
      if (i > 0) line += "  ";
      line += r[i];
      // The last cell of a row is not padded, and cells are separated by two spaces.
      if (i + 1 < r.size()) line.append(widths[i] - width(r[i]), ' ');
    }
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
    out += line;
    out += '\n';
  }
  return out;
}

void tree_rows(const json::Value& node, std::size_t depth, std::vector<Row>& rows) {
  std::vector<std::string> markers;
  // Markers fill a fourth cell. "[...]" appears when children is null or missing, while an empty
  // array adds no marker.
  if (is_true(at(node, "stale"))) markers.emplace_back("[stale]");
  if (at(node, "children").is_null()) markers.emplace_back("[...]");
  std::string joined;
  for (const auto& m : markers) joined += (joined.empty() ? "" : " ") + m;

  std::string indent;
  // Two spaces per level of depth in the node cell.
  for (std::size_t i = 0; i < depth; ++i) indent += "  ";
  rows.push_back({indent + node_label(node), text(at(node, "kind")), node_size(node), std::move(joined)});

  const json::Value& children = at(node, "children");
  if (children.is_array())
    for (const auto& child : children.as_array()) tree_rows(child, depth + 1, rows);
}

std::string render_machine(const json::Value& m) {
  const json::Value& cpu = at(m, "cpu");
  const json::Value& memory = at(m, "memory");
  const json::Value& storage = at(m, "storage");
  const json::Value& health = at(m, "health");

  // A heading "name (key)" above a two-column table of labels and values.
  std::string out = text(at(m, "name")) + " (" + text(at(m, "key")) + ")" + stale_suffix(m) + "\n";
  std::vector<Row> rows;
  rows.push_back({"Observed", text(at(m, "observed_at"))});
  rows.push_back({"CPU", text(at(cpu, "threads")) + " threads, " + text(at(cpu, "model")) + "; " +
                             ratio(at(cpu, "busy_ratio")) + " busy; pressure " + pressure(at(cpu, "pressure"))});
  const json::Value& contention = at(cpu, "contention");
  // The contention and held-back rows appear only when contention is an object.
  if (contention.is_object()) {
    rows.push_back({"Contention", "waited for a CPU " + ratio(at(contention, "ratio")) + " (most " +
                                      text(at(contention, "name")) + "); at most " +
                                      ratio(at(contention, "at_most_ratio")) + " across groups"});
    rows.push_back({"Held back", held_back(at(cpu, "held_back"))});
  }
  rows.push_back({"Memory", bytes(at(memory, "used_bytes")) + " used of " + bytes(at(memory, "total_bytes")) + "; " +
                                bytes(at(memory, "available_bytes")) + " available, " +
                                bytes(at(memory, "cached_bytes")) + " cached; pressure " +
                                pressure(at(memory, "pressure"))});
  rows.push_back({"Storage", bytes(at(storage, "used_bytes")) + " used of " + bytes(at(storage, "raw_bytes")) +
                                 " raw; " + bytes(at(storage, "free_bytes")) + " free, " +
                                 bytes(at(storage, "unassigned_bytes")) + " unassigned"});
  rows.push_back({"Health", text(at(health, "drives")) + " drives; worst wear " +
                                percent_figure(at(health, "worst_wear_percent")) + "; " +
                                text(at(health, "media_errors")) + " media errors"});
  const json::Value& warnings = at(health, "warnings");
  // One row per warning, each labelled "Warning".
  if (warnings.is_array())
    for (const auto& w : warnings.as_array()) rows.push_back({"Warning", text(w)});
  out += table(rows, "");
  out += categories_section(at(m, "categories"));
  out += drives_section(at(m, "drives"));
  return out;
}

std::string render_list(const json::Value& data) { return list_view(data); }
// Show reads the machine under data's "machine"; list and storage read data directly.
std::string render_show(const json::Value& data) { return render_machine(at(data, "machine")); }
std::string render_storage(const json::Value& data) { return storage_view(data); }

}  // namespace velmora::machine_render
