/*
 * Checks machine_render by exact text. The figure formatters take a JSON value and return "-" for
 * a missing value or a value of the wrong kind. The table builder pads columns by character count
 * rather than bytes. The storage, list and machine views are built from parsed answers. Further
 * tests check that control characters are escaped, that huge numbers are written whole or as "-",
 * and that a long cell is capped so one value cannot widen a whole table.
 */
#include "ops/machine_render.hpp"

#include <gtest/gtest.h>

#include "core/text_escape.hpp"
#include "support/json_text.hpp"

// The machine text tables, byte for byte.
namespace velmora::machine_render::machine_render_test {
namespace {

using testing::parse_json;

TEST(MachineFigures, BytesPercentagesAndText) {
  struct Case {
    const char* json;
    std::string (*format)(const json::Value&);
    const char* expected;
  };
  // bytes below 1024 stay in "B". From 1024 up it divides by 1024 per unit and keeps three
  // significant figures: 1536/1024 gives 1.50 KiB, 10240 gives 10.0 KiB and 102400 gives 100 KiB.
  // 1048575/1024 rounds up to 1024 KiB without moving to MiB, and 2^60 prints as 1024 PiB, so PiB
  // is the top unit.
  const Case cases[] = {
      {"0", bytes, "0 B"},          {"512", bytes, "512 B"},          {"1023", bytes, "1023 B"},
      {"1024", bytes, "1.00 KiB"},  {"1536", bytes, "1.50 KiB"},      {"10240", bytes, "10.0 KiB"},
      {"102400", bytes, "100 KiB"}, {"1048575", bytes, "1024 KiB"},   {"-2048", bytes, "-2.00 KiB"},
      {"10485760", bytes, "10.0 MiB"}, {"429496729600", bytes, "400 GiB"},
      {"1099511627776", bytes, "1.00 TiB"}, {"1152921504606846976", bytes, "1024 PiB"},
      {"\"12\"", bytes, "-"},       {"null", bytes, "-"},
      {"42", percent_figure, "42%"}, {"42.5", percent_figure, "42.5%"}, {"true", percent_figure, "-"},
      {"0.123", ratio, "12.3%"},    {"0", ratio, "0.0%"},             {"1", ratio, "100.0%"},
      {"[1,2]", count, "2"},        {"{}", count, "-"},
      {"\"x\"", text, "x"},         {"\"\"", text, "-"},              {"1.50", text, "1.50"},
      {"false", text, "false"},     {"[]", text, "-"},                {"null", text, "-"},
      {R"("a\nb\u001b[31m\u0085c")", text, "a\\nb\\u{1b}[31m\\u{85}c"},
      {R"({"some_avg60":0.015,"full_avg60":0})", pressure, "some 1.5%, full 0.0%"},
      {"null", pressure, "some -, full -"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.format(parse_json(c.json)), c.expected) << c.json;
  // Each half of used_of goes through bytes, so a null used value shows "-" beside a formatted
  // capacity.
  EXPECT_EQ(used_of(parse_json("null"), parse_json("2199023255552")), "- / 2.00 TiB");
}

TEST(MachineTable, WidthsInCharactersAndTheLastCellUnpadded) {
  // "°" is two bytes but one character. Column two takes the width of "BB", and the second row
  // stops after "°" with no padding because its last cell is empty; a one-cell row just stops.
  std::vector<Row> rows{{"A", "BB", "C"}, {"aaaa", "\u00B0", ""}, {"x"}};
  EXPECT_EQ(table(rows, "  "), "  A     BB  C\n  aaaa  \u00B0\n  x\n");
  EXPECT_EQ(table({}, ""), "");
}

TEST(MachineViews, StorageWorkedExample) {
  // The category share is the category's used bytes over the tree's capacity: 549755813888 /
  // 2199023255552 = 25.0%.
  auto data = parse_json(R"({"observed_at":"2026-01-02T03:04:05Z","stale":false,"findings":[],
    "categories":[{"key":"cache","label":"Cache","used_bytes":549755813888}],
    "tree":{"label":"M","name":"k1","kind":"machine","capacity_bytes":2199023255552,"used_bytes":1099511627776,
      "children":[{"name":"data","kind":"volume","used_bytes":429496729600,"stale":true,"children":null},
                  {"name":"free","kind":"free","capacity_bytes":1099511627776,"children":[]}]}})");
  // The root shows "label (name)", and children are indented two spaces per level. A stale node
  // gets "[stale]", and a node whose children are null gets "[...]", while an empty array gets
  // nothing.
  EXPECT_EQ(render_storage(data),
            "Storage, observed 2026-01-02T03:04:05Z\n"
            "\n"
            "NODE    KIND     USED / CAPACITY\n"
            "M (k1)  machine  1.00 TiB / 2.00 TiB\n"
            "  data  volume   400 GiB              [stale] [...]\n"
            "  free  free     1.00 TiB\n"
            "\n"
            "Categories\n"
            "  CATEGORY  LABEL  USED     SHARE\n"
            "  cache     Cache  512 GiB  25.0%\n"
            "\n"
            "Findings\n"
            "  None.\n");
}

TEST(MachineViews, StorageWithoutTreeAndWithFindings) {
  auto data = parse_json(R"({"categories":[{"key":"k","used_bytes":10}],
    "findings":[{"severity":"warn","code":"c1","message":"m","node":"n1"}],"stale":true})");
  // Without a tree, only the node header is printed. Without a capacity, each share is "-". Each
  // finding reads "severity code: message", with its node on an indented next line.
  EXPECT_EQ(render_storage(data),
            "Storage, observed - [stale]\n\nNODE  KIND  USED / CAPACITY\n\nCategories\n"
            "  CATEGORY  LABEL  USED  SHARE\n  k         -      10 B  -\n\nFindings\n  warn c1: m\n    n1\n");
  std::vector<Row> rows;
  // Depth 2 gives four spaces of indent, and the numeric id stands in for a missing name. This
  // pool has capacity but no used bytes, so its figure reads "- / 2.00 KiB".
  tree_rows(parse_json(R"({"id":7,"kind":"pool","capacity_bytes":2048,"children":[]})"), 2, rows);
  // This free node shows free_bytes as one figure, and a missing children field also gives
  // "[...]".
  tree_rows(parse_json(R"({"label":"L","name":"L","kind":"free","free_bytes":1024})"), 0, rows);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (Row{"    7", "pool", "- / 2.00 KiB", ""}));
  EXPECT_EQ(rows[1], (Row{"L", "free", "1.00 KiB", "[...]"}));
}

TEST(MachineViews, ListRowsAndEmptyLists) {
  // An answer that is null, has no machines, has null or an object in place of the array, or has
  // an empty array all read the same way.
  for (const char* data : {"null", "{}", R"({"machines":null})", R"({"machines":{}})", R"({"machines":[]})"})
    EXPECT_EQ(render_list(parse_json(data)), "No machines.\n") << data;

  // The second, empty machine fills every cell with "-". WARNINGS is the length of the warnings
  // array, and busy_ratio 0.5 becomes 50.0%.
  auto data = parse_json(R"({"machines":[{"key":"rk7","name":"Rack 7","stale":true,"cpu":{"busy_ratio":0.5},
    "memory":{"used_bytes":1073741824,"total_bytes":4294967296},"storage":{"used_bytes":0,"raw_bytes":1024},
    "health":{"warnings":["w"]}},{}]})");
  EXPECT_EQ(render_list(data),
            "KEY  NAME            CPU BUSY  MEMORY USED / TOTAL  STORAGE USED / RAW  WARNINGS\n"
            "rk7  Rack 7 [stale]  50.0%     1.00 GiB / 4.00 GiB  0 B / 1.00 KiB      1\n"
            "-    -               -         - / -                - / -               -\n");
}

