#include "app/runtime_load.hpp"

#include "core/ids.hpp"
#include "net/auth.hpp"
#include "net/http.hpp"
#include "net/namespace_selection.hpp"

namespace velmora::runtime_load {

Result<runtime::Runtime> load(const args::Cli& cli, std::string request_id,
                              runtime::RuntimeOptions options, system::System& sys) {
  auto store = state::StateStore::load(sys, options.state_dir);
  if (!store) return fail(std::move(store.error()));

  // The state is read before any name is judged, so a broken state file shows first.
  auto file = store->read();
  if (!file) return fail(std::move(file.error()));

  std::string profile = cli.profile.value_or("prod");
  if (auto ok = state::validate_name("profile", profile); !ok) return fail(std::move(ok.error()));

  const state::ProfileState* stored = file->profile(profile);
  std::string base_url = cli.base_url ? *cli.base_url
                         : stored     ? stored->base_url
                                      : std::string(runtime::kDefaultBaseUrl);

  if (cli.session) {
    if (auto ok = state::validate_name("session", *cli.session); !ok) return fail(std::move(ok.error()));
  }

  auto selection = namespace_selection::from_cli(cli.namespace_, cli.namespace_origins,
                                                 cli.namespace_routes, cli.session);
  if (!selection) return fail(std::move(selection.error()));

  runtime::Runtime rt(std::move(*store), sys);
  rt.response_include = cli.response_include;
  rt.request_id = std::move(request_id);
  rt.profile = profile;
  rt.base_url = base_url;
  rt.session = cli.session;
  rt.namespace_selection = std::move(*selection);
  rt.identity.invocation_id = ids::new_uuid();
  rt.identity.command_id = cli.command_id();
  rt.identity.profile = profile;
  rt.identity.session = cli.session;
  rt.options = std::move(options);
  rt.sign_in = [](runtime::Runtime& r) { return auth::ensure_auth(r); };

  if (cli.base_url) {
    auto stored = rt.state.update(
        [&](state::StateFile& file) { state::save_base_url(file, profile, *cli.base_url); });
    if (!stored) return fail(std::move(stored.error()));
  }
  // Building the connection client only decides its proxy use; libcurl itself is loaded on
  // the first request, so commands that never reach the platform never load the HTTP stack.
  auto client = http::HttpClient::build_client(sys);
  if (!client) return fail(std::move(client.error()));
  rt.connection = std::move(*client);
  return rt;
}

}  // namespace velmora::runtime_load
