#include "branch/composition_args.hpp"

#include "net/core_routes.hpp"

namespace velmora::composition_args {

InteractionArgs InteractionArgs::from(const args::Matches& m) {
  return {m.value("channel").value_or(std::string()), m.value("lane").value_or("read"),
          m.value("idempotency_key"), args::JsonBodyArgs::from(m)};
}

args::Command interaction_command() {
  std::vector<args::PossibleValue> routes;
  for (const auto& row : core_routes::table().routes)
    routes.push_back({row.route, std::nullopt, false});
  std::vector<args::PossibleValue> lanes;
  for (const char* lane : {"read", "write", "privileged"})
    lanes.push_back({lane, std::nullopt, false});

  args::Command interaction("interaction");
  interaction.arg(args::Arg::positional("CHANNEL")
                      .is_required()
                      .with_parser(args::ValueParser::choice(std::move(routes)))
                      .with_help("A Core interaction route from the shared route table"));
  interaction.arg(args::Arg::option("lane", "LANE")
                      .with_parser(args::ValueParser::choice(std::move(lanes)))
                      .with_default("read"));
  interaction.arg(args::Arg::option("idempotency-key", "IDEMPOTENCY_KEY")
                      .with_help("Stable key for Exec or ontology service invocation; never "
                                 "retries an unknown outcome"));
  args::JsonBodyArgs::add_to(interaction);
  return interaction;
}

}  // namespace velmora::composition_args