TEST(MachineViews, ShowWithEverySection) {
  auto m = parse_json(R"({"name":"Rack 7","key":"rk7","observed_at":"t1",
    "cpu":{"threads":64,"model":"EPYC","busy_ratio":0.25,"pressure":{"some_avg60":0.015,"full_avg60":0},
      "contention":{"ratio":0.1,"name":"db","at_most_ratio":0.2},
      "held_back":[{"name":"a","held_ratio":0.5},{"name":"b","held_ratio":0.25},{"name":"c"},{"name":"d"},{"name":"e"}]},
    "memory":{"used_bytes":1024,"total_bytes":2048,"available_bytes":1024,"cached_bytes":0},
    "storage":{"used_bytes":1024,"raw_bytes":4096,"free_bytes":2048,"unassigned_bytes":1024},
    "health":{"drives":2,"worst_wear_percent":3.5,"media_errors":0,"warnings":["hot","old"]},
    "categories":[{"key":"sys","label":"System","cpu_millicores":1500,"cpu_ratio":0.02,"memory_bytes":1048576,"groups":[1]}],
    "drives":[{"name":"nvme0","stale":true,"role":"osd","model":"X","capacity_bytes":1099511627776,
      "osd":{"name":"osd.1","used_bytes":1024},"health":{"wear_percent":3,"media_errors":0,"temperature_c":41}},
      {"name":"sda","osd":null,"health":{"temperature_c":41.5}}]})");
  // The label column is as wide as the longest label present ("Contention") plus two. Only the
  // first three held-back groups are named and the rest are counted: five give a, b, c and 2 more,
  // and c lacks a ratio so it shows "-". 1500 millicores show as 1.50 cores, each warning gets its
  // own line, and a drive with a null osd shows "-".
  EXPECT_EQ(render_machine(m),
            "Rack 7 (rk7)\n"
            "Observed    t1\n"
            "CPU         64 threads, EPYC; 25.0% busy; pressure some 1.5%, full 0.0%\n"
            "Contention  waited for a CPU 10.0% (most db); at most 20.0% across groups\n"
            "Held back   5 groups by their own quotas: a 50.0%, b 25.0%, c - and 2 more\n"
            "Memory      1.00 KiB used of 2.00 KiB; 1.00 KiB available, 0 B cached; pressure some -, full -\n"
            "Storage     1.00 KiB used of 4.00 KiB raw; 2.00 KiB free, 1.00 KiB unassigned\n"
            "Health      2 drives; worst wear 3.5%; 0 media errors\n"
            "Warning     hot\n"
            "Warning     old\n"
            "\n"
            "CPU and memory by category\n"
            "  CATEGORY  LABEL   CPU         CPU SHARE  MEMORY    GROUPS\n"
            "  sys       System  1.50 cores  2.0%       1.00 MiB  1\n"
            "\n"
            "Drives\n"
            "  DRIVE          ROLE  MODEL  CAPACITY  OSD                  WEAR  MEDIA ERRORS  TEMPERATURE\n"
            "  nvme0 [stale]  osd   X      1.00 TiB  osd.1 1.00 KiB used  3%    0             41 \u00B0C\n"
            "  sda            -     -      -         -                    -     -             41.5 \u00B0C\n");
}

