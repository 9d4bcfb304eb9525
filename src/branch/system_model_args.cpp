#include "branch/system_model_args.hpp"

namespace velmora::system_model_args {

SystemModelArgs SystemModelArgs::from(const args::Matches& m) {
  const args::Matches* sub = m.subcommand();
  if (!sub || sub->name() != "read") return {};
  return {SystemModelReadArgs{args::JsonBodyArgs::from(*sub),
                              sub->value_i64("request_timeout_ms")}};
}

args::Command command() {
  args::Command read("read");
  args::JsonBodyArgs::add_to(read);
  read.arg(args::Arg::option("request-timeout-ms", "REQUEST_TIMEOUT_MS")
               .with_parser(args::ValueParser::i64())
               .with_help("Client request timeout in milliseconds (1000–900000; default 30000)"));
  args::Command model("model");
  model.subcommand(std::move(read));
  return model;
}

}  // namespace velmora::system_model_args
