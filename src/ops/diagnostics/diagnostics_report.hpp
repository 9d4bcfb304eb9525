#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"

// The retained evidence of one request as a readable report. Built only from the answer: it
// sends nothing, reads nothing and cannot fail. A missing, null or mistyped member only
// removes its line; fixed sentences say what the evidence does not prove.
namespace velmora::diagnostics_report {

using Lines = std::vector<std::string>;

// The whole report of a request lookup answer, lines joined by line feeds, with a final one.
std::string render(const json::Value& answer);

// "label: value" for a string, number or boolean; nothing for anything else. The label is
// cut to 128 characters, the value to 2048, and control characters and bytes that are not
// UTF-8 in either are written as escapes.
void field(Lines& lines, std::string_view label, const json::Value* value);
// The resource's "key" under `label`, then its system, installation and release.
void resource(Lines& lines, std::string_view label, const json::Value* value);
// True for a row of profile evidence (event type, else event name, "interaction.profile").
bool is_profile(const json::Value& row);

}  // namespace velmora::diagnostics_report