TEST(MachineViews, ShowWithNothingAndTheHeldBackWording) {
  // With nothing known, every figure is "-", and the contention, held-back, warning, category and
  // drive parts are absent, so the label column narrows to "Observed".
  EXPECT_EQ(render_show(parse_json("{}")),
            "- (-)\n"
            "Observed  -\n"
            "CPU       - threads, -; - busy; pressure some -, full -\n"
            "Memory    - used of -; - available, - cached; pressure some -, full -\n"
            "Storage   - used of - raw; - free, - unassigned\n"
            "Health    - drives; worst wear -; - media errors\n");
  // One group takes the singular "group". A zero ratio with no held-back entries says nothing was
  // held back, and a null contention drops the line even when held_back has entries.
  auto one = render_machine(parse_json(R"({"cpu":{"contention":{},"held_back":[{"name":"g","held_ratio":1}]}})"));
  EXPECT_NE(one.find("Held back   1 group by their own quotas: g 100.0%\n"), std::string::npos) << one;
  auto none = render_machine(parse_json(R"({"cpu":{"contention":{"ratio":0}}})"));
  EXPECT_NE(none.find("Held back   nothing in the last minute\n"), std::string::npos) << none;
  auto without =
      render_machine(parse_json(R"({"cpu":{"contention":null,"held_back":[{"name":"g"}]}})"));
  EXPECT_EQ(without.find("Held back"), std::string::npos);
}

