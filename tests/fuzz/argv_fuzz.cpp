// The command line over the whole command tree: words are the input split at NUL bytes. Every
// line parses or is refused with a usage error; help interception reads the same words.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/command_table.hpp"
#include "help/help.hpp"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> words{"velmora"};
  std::string word;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      words.push_back(std::move(word));
      word.clear();
    } else {
      word.push_back(static_cast<char>(data[i]));
    }
  }
  if (size > 0) words.push_back(std::move(word));
  if (words.size() > 64) return 0;  // a line is short; length is not what this explores

  if (auto cli = command_table::parse_cli(words)) {
    (void)cli->command_id();
    (void)cli->requests_stdin();
  } else if (cli.error().code != "cli_usage_invalid") {
    std::abort();
  }
  (void)help::try_render_from_args(command_table::root, words);
  return 0;
}
