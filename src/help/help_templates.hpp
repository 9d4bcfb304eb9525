#pragma once

#include <optional>
#include <span>
#include <string>

#include "core/output.hpp"

// Starter templates printed by `velmora help template NAME`, so a user can copy them without
// network access.
namespace velmora::help_templates {

// None when the words are not a template request (fewer than two words, or a first word
// other than "template"). An unknown name is answered with an error document, always JSON.
std::optional<output::TextForm> render(std::span<const std::string> words);

}  // namespace velmora::help_templates