TEST(MachineViews, ControlCharactersCannotBreakARow) {
  auto data = parse_json(R"({"machines":[{"key":"a\nb","name":"x\r\u001b[2J"}]})");
  std::string out = render_list(data);
  // Escaping keeps the output to the header and one row, so exactly two line feeds.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2);
  EXPECT_EQ(out.find('\x1b'), std::string::npos);
  EXPECT_NE(out.find("a\\nb  x\\r\\u{1b}[2J"), std::string::npos) << out;
}

// Every digit of a finite figure is written, however large; a figure that is no longer
// finite once scaled prints as "-", like a value that is not a number.
TEST(MachineFigures, HugeFiguresAreWrittenWholeOrAsAHyphen) {
  // 1e80 bytes is about 8.88e64 PiB: a 65-digit quotient.
  const std::string pib = bytes(parse_json("1e80"));
  // The quotient is written in full, without exponent notation.
  ASSERT_TRUE(pib.ends_with(" PiB")) << pib;
  const std::string digits = pib.substr(0, pib.size() - 4);
  EXPECT_EQ(digits.size(), 65u) << pib;
  EXPECT_EQ(digits.find_first_not_of("0123456789"), std::string::npos) << pib;
  EXPECT_TRUE(digits.starts_with("888178419700125")) << pib;
  EXPECT_EQ(bytes(parse_json("-1e80")), "-" + pib);
  // The largest double, 309 digits in percent.
  const std::string largest = percent_figure(parse_json("1.7976931348623157e308"));
  // 309 digits and "%", with no decimal for a whole number.
  EXPECT_EQ(largest.size(), 310u);
  EXPECT_TRUE(largest.starts_with("17976931348623157") && largest.ends_with("%")) << largest;

  struct Case {
    const char* json;
    std::string (*format)(const json::Value&);
    const char* expected;
  };
  const Case cases[] = {
      {"1e308", ratio, "-"},
      {"-1e308", ratio, "-"},
      {"1e400", ratio, "-"},
      {"1e306", ratio, nullptr},  // finite once scaled: every digit
      {R"({"some_avg60":1e308,"full_avg60":0.5})", pressure, "some -, full 50.0%"},
  };
  for (const auto& c : cases) {
    const std::string out = c.format(parse_json(c.json));
    if (c.expected) EXPECT_EQ(out, c.expected) << c.json;
    else EXPECT_EQ(out.size(), 311u + 1u) << out;  // 309 digits, ".0" and "%"
  }

  // The storage share and the CPU share of a category overflow the same way.
  auto storage = parse_json(R"({"tree":{"capacity_bytes":1e-300},
    "categories":[{"key":"k","used_bytes":1e300}],"findings":[]})");
  // 1e300 / 1e-300 overflows, so the share column is "-". The used cell still prints in full,
  // starting with the same digits as 1e80 because both are powers of ten divided by 2^50.
  EXPECT_NE(render_storage(storage).find("  k         -      "
                                                                                      "888178419700125"),
            std::string::npos);
  auto machine = render_machine(parse_json(R"({"categories":[{"key":"c","cpu_ratio":1e308}]})"));
  // Only the share overflows here; the other fields are missing, so they also print "-".
  EXPECT_NE(machine.find("  c         -      -    -          -       -\n"), std::string::npos) << machine;
}

// A long value cannot widen every line of its table: a cell is cut to 255 characters and
// "…", at a character boundary, and the table stays within rows × columns × 256 characters.
TEST(MachineTable, AWideCellIsCutAtACharacterBoundary) {
  const std::string ellipsis = "\u2026";
  struct Case {
    std::string cell;
    std::string expected;
  };
  const std::string e256(256, 'e');
  std::string accents;  // 300 two-byte characters
  for (int i = 0; i < 300; ++i) accents += "\u00E9";
  // Cells of up to 256 characters are kept. A longer cell keeps 255 characters and adds "…": 255
  // accents are 510 bytes, and 254 "a" plus three emoji is 257 characters, so one emoji survives.
  const Case cases[] = {
      {e256, e256},                                            // 256 characters stay
      {e256 + "x", std::string(255, 'e') + ellipsis},          // 257 are cut
      {accents, accents.substr(0, 2 * 255) + ellipsis},        // characters, not bytes
      {std::string(254, 'a') + "\U0001F600\U0001F600\U0001F600", std::string(254, 'a') + "\U0001F600" + ellipsis},
  };
  for (const auto& c : cases) EXPECT_EQ(table({{c.cell}}, ""), c.expected + "\n") << c.cell.size();

  // One 20,000-character key among 5,000 machines: every other row is padded to 256, not 20,000.
  std::string answer = R"({"machines":[{"key":")" + std::string(20000, 'k') + R"("})";
  for (int i = 0; i < 4999; ++i) answer += R"(,{"key":"m"})";
  answer += "]}";
  const std::string out = render_list(parse_json(answer));
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 5001);
  EXPECT_LT(out.size(), 5001u * 6 * 260);
  EXPECT_NE(out.find(std::string(255, 'k') + ellipsis + "  -"), std::string::npos);
}

// Control characters anywhere in the answer, tabs and line feeds included, reach no view raw.
TEST(MachineViews, EveryViewIsPrintableText) {
  // The data holds C1, BEL, OSC, tab, CR and NUL characters across list, machine and storage
  // fields, and each of the three views must come out printable with no tab.
  auto data = parse_json(R"({"machines":[{"key":"\u009b2J","name":"\u0007","health":{"warnings":[]}}],
    "machine":{"name":"n\u001b]0;x\u0007","health":{"warnings":["w\n1"]},"drives":[{"name":"\t"}]},
    "tree":{"label":"\r","children":[]},"findings":[{"message":"m\u0000"}]})");
  for (auto render : {render_list, render_show, render_storage}) {
    const std::string out = render(data);
    EXPECT_TRUE(text_escape::is_printable(out)) << out;
    EXPECT_EQ(out.find('\t'), std::string::npos) << out;
  }
}

}  // namespace
}  // namespace velmora::machine_render::machine_render_test
