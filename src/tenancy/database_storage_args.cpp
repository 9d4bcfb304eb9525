/*
 * Assembles `storage`: each kRoutes entry becomes a sub-command run by database_storage::execute,
 * and the bare group renders the "database-storage" help topic.
 */
#include "tenancy/database_storage_args.hpp"

#include "help/help.hpp"
#include "tenancy/database_storage.hpp"

namespace velmora::database_storage_args {

args::Command command() {
  args::Command storage("storage");
  resource_group::add_routes<kRoutes, database_storage::execute>(storage);
  // Typed alone, the group shows its help page.
  storage.runs([](const args::Invocation&) -> Result<output::CommandOutput> {
    return help::render_topic({"database-storage"});
  });
  // Applied last so the id rule covers every route added above.
  return std::move(storage).with_id_fn(resource_group::id_with_underscores);
}

}  // namespace velmora::database_storage_args
