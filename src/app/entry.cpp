#include "app/entry.hpp"

#include <unistd.h>

#include "app/flow.hpp"
#include "core/output.hpp"

namespace velmora::entry {

int main_entry(int argc, char** argv) {
  output::install_signal_handlers();
  std::vector<std::string> args(argv, argv + argc);
  system::ProcessSystem sys;
  output::InvocationOutput out = flow::run_with_args(args, sys);
  if (!output::write_stdout(out)) out = output::internal_output_error();
  // Exit without running static destructors: nothing is left to flush and the process is
  // done; this also keeps an interrupt arriving now from racing teardown.
  _exit(error::exit_code(out.exit_kind));
}

}  // namespace velmora::entry
