#pragma once

#include <string>
#include <vector>

#include "core/json.hpp"

// The text tables of `ops machine --output text`: a pure function of the answer's "data".
// A figure the answer leaves out, sets to null or gives in a form its column cannot show
// prints as "-", so new or missing fields never stop the output. Control characters and
// stray bytes in the platform's strings are written as escapes (core/text_escape), so no
// value can break a row or reach the terminal raw.
namespace velmora::machine_render {

using Row = std::vector<std::string>;

// The text of each view from the answer's "data"; every line ends with "\n".
std::string render_list(const json::Value& data);
std::string render_show(const json::Value& data);
std::string render_storage(const json::Value& data);
// The show view of one machine object.
std::string render_machine(const json::Value& machine);
// The rows of a storage node and, depth first, of its descendants.
void tree_rows(const json::Value& node, std::size_t depth, std::vector<Row>& rows);
// Aligned lines: widths in characters, two spaces between cells, the last cell of a row
// unpadded, trailing blanks removed, each line starting with `indent`. A cell wider than 256
// characters is cut to 255 and "…", so a table costs at most rows × columns × 256 characters.
std::string table(const std::vector<Row>& rows, const std::string& indent);

// ----- figures -----

// A non-empty string (control characters escaped), a number as written, true or false; "-".
std::string text(const json::Value& value);
// 512 B, 1.00 KiB, 10.0 MiB, 400 GiB, up to PiB, every digit written; "-" when not a number.
std::string bytes(const json::Value& value);
// The number of entries of an array; "-".
std::string count(const json::Value& value);
// 42% or 42.5%; "-".
std::string percent_figure(const json::Value& value);
// A ratio as a percentage with one decimal (12.3%); "-", also when the percentage is not finite.
std::string ratio(const json::Value& value);
// "{a} / {b}" in bytes.
std::string used_of(const json::Value& a, const json::Value& b);
// "some {some_avg60}, full {full_avg60}" as ratios.
std::string pressure(const json::Value& value);

}  // namespace velmora::machine_render
