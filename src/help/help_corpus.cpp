// The help corpus: every page in its fixed order. The bodies are the Markdown files of
// src/help/pages, compiled in by the build (one file per distinct body).
#include "help/help_corpus.hpp"

#include "help/embedded_files.hpp"

namespace velmora::help {

namespace {

using namespace std::string_view_literals;
namespace b = page_bodies;

// 1 database-storage
constexpr std::string_view p01_path[] = {"tenancy"sv, "instance"sv, "storage"sv};
constexpr std::string_view p01_aliases[] = {"velmora help database-storage"sv};
constexpr std::string_view p01_related[] = {"instance"sv, "branch"sv, "operation"sv};
// 2 service-operations
constexpr std::string_view p02_path[] = {"tenancy"sv, "instance"sv, "environments"sv};
constexpr std::string_view p02_aliases[] = {"velmora help service-operations"sv};
constexpr std::string_view p02_related[] = {"service-capabilities"sv, "sdk-workers"sv, "branch-auth-provision"sv};
// 3 service-capabilities
constexpr std::string_view p03_path[] = {"tenancy"sv, "instance"sv, "services"sv};
constexpr std::string_view p03_aliases[] = {"velmora help service-capabilities"sv, "velmora help tenancy instance namespaces"sv};
constexpr std::string_view p03_related[] = {"branch-composition"sv, "exec"sv, "ontology-methods"sv, "nlf"sv, "branch"sv};
// 4 auth-access
constexpr std::string_view p04_path[] = {"help"sv, "auth-access"sv};
constexpr std::string_view p04_aliases[] = {"velmora help branch-auth access"sv, "velmora help sdk-access"sv};
constexpr std::string_view p04_related[] = {"authority"sv, "branch-auth"sv, "sdk-auth"sv, "iam"sv};
// 5 filesystem
constexpr std::string_view p05_path[] = {"filesystem"sv};
constexpr std::string_view p05_aliases[] = {"velmora help filesystem"sv};
constexpr std::string_view p05_related[] = {"branch-filesystems"sv, "tenancy"sv, "session"sv};
// 6 templates
constexpr std::string_view p06_path[] = {"help"sv, "templates"sv};
constexpr std::string_view p06_aliases[] = {"velmora help templates"sv, "velmora help template"sv};
constexpr std::string_view p06_related[] = {"branch-auth-setup"sv, "branch-auth-new"sv, "branch-auth-entra"sv};
// 7 branch-auth-setup
constexpr std::string_view p07_path[] = {"help"sv, "branch-auth-setup"sv};
constexpr std::string_view p07_aliases[] = {"velmora help branch-auth setup"sv, "velmora help website setup"sv, "velmora help resend"sv};
constexpr std::string_view p07_related[] = {"branch-auth"sv, "branch-auth-new"sv, "branch-auth-troubleshooting"sv, "space-sdk"sv};
// 8 branch-auth-new
constexpr std::string_view p08_path[] = {"help"sv, "branch-auth-new"sv};
constexpr std::string_view p08_aliases[] = {"velmora help branch-auth new"sv, "velmora help website new"sv};
constexpr std::string_view p08_related[] = {"branch-auth-setup"sv, "templates"sv, "system-bundle"sv, "branch-composition"sv};
// 9 branch-composition
constexpr std::string_view p09_path[] = {"branch"sv, "composition"sv};
constexpr std::string_view p09_aliases[] = {"velmora help branch composition"sv};
constexpr std::string_view p09_related[] = {"system"sv, "operation"sv};
// 10 google
constexpr std::string_view p10_path[] = {"help"sv, "google"sv};
constexpr std::string_view p10_aliases[] = {"velmora help google"sv};
constexpr std::string_view p10_related[] = {"session"sv, "authority"sv, "sdk-auth"sv, "branch-composition"sv};
// 11 nlf
constexpr std::string_view p11_path[] = {"help"sv, "nlf"sv};
constexpr std::string_view p11_aliases[] = {"velmora help nlf"sv};
constexpr std::string_view p11_related[] = {"session"sv, "disclosure"sv, "ontology-interaction"sv};
// 12 branch-interaction
constexpr std::string_view p12_path[] = {"branch"sv, "interaction"sv};
constexpr std::string_view p12_aliases[] = {"velmora help branch interaction"sv};
constexpr std::string_view p12_related[] = {"query"sv, "run"sv, "exec"sv};
// 13 system-bundle
constexpr std::string_view p13_path[] = {"system"sv, "bundle"sv};
constexpr std::string_view p13_aliases[] = {"velmora help system bundle"sv};
constexpr std::string_view p13_related[] = {"system"sv, "branch-composition"sv};
// 14 root
constexpr std::string_view p14_path[] = {"help"sv};
constexpr std::string_view p14_aliases[] = {"velmora help"sv, "velmora --help"sv};
constexpr std::string_view p14_related[] = {"surfaces"sv, "update"sv, "install"sv, "version"sv, "auth"sv, "session"sv, "disclosure"sv, "ontology"sv, "run"sv, "run-batch"sv, "filesystem"sv, "iam"sv, "gateway"sv, "instance"sv, "system"sv, "knowledge"sv, "branch"sv, "branch-auth"sv, "space-sdk"sv, "operation"sv, "diagnostics"sv, "api"sv};
// 15 surfaces
constexpr std::string_view p15_path[] = {"help"sv, "surfaces"sv};
constexpr std::string_view p15_aliases[] = {"velmora help surfaces"sv};
constexpr std::string_view p15_related[] = {"update"sv, "install"sv, "version"sv, "auth"sv, "session"sv, "disclosure"sv, "ontology"sv, "run"sv, "run-batch"sv, "filesystem"sv, "iam"sv, "system"sv, "knowledge"sv, "branch"sv, "branch-auth"sv, "space-sdk"sv, "gateway"sv, "instance"sv, "operation"sv, "diagnostics"sv, "api"sv};
// 16 exec
constexpr std::string_view p16_path[] = {"help"sv, "exec"sv};
constexpr std::string_view p16_aliases[] = {"velmora help exec"sv};
constexpr std::string_view p16_related[] = {"branch-composition"sv, "iam"sv, "disclosure"sv, "gateway"sv, "operation"sv, "system"sv};
// 17 update
constexpr std::string_view p17_path[] = {"cli"sv, "update"sv};
constexpr std::string_view p17_aliases[] = {"velmora help update"sv, "velmora cli update --help"sv};
constexpr std::string_view p17_related[] = {"install"sv, "version"sv, "surfaces"sv};
// 18 install
constexpr std::string_view p18_path[] = {"cli"sv, "install"sv};
constexpr std::string_view p18_aliases[] = {"velmora help install"sv, "velmora cli install --help"sv, "velmora cli install plan --help"sv, "velmora cli install apply --help"sv, "velmora cli install status --help"sv, "velmora cli install cleanup --help"sv};
constexpr std::string_view p18_related[] = {"update"sv, "version"sv, "surfaces"sv};
// 19 version
constexpr std::string_view p19_path[] = {"cli"sv, "version"sv};
constexpr std::string_view p19_aliases[] = {"velmora help version"sv, "velmora cli version --help"sv};
constexpr std::string_view p19_related[] = {"update"sv, "install"sv, "surfaces"sv};
// 20 auth
constexpr std::string_view p20_path[] = {"help"sv, "auth"sv};
constexpr std::string_view p20_aliases[] = {"velmora help auth"sv, "velmora auth --help"sv};
constexpr std::string_view p20_related[] = {"session"sv, "tenancy"sv, "branch-auth"sv};
// 21 session
constexpr std::string_view p21_path[] = {"help"sv, "session"sv};
constexpr std::string_view p21_aliases[] = {"velmora help session"sv, "velmora session --help"sv};
constexpr std::string_view p21_related[] = {"auth"sv, "tenancy"sv, "disclosure"sv, "run"sv};
// 22 disclosure
constexpr std::string_view p22_path[] = {"help"sv, "disclosure"sv};
constexpr std::string_view p22_aliases[] = {"velmora help disclosure"sv};
constexpr std::string_view p22_related[] = {"session"sv, "run"sv, "system"sv};
// 23 query
constexpr std::string_view p23_path[] = {"branch"sv, "query"sv};
constexpr std::string_view p23_aliases[] = {"velmora help query"sv, "velmora branch query --help"sv, "velmora branch query start --help"sv, "velmora branch query pack --help"sv, "velmora branch query run --help"sv, "velmora branch query validate --help"sv, "velmora branch query explain --help"sv, "velmora branch query constraints --help"sv};
constexpr std::string_view p23_related[] = {"session"sv, "disclosure"sv, "ontology-interaction"sv, "run"sv, "gateway"sv, "diagnostics"sv};
// 24 system-model
constexpr std::string_view p24_path[] = {"branch"sv, "model"sv};
constexpr std::string_view p24_aliases[] = {"velmora help system-model"sv, "velmora help model"sv, "velmora branch model --help"sv, "velmora branch model read --help"sv};
constexpr std::string_view p24_related[] = {"session"sv, "disclosure"sv, "query"sv, "iam"sv, "gateway"sv};
// 25 subscriptions
constexpr std::string_view p25_path[] = {"help"sv, "subscriptions"sv};
constexpr std::string_view p25_aliases[] = {"velmora help subscriptions"sv, "velmora help events"sv};
constexpr std::string_view p25_related[] = {"ontology"sv, "ontology-composition"sv, "iam"sv, "branch"sv};
// 26 ontology
constexpr std::string_view p26_path[] = {"help"sv, "ontology"sv};
constexpr std::string_view p26_aliases[] = {"velmora help ontology"sv};
constexpr std::string_view p26_related[] = {"ontology-authoring"sv, "ontology-methods"sv, "ontology-composition"sv, "ontology-navigation"sv, "ontology-interaction"sv, "system"sv, "query"sv};
// 27 ontology-authoring
constexpr std::string_view p27_path[] = {"help"sv, "ontology"sv, "authoring"sv};
constexpr std::string_view p27_aliases[] = {"velmora help ontology authoring"sv, "velmora help ontology-authoring"sv};
constexpr std::string_view p27_related[] = {"ontology"sv, "ontology-composition"sv, "ontology-navigation"sv, "system"sv, "command.system.draft"sv};
// 28 ontology-methods
constexpr std::string_view p28_path[] = {"help"sv, "ontology"sv, "methods"sv};
constexpr std::string_view p28_aliases[] = {"velmora help ontology methods"sv, "velmora help semantic methods"sv, "velmora help ontology-methods"sv};
constexpr std::string_view p28_related[] = {"ontology"sv, "ontology-authoring"sv, "ontology-interaction"sv, "ontology-composition"sv, "ontology-navigation"sv, "system"sv, "query"sv, "exec"sv};
// 29 ontology-interaction
constexpr std::string_view p29_path[] = {"help"sv, "ontology"sv, "interaction"sv};
constexpr std::string_view p29_aliases[] = {"velmora help ontology interaction"sv, "velmora help ontology query"sv, "velmora help ontology-interaction"sv, "velmora help querying with ontology"sv};
constexpr std::string_view p29_related[] = {"ontology"sv, "ontology-authoring"sv, "query"sv, "gateway"sv, "exec"sv, "diagnostics"sv};
// 30 ontology-querying
constexpr std::string_view p30_path[] = {"help"sv, "ontology"sv, "querying"sv};
constexpr std::string_view p30_aliases[] = {"velmora help ontology-querying"sv, "velmora help ontology querying"sv, "velmora branch ontology prepare --help"sv, "velmora branch ontology aggregate --help"sv, "velmora branch ontology predicate --help"sv};
constexpr std::string_view p30_related[] = {"ontology-interaction"sv, "ontology-navigation"sv, "disclosure"sv};
// 31 ontology-navigation
constexpr std::string_view p31_path[] = {"branch"sv, "ontology"sv};
constexpr std::string_view p31_aliases[] = {"velmora help ontology-navigation"sv, "velmora help ontology navigation"sv, "velmora branch ontology --help"sv, "velmora branch ontology facets --help"sv, "velmora branch ontology relationships --help"sv, "velmora branch ontology traversals --help"sv, "velmora branch ontology paths --help"sv};
constexpr std::string_view p31_related[] = {"ontology"sv, "ontology-authoring"sv, "ontology-composition"sv, "ontology-interaction"sv, "space-sdk"sv};
// 32 ontology-generate
constexpr std::string_view p32_path[] = {"branch"sv, "ontology"sv, "generate"sv};
constexpr std::string_view p32_aliases[] = {"velmora help ontology generate"sv, "velmora branch ontology generate --help"sv};
constexpr std::string_view p32_related[] = {"ontology-navigation"sv, "ontology-interaction"sv, "space-sdk"sv};
// 33 ontology-composition
constexpr std::string_view p33_path[] = {"help"sv, "ontology"sv, "composition"sv};
constexpr std::string_view p33_aliases[] = {"velmora help ontology composition"sv, "velmora help ontology extend"sv, "velmora help ontology components"sv, "velmora help ontology-composition"sv, "velmora help building components and entities"sv, "velmora help extending anchor systems"sv};
constexpr std::string_view p33_related[] = {"ontology"sv, "ontology-authoring"sv, "ontology-interaction"sv, "branch-composition"sv, "system"sv};
// 34 run
constexpr std::string_view p34_path[] = {"help"sv, "run"sv};
constexpr std::string_view p34_aliases[] = {"velmora help run"sv, "velmora branch sql run --help"sv};
constexpr std::string_view p34_related[] = {"session"sv, "disclosure"sv, "run-batch"sv, "system"sv, "diagnostics"sv};
// 35 run-batch
constexpr std::string_view p35_path[] = {"help"sv, "run-batch"sv};
constexpr std::string_view p35_aliases[] = {"velmora help run-batch"sv, "velmora branch sql batch --help"sv};
constexpr std::string_view p35_related[] = {"session"sv, "disclosure"sv, "run"sv, "diagnostics"sv};
// 36 iam
constexpr std::string_view p36_path[] = {"help"sv, "iam"sv};
constexpr std::string_view p36_aliases[] = {"velmora help iam"sv, "velmora branch iam --help"sv};
constexpr std::string_view p36_related[] = {"authority"sv, "session"sv, "disclosure"sv, "run"sv, "gateway"sv, "diagnostics"sv};
// 37 authority
constexpr std::string_view p37_path[] = {"help"sv, "authority"sv};
constexpr std::string_view p37_aliases[] = {"velmora help authority"sv, "permissions"sv, "principal-types"sv};
constexpr std::string_view p37_related[] = {"iam"sv, "sdk-auth"sv, "sdk-workers"sv, "ontology-methods"sv, "exec"sv};
// 38 connect-app
constexpr std::string_view p38_path[] = {"branch"sv, "auth"sv, "connect"sv};
constexpr std::string_view p38_aliases[] = {"velmora help connect-app"sv, "velmora branch auth connect --help"sv};
constexpr std::string_view p38_related[] = {"authority"sv, "space-sdk"sv, "sdk-workers"sv, "branch-auth-new"sv, "branch-composition"sv};
// 39 gateway
constexpr std::string_view p39_path[] = {"help"sv, "gateway"sv};
constexpr std::string_view p39_aliases[] = {"velmora help gateway"sv, "velmora branch gateway --help"sv};
constexpr std::string_view p39_related[] = {"run"sv, "run-batch"sv, "operation"sv, "diagnostics"sv, "disclosure"sv};
// 40 command.gateway.execute
constexpr std::string_view p40_path[] = {"branch"sv, "gateway"sv, "execute"sv};
constexpr std::string_view p40_aliases[] = {"velmora help gateway execute"sv, "velmora branch gateway execute --help"sv};
constexpr std::string_view p40_related[] = {"gateway"sv, "run"sv, "run-batch"sv, "operation"sv, "diagnostics"sv};
// 41 instance
constexpr std::string_view p41_path[] = {"tenancy"sv, "instance"sv};
constexpr std::string_view p41_aliases[] = {"velmora help instance"sv, "velmora tenancy instance --help"sv};
constexpr std::string_view p41_related[] = {"tenancy"sv, "branch"sv, "operation"sv, "diagnostics"sv};
// 42 command.instance.create
constexpr std::string_view p42_path[] = {"tenancy"sv, "instance"sv, "create"sv};
constexpr std::string_view p42_aliases[] = {"velmora help instance create"sv, "velmora tenancy instance create --help"sv};
constexpr std::string_view p42_related[] = {"instance"sv, "tenancy"sv, "operation"sv, "diagnostics"sv};
// 43 command.instance.delete_plan
constexpr std::string_view p43_path[] = {"tenancy"sv, "instance"sv, "delete-plan"sv};
constexpr std::string_view p43_aliases[] = {"velmora help instance delete-plan"sv, "velmora tenancy instance delete-plan --help"sv};
constexpr std::string_view p43_related[] = {"instance"sv, "tenancy"sv, "operation"sv, "diagnostics"sv};
// 44 command.instance.delete
constexpr std::string_view p44_path[] = {"tenancy"sv, "instance"sv, "delete"sv};
constexpr std::string_view p44_aliases[] = {"velmora help instance delete"sv, "velmora tenancy instance delete --help"sv};
constexpr std::string_view p44_related[] = {"instance"sv, "tenancy"sv, "operation"sv, "diagnostics"sv};
// 45 tenancy
constexpr std::string_view p45_path[] = {"help"sv, "tenancy"sv};
constexpr std::string_view p45_aliases[] = {"velmora help tenancy"sv, "velmora tenancy --help"sv};
constexpr std::string_view p45_related[] = {"auth"sv, "session"sv, "system"sv, "diagnostics"sv};
// 46 system
constexpr std::string_view p46_path[] = {"help"sv, "system"sv};
constexpr std::string_view p46_aliases[] = {"velmora help system"sv, "velmora help system-lifecycle"sv, "velmora system --help"sv};
constexpr std::string_view p46_related[] = {"session"sv, "disclosure"sv, "run"sv, "branch"sv, "operation"sv};
// 47 command.system.list
constexpr std::string_view p47_path[] = {"system"sv, "list"sv};
constexpr std::string_view p47_aliases[] = {"velmora help system list"sv, "velmora system list --help"sv};
constexpr std::string_view p47_related[] = {"system"sv, "disclosure"sv, "branch"sv};
// 48 command.system.draft
constexpr std::string_view p48_path[] = {"system"sv, "draft"sv};
constexpr std::string_view p48_aliases[] = {"velmora help system draft"sv, "velmora help system-authoring"sv, "velmora system draft --help"sv};
constexpr std::string_view p48_related[] = {"system"sv, "command.system.release"sv};
// 49 knowledge
constexpr std::string_view p49_path[] = {"help"sv, "knowledge"sv};
constexpr std::string_view p49_aliases[] = {"velmora help knowledge"sv, "velmora knowledge --help"sv};
constexpr std::string_view p49_related[] = {"branch-knowledge"sv, "surfaces"sv, "api"sv, "auth"sv};
// 50 branch-filesystems
constexpr std::string_view p50_path[] = {"branch"sv, "filesystems"sv};
constexpr std::string_view p50_aliases[] = {"velmora help branch filesystems"sv, "velmora branch filesystems --help"sv};
constexpr std::string_view p50_related[] = {"branch"sv, "filesystem"sv, "iam"sv, "space-sdk"sv};
// 51 branch-knowledge
constexpr std::string_view p51_path[] = {"branch"sv, "knowledge"sv};
constexpr std::string_view p51_aliases[] = {"velmora help branch knowledge"sv, "velmora help knowledge branch"sv, "velmora branch knowledge --help"sv, "velmora branch knowledge search --help"sv, "velmora branch knowledge browse --help"sv, "velmora branch knowledge read --help"sv, "velmora branch knowledge related --help"sv, "velmora branch knowledge categories --help"sv, "velmora branch knowledge access-labels --help"sv, "velmora branch knowledge category --help"sv, "velmora branch knowledge category create --help"sv, "velmora branch knowledge document --help"sv, "velmora branch knowledge document publish --help"sv, "velmora branch knowledge document archive --help"sv};
constexpr std::string_view p51_related[] = {"knowledge"sv, "filesystem"sv, "iam"sv, "gateway"sv, "space-sdk"sv};
// 52 command.system.release
constexpr std::string_view p52_path[] = {"system"sv, "release"sv};
constexpr std::string_view p52_aliases[] = {"velmora help system release"sv, "velmora system release --help"sv};
constexpr std::string_view p52_related[] = {"system"sv, "command.system.release.list"sv, "command.system.release.show"sv};
// 53 command.system.release.list
constexpr std::string_view p53_path[] = {"system"sv, "release"sv, "list"sv};
constexpr std::string_view p53_aliases[] = {"velmora help system release list"sv, "velmora system release list --help"sv};
constexpr std::string_view p53_related[] = {"command.system.release"sv, "command.system.release.show"sv};
// 54 command.system.native
constexpr std::string_view p54_path[] = {"system"sv, "native"sv};
constexpr std::string_view p54_aliases[] = {"velmora help system native"sv, "velmora system native --help"sv};
constexpr std::string_view p54_related[] = {"system"sv, "command.system.draft"sv, "command.system.release"sv};
// 55 command.system.release.withdraw
constexpr std::string_view p55_path[] = {"system"sv, "release"sv, "withdraw"sv};
constexpr std::string_view p55_aliases[] = {"velmora help system release withdraw"sv, "velmora system release withdraw --help"sv};
constexpr std::string_view p55_related[] = {"command.system.release"sv, "command.system.release.show"sv};
// 56 command.system.release.show
constexpr std::string_view p56_path[] = {"system"sv, "release"sv, "show"sv};
constexpr std::string_view p56_aliases[] = {"velmora help system release show"sv, "velmora system release show --help"sv};
constexpr std::string_view p56_related[] = {"command.system.release"sv, "command.system.release.list"sv};
// 57 branch
constexpr std::string_view p57_path[] = {"help"sv, "branch"sv};
constexpr std::string_view p57_aliases[] = {"velmora help branch"sv, "velmora branch --help"sv};
constexpr std::string_view p57_related[] = {"system"sv, "operation"sv, "diagnostics"sv};
// 58 branch-auth
constexpr std::string_view p58_path[] = {"branch"sv, "auth"sv};
constexpr std::string_view p58_aliases[] = {"velmora help branch-auth"sv, "velmora help website-auth"sv, "velmora help signup"sv, "velmora branch auth --help"sv, "velmora branch auth contract --help"sv, "velmora branch auth application --help"sv, "velmora branch auth application list --help"sv, "velmora branch auth application show --help"sv, "velmora branch auth application export --help"sv, "velmora branch auth application signup-role --help"sv, "velmora branch auth delivery-secret --help"sv, "velmora branch auth delivery-secret list --help"sv, "velmora branch auth delivery-secret set --help"sv, "velmora branch auth delivery-secret rotate --help"sv, "velmora branch auth delivery-secret bind --help"sv, "velmora branch auth federation --help"sv, "velmora branch auth federation instructions --help"sv, "velmora branch auth federation doctor --help"sv, "velmora branch auth federation callback-endpoint --help"sv, "velmora branch auth federation callback-endpoint list --help"sv, "velmora branch auth federation callback-endpoint put --help"sv, "velmora branch auth federation callback-endpoint doctor --help"sv, "velmora branch auth federation credential --help"sv, "velmora branch auth federation credential status --help"sv, "velmora branch auth federation credential set --help"sv, "velmora branch auth federation credential rotate --help"sv, "velmora branch auth federation credential bind --help"sv, "velmora branch auth federation credential unbind --help"sv, "velmora branch auth federation sealing-key --help"sv, "velmora branch auth federation sealing-key status --help"sv, "velmora branch auth federation sealing-key provision --help"sv, "velmora branch auth federation sealing-key repair --help"sv, "velmora branch auth doctor --help"sv, "velmora branch auth capacity --help"sv};
constexpr std::string_view p58_related[] = {"branch-auth-troubleshooting"sv, "auth"sv, "branch-composition"sv, "iam"sv, "disclosure"sv, "gateway"sv, "exec"sv};
// 59 branch-auth-entra
constexpr std::string_view p59_path[] = {"help"sv, "branch-auth"sv, "entra"sv};
constexpr std::string_view p59_aliases[] = {"velmora help branch-auth entra"sv, "velmora help branch auth entra"sv, "velmora help entra"sv, "velmora help entra id"sv, "velmora help microsoft entra"sv, "velmora help enterprise sso"sv};
constexpr std::string_view p59_related[] = {"branch-auth"sv, "branch-auth-troubleshooting"sv, "branch-knowledge"sv, "auth"sv};
// 60 sdk-auth
constexpr std::string_view p60_path[] = {"help"sv, "sdk-auth"sv};
constexpr std::string_view p60_aliases[] = {"velmora help sdk auth"sv};
constexpr std::string_view p60_related[] = {"space-sdk"sv, "branch-auth-setup"sv, "branch-auth-troubleshooting"sv, "sdk-workers"sv};
// 61 branch-auth-provision
constexpr std::string_view p61_path[] = {"help"sv, "branch-auth-provision"sv};
constexpr std::string_view p61_aliases[] = {"velmora help branch auth provision"sv};
constexpr std::string_view p61_related[] = {"branch-auth"sv, "branch-composition"sv, "sdk-workers"sv};
// 62 sdk-data
constexpr std::string_view p62_path[] = {"help"sv, "sdk-data"sv};
constexpr std::string_view p62_aliases[] = {"velmora help sdk data"sv};
constexpr std::string_view p62_related[] = {"space-sdk"sv, "sdk-auth"sv, "sdk-workers"sv, "query"sv, "exec"sv, "filesystem"sv, "ontology-interaction"sv};
// 63 sdk-upgrades
constexpr std::string_view p63_path[] = {"help"sv, "sdk-upgrades"sv};
constexpr std::string_view p63_aliases[] = {"velmora help sdk upgrades"sv};
constexpr std::string_view p63_related[] = {"space-sdk"sv, "sdk-auth"sv, "sdk-data"sv, "sdk-workers"sv, "branch-composition"sv, "exec"sv};
// 64 sdk-workers
constexpr std::string_view p64_path[] = {"help"sv, "sdk-workers"sv};
constexpr std::string_view p64_aliases[] = {"velmora help sdk workers"sv};
constexpr std::string_view p64_related[] = {"space-sdk"sv, "sdk-auth"sv, "sdk-data"sv, "exec"sv};
// 65 space-sdk
constexpr std::string_view p65_path[] = {"help"sv, "sdk"sv, "space"sv};
constexpr std::string_view p65_aliases[] = {"velmora help sdk"sv, "velmora help sdk space"sv, "velmora help space-sdk"sv, "velmora help browser sdk"sv, "@velmora-run/space"sv, "space sdk"sv, "browser sdk"sv, "website sdk"sv, "semantic interaction sdk"sv, "semantic query sdk"sv, "npm install @velmora-run/space"sv};
constexpr std::string_view p65_related[] = {"branch-auth"sv, "branch-auth-troubleshooting"sv, "auth"sv, "gateway"sv, "operation"sv, "query"sv};
// 66 branch-auth-troubleshooting
constexpr std::string_view p66_path[] = {"help"sv, "branch-auth"sv, "troubleshooting"sv};
constexpr std::string_view p66_aliases[] = {"velmora help branch-auth troubleshooting"sv, "velmora help branch auth troubleshooting"sv, "velmora help website-auth troubleshooting"sv, "velmora help auth doctor"sv, "velmora help cors"sv, "velmora help password reset"sv};
constexpr std::string_view p66_related[] = {"branch-auth"sv, "auth"sv, "iam"sv, "branch-composition"sv, "diagnostics"sv, "gateway"sv};
// 67 branch-dependencies
constexpr std::string_view p67_path[] = {"branch"sv, "systems"sv, "dependencies"sv};
constexpr std::string_view p67_aliases[] = {"velmora help branch-dependencies"sv, "velmora help branch systems dependencies"sv, "velmora branch systems dependencies --help"sv};
constexpr std::string_view p67_related[] = {"branch"sv, "command.branch.readback"sv, "system"sv};
// 68 command.branch.readback
constexpr std::string_view p68_path[] = {"branch"sv, "show"sv};
constexpr std::string_view p68_aliases[] = {"velmora help branch list"sv, "velmora help branch summary"sv, "velmora help branch systems"sv, "velmora help branch show"sv, "velmora branch list --help"sv, "velmora branch summary --help"sv, "velmora branch systems --help"sv, "velmora branch show --help"sv};
constexpr std::string_view p68_related[] = {"branch"sv, "run"sv, "operation"sv, "diagnostics"sv};
// 69 command.branch.create
constexpr std::string_view p69_path[] = {"branch"sv, "create"sv};
constexpr std::string_view p69_aliases[] = {"velmora help branch create"sv, "velmora branch create --help"sv};
constexpr std::string_view p69_related[] = {"branch"sv, "command.branch.readback"sv, "operation"sv, "diagnostics"sv};
// 70 command.branch.update
constexpr std::string_view p70_path[] = {"branch"sv, "update"sv};
constexpr std::string_view p70_aliases[] = {"velmora help branch update"sv, "velmora branch update --help"sv};
constexpr std::string_view p70_related[] = {"branch"sv, "command.branch.readback"sv};
// 71 command.branch.clone
constexpr std::string_view p71_path[] = {"branch"sv, "clone"sv};
constexpr std::string_view p71_aliases[] = {"velmora help branch clone"sv, "velmora branch clone --help"sv};
constexpr std::string_view p71_related[] = {"branch"sv, "command.branch.snapshot"sv, "operation"sv, "diagnostics"sv};
// 72 command.branch.snapshot
constexpr std::string_view p72_path[] = {"branch"sv, "snapshot"sv};
constexpr std::string_view p72_aliases[] = {"velmora help branch snapshot"sv, "velmora branch snapshot --help"sv};
constexpr std::string_view p72_related[] = {"branch"sv, "command.branch.clone"sv, "operation"sv, "diagnostics"sv};
// 73 command.branch.idle
constexpr std::string_view p73_path[] = {"branch"sv, "idle"sv};
constexpr std::string_view p73_aliases[] = {"velmora help branch idle"sv, "velmora branch idle --help"sv};
constexpr std::string_view p73_related[] = {"branch"sv, "command.branch.resume"sv, "operation"sv, "diagnostics"sv};
// 74 command.branch.resume
constexpr std::string_view p74_path[] = {"branch"sv, "resume"sv};
constexpr std::string_view p74_aliases[] = {"velmora help branch resume"sv, "velmora branch resume --help"sv};
constexpr std::string_view p74_related[] = {"branch"sv, "command.branch.idle"sv, "operation"sv, "diagnostics"sv, "run"sv};
// 75 command.branch.compute.resources
constexpr std::string_view p75_path[] = {"branch"sv, "compute"sv, "resources"sv};
constexpr std::string_view p75_aliases[] = {"velmora help branch compute"sv, "velmora branch compute --help"sv};
constexpr std::string_view p75_related[] = {"branch"sv, "operation"sv, "diagnostics"sv};
// 76 command.branch.compute.resources.show
constexpr std::string_view p76_path[] = {"branch"sv, "compute"sv, "resources"sv, "show"sv};
constexpr std::string_view p76_related[] = {"command.branch.compute.resources"sv};
// 77 command.branch.compute.resources.set
constexpr std::string_view p77_path[] = {"branch"sv, "compute"sv, "resources"sv, "set"sv};
constexpr std::string_view p77_related[] = {"command.branch.compute.resources"sv};
// 78 command.branch.repair
constexpr std::string_view p78_path[] = {"branch"sv, "repair"sv};
constexpr std::string_view p78_aliases[] = {"velmora help branch repair"sv, "velmora branch repair --help"sv};
constexpr std::string_view p78_related[] = {"branch"sv, "command.branch.resume"sv, "operation"sv, "diagnostics"sv};
// 79 command.branch.delete
constexpr std::string_view p79_path[] = {"branch"sv, "delete"sv};
constexpr std::string_view p79_aliases[] = {"velmora help branch delete"sv, "velmora branch delete --help"sv};
constexpr std::string_view p79_related[] = {"branch"sv, "command.branch.purge"sv, "operation"sv, "diagnostics"sv};
// 80 command.branch.purge
constexpr std::string_view p80_path[] = {"branch"sv, "purge"sv};
constexpr std::string_view p80_aliases[] = {"velmora help branch purge"sv, "velmora branch purge --help"sv};
constexpr std::string_view p80_related[] = {"branch"sv, "command.branch.delete"sv, "operation"sv, "diagnostics"sv};
// 81 operation
constexpr std::string_view p81_path[] = {"help"sv, "operation"sv};
constexpr std::string_view p81_aliases[] = {"velmora help operation"sv, "velmora help ops"sv, "velmora ops --help"sv, "velmora ops operation --help"sv};
constexpr std::string_view p81_related[] = {"branch"sv, "system"sv, "diagnostics"sv};
// 82 diagnostics
constexpr std::string_view p82_path[] = {"help"sv, "diagnostics"sv};
constexpr std::string_view p82_aliases[] = {"velmora help diagnostics"sv, "velmora ops diagnostics --help"sv, "velmora ops diagnostics request --help"sv};
constexpr std::string_view p82_related[] = {"branch"sv, "system"sv, "operation"sv, "activity"sv};
// 83 activity
constexpr std::string_view p83_path[] = {"help"sv, "activity"sv};
constexpr std::string_view p83_aliases[] = {"velmora help activity"sv, "velmora help audit"sv};
constexpr std::string_view p83_related[] = {"diagnostics"sv, "api"sv, "tenancy"sv, "resource-usage"sv};
// 84 resource-usage
constexpr std::string_view p84_path[] = {"ops"sv, "usage"sv, "resources"sv};
constexpr std::string_view p84_aliases[] = {"velmora help resource-usage"sv, "velmora help usage"sv, "velmora ops usage --help"sv, "velmora ops usage resources --help"sv};
constexpr std::string_view p84_related[] = {"activity"sv, "diagnostics"sv, "api"sv, "machine"sv};
// 85 machine
constexpr std::string_view p85_path[] = {"ops"sv, "machine"sv};
constexpr std::string_view p85_aliases[] = {"velmora help machine"sv, "velmora help machines"sv, "velmora ops machine --help"sv, "velmora ops machine list --help"sv, "velmora ops machine show --help"sv, "velmora ops machine storage --help"sv};
constexpr std::string_view p85_related[] = {"resource-usage"sv, "diagnostics"sv, "api"sv};
// 86 api
constexpr std::string_view p86_path[] = {"help"sv, "api"sv};
constexpr std::string_view p86_aliases[] = {"velmora help api"sv, "velmora cli api --help"sv};
constexpr std::string_view p86_related[] = {"surfaces"sv, "diagnostics"sv, "operation"sv};

}  // namespace

const HelpPage kHelpPages[kHelpPageCount] = {
    {"database-storage"sv, "guide"sv, "Database storage and recovery"sv, p01_path, p01_aliases, p01_related, &b::database_storage_md},
    {"service-operations"sv, "guide"sv, "Deploy and diagnose a service"sv, p02_path, p02_aliases, p02_related, &b::service_operations_md},
    {"service-capabilities"sv, "reference"sv, "Governed service capabilities"sv, p03_path, p03_aliases, p03_related, &b::service_capabilities_md},
    {"auth-access"sv, "reference"sv, "Application Access Entries"sv, p04_path, p04_aliases, p04_related, &b::auth_access_md},
    {"filesystem"sv, "concept"sv, "Standalone Filesystems"sv, p05_path, p05_aliases, p05_related, &b::filesystem_md},
    {"templates"sv, "reference"sv, "Copyable Offline Templates"sv, p06_path, p06_aliases, p06_related, &b::templates_md},
    {"branch-auth-setup"sv, "workflow"sv, "Set Up Website Signup and Sign-in"sv, p07_path, p07_aliases, p07_related, &b::branch_auth_setup_md},
    {"branch-auth-new"sv, "workflow"sv, "Create a Website Auth Application"sv, p08_path, p08_aliases, p08_related, &b::branch_auth_new_md},
    {"branch-composition"sv, "surface"sv, "Branch Composition"sv, p09_path, p09_aliases, p09_related, &b::branch_composition_md},
    {"google"sv, "surface"sv, "Google Connections and Native Capture"sv, p10_path, p10_aliases, p10_related, &b::google_md},
    {"nlf"sv, "surface"sv, "NLF: Create, Update and Call AI Functions"sv, p11_path, p11_aliases, p11_related, &b::nlf_md},
    {"branch-interaction"sv, "surface"sv, "Branch Interaction"sv, p12_path, p12_aliases, p12_related, &b::branch_interaction_md},
    {"system-bundle"sv, "surface"sv, "Data and Configuration Bundles"sv, p13_path, p13_aliases, p13_related, &b::system_bundle_md},
    {"root"sv, "root"sv, "Velmora CLI"sv, p14_path, p14_aliases, p14_related, &b::root_md},
    {"surfaces"sv, "surface_index"sv, "Velmora CLI Surfaces"sv, p15_path, p15_aliases, p15_related, &b::surfaces_md},
    {"exec"sv, "workflow"sv, "Velmora Exec"sv, p16_path, p16_aliases, p16_related, &b::exec_md},
    {"update"sv, "local_surface"sv, "Velmora Update"sv, p17_path, p17_aliases, p17_related, &b::update_md},
    {"install"sv, "local_surface"sv, "Velmora Install"sv, p18_path, p18_aliases, p18_related, &b::install_md},
    {"version"sv, "local_surface"sv, "Velmora Version"sv, p19_path, p19_aliases, p19_related, &b::version_md},
    {"auth"sv, "surface"sv, "Velmora Auth"sv, p20_path, p20_aliases, p20_related, &b::auth_md},
    {"session"sv, "surface"sv, "Velmora Session"sv, p21_path, p21_aliases, p21_related, &b::session_md},
    {"disclosure"sv, "surface"sv, "Velmora Disclosure"sv, p22_path, p22_aliases, p22_related, &b::disclosure_md},
    {"query"sv, "surface"sv, "Velmora Semantic Query"sv, p23_path, p23_aliases, p23_related, &b::query_md},
    {"system-model"sv, "surface"sv, "Velmora System Model"sv, p24_path, p24_aliases, p24_related, &b::system_model_md},
    {"subscriptions"sv, "workflow"sv, "Events, subscriptions and conditions"sv, p25_path, p25_aliases, p25_related, &b::subscriptions_md},
    {"ontology"sv, "surface"sv, "Velmora Ontology"sv, p26_path, p26_aliases, p26_related, &b::ontology_md},
    {"ontology-authoring"sv, "workflow"sv, "Authoring Velmora Ontology"sv, p27_path, p27_aliases, p27_related, &b::ontology_authoring_md},
    {"ontology-methods"sv, "workflow"sv, "Ontology Semantic Methods"sv, p28_path, p28_aliases, p28_related, &b::ontology_methods_md},
    {"ontology-interaction"sv, "workflow"sv, "Interacting With Velmora Ontology"sv, p29_path, p29_aliases, p29_related, &b::ontology_interaction_md},
    {"ontology-querying"sv, "workflow"sv, "Ontology Counts, Filters and Rankings"sv, p30_path, p30_aliases, p30_related, &b::ontology_querying_md},
    {"ontology-navigation"sv, "surface"sv, "Ontology Facets And Multi-Step Paths"sv, p31_path, p31_aliases, p31_related, &b::ontology_navigation_md},
    {"ontology-generate"sv, "workflow"sv, "Generate A Typed Ontology Schema"sv, p32_path, p32_aliases, p32_related, &b::ontology_generate_md},
    {"ontology-composition"sv, "workflow"sv, "Composing And Extending Velmora Ontology"sv, p33_path, p33_aliases, p33_related, &b::ontology_composition_md},
    {"run"sv, "surface"sv, "Velmora Run"sv, p34_path, p34_aliases, p34_related, &b::run_md},
    {"run-batch"sv, "surface"sv, "Velmora Run Batch"sv, p35_path, p35_aliases, p35_related, &b::run_batch_md},
    {"iam"sv, "surface"sv, "Velmora IAM"sv, p36_path, p36_aliases, p36_related, &b::iam_md},
    {"authority"sv, "reference"sv, "Identity, Admission and Data Authority"sv, p37_path, p37_aliases, p37_related, &b::authority_md},
    {"connect-app"sv, "workflow"sv, "Connect a Browser App or Background Worker"sv, p38_path, p38_aliases, p38_related, &b::connect_app_md},
    {"gateway"sv, "surface"sv, "Velmora Gateway"sv, p39_path, p39_aliases, p39_related, &b::gateway_md},
    {"command.gateway.execute"sv, "command"sv, "Velmora Gateway Execute"sv, p40_path, p40_aliases, p40_related, &b::command_gateway_execute_md},
    {"instance"sv, "surface"sv, "Velmora Instance"sv, p41_path, p41_aliases, p41_related, &b::instance_md},
    {"command.instance.create"sv, "command"sv, "Velmora Instance Create"sv, p42_path, p42_aliases, p42_related, &b::command_instance_create_md},
    {"command.instance.delete_plan"sv, "command"sv, "Velmora Instance Delete Plan"sv, p43_path, p43_aliases, p43_related, &b::command_instance_delete_plan_md},
    {"command.instance.delete"sv, "command"sv, "Velmora Instance Delete"sv, p44_path, p44_aliases, p44_related, &b::command_instance_delete_md},
    {"tenancy"sv, "surface"sv, "Velmora Tenancy"sv, p45_path, p45_aliases, p45_related, &b::tenancy_md},
    {"system"sv, "surface"sv, "Velmora System"sv, p46_path, p46_aliases, p46_related, &b::system_md},
    {"command.system.list"sv, "command"sv, "Velmora System List"sv, p47_path, p47_aliases, p47_related, &b::command_system_list_md},
    {"command.system.draft"sv, "command_group"sv, "Velmora System Draft"sv, p48_path, p48_aliases, p48_related, &b::command_system_draft_md},
    {"knowledge"sv, "surface"sv, "Velmora Knowledge"sv, p49_path, p49_aliases, p49_related, &b::knowledge_md},
    {"branch-filesystems"sv, "surface"sv, "Velmora Branch Filesystems"sv, p50_path, p50_aliases, p50_related, &b::branch_filesystems_md},
    {"branch-knowledge"sv, "surface"sv, "Velmora Branch Knowledge and Help"sv, p51_path, p51_aliases, p51_related, &b::branch_knowledge_md},
    {"command.system.release"sv, "command_group"sv, "Velmora System Release"sv, p52_path, p52_aliases, p52_related, &b::command_system_release_md},
    {"command.system.release.list"sv, "command"sv, "Velmora System Release List"sv, p53_path, p53_aliases, p53_related, &b::command_system_release_list_md},
    {"command.system.native"sv, "command"sv, "Velmora Native System Implementations"sv, p54_path, p54_aliases, p54_related, &b::system_md},
    {"command.system.release.withdraw"sv, "command"sv, "Withdraw A System Release"sv, p55_path, p55_aliases, p55_related, &b::command_system_release_md},
    {"command.system.release.show"sv, "command"sv, "Velmora System Release Show"sv, p56_path, p56_aliases, p56_related, &b::command_system_release_show_md},
    {"branch"sv, "surface"sv, "Velmora Branch"sv, p57_path, p57_aliases, p57_related, &b::branch_md},
    {"branch-auth"sv, "workflow"sv, "Website Auth On A Branch"sv, p58_path, p58_aliases, p58_related, &b::branch_auth_md},
    {"branch-auth-entra"sv, "operator_guide"sv, "Microsoft Entra Workforce Federation"sv, p59_path, p59_aliases, p59_related, &b::branch_auth_entra_md},
    {"sdk-auth"sv, "sdk"sv, "SDK Auth: Login, Signup, Email and SSO"sv, p60_path, p60_aliases, p60_related, &b::sdk_auth_md},
    {"branch-auth-provision"sv, "operator_guide"sv, "Controlled Account and Worker Provisioning"sv, p61_path, p61_aliases, p61_related, &b::branch_auth_provision_md},
    {"sdk-data"sv, "sdk"sv, "SDK Data, Files and Services"sv, p62_path, p62_aliases, p62_related, &b::sdk_data_md},
    {"sdk-upgrades"sv, "sdk"sv, "SDK Contract Continuity and Recovery"sv, p63_path, p63_aliases, p63_related, &b::sdk_upgrades_md},
    {"sdk-workers"sv, "sdk"sv, "SDK Server Requests and Workers"sv, p64_path, p64_aliases, p64_related, &b::sdk_workers_md},
    {"space-sdk"sv, "sdk"sv, "Space SDK"sv, p65_path, p65_aliases, p65_related, &b::space_sdk_md},
    {"branch-auth-troubleshooting"sv, "troubleshooting"sv, "Website Auth Troubleshooting"sv, p66_path, p66_aliases, p66_related, &b::branch_auth_troubleshooting_md},
    {"branch-dependencies"sv, "reference"sv, "Velmora Branch Dependency Graph"sv, p67_path, p67_aliases, p67_related, &b::branch_dependencies_md},
    {"command.branch.readback"sv, "command_group"sv, "Velmora Branch Readback"sv, p68_path, p68_aliases, p68_related, &b::command_branch_readback_md},
    {"command.branch.create"sv, "command"sv, "Velmora Branch Create"sv, p69_path, p69_aliases, p69_related, &b::command_branch_create_md},
    {"command.branch.update"sv, "command"sv, "Velmora Branch Update"sv, p70_path, p70_aliases, p70_related, &b::command_branch_update_md},
    {"command.branch.clone"sv, "command"sv, "Velmora Branch Clone"sv, p71_path, p71_aliases, p71_related, &b::command_branch_clone_md},
    {"command.branch.snapshot"sv, "command"sv, "Velmora Branch Snapshot"sv, p72_path, p72_aliases, p72_related, &b::command_branch_snapshot_md},
    {"command.branch.idle"sv, "command"sv, "Velmora Branch Idle"sv, p73_path, p73_aliases, p73_related, &b::command_branch_idle_md},
    {"command.branch.resume"sv, "command"sv, "Velmora Branch Resume"sv, p74_path, p74_aliases, p74_related, &b::command_branch_resume_md},
    {"command.branch.compute.resources"sv, "command"sv, "Velmora Branch Compute Resources"sv, p75_path, p75_aliases, p75_related, &b::command_branch_compute_resources_md},
    {"command.branch.compute.resources.show"sv, "command"sv, "Velmora Branch Compute Resources Show"sv, p76_path, {}, p76_related, &b::command_branch_compute_resources_md},
    {"command.branch.compute.resources.set"sv, "command"sv, "Velmora Branch Compute Resources Set"sv, p77_path, {}, p77_related, &b::command_branch_compute_resources_md},
    {"command.branch.repair"sv, "command"sv, "Velmora Branch Repair"sv, p78_path, p78_aliases, p78_related, &b::command_branch_repair_md},
    {"command.branch.delete"sv, "command"sv, "Velmora Branch Delete"sv, p79_path, p79_aliases, p79_related, &b::command_branch_delete_md},
    {"command.branch.purge"sv, "command"sv, "Velmora Branch Purge"sv, p80_path, p80_aliases, p80_related, &b::command_branch_purge_md},
    {"operation"sv, "surface"sv, "Velmora Operation"sv, p81_path, p81_aliases, p81_related, &b::operation_md},
    {"diagnostics"sv, "surface"sv, "Velmora Diagnostics"sv, p82_path, p82_aliases, p82_related, &b::diagnostics_md},
    {"activity"sv, "surface"sv, "Velmora Activity Log"sv, p83_path, p83_aliases, p83_related, &b::activity_md},
    {"resource-usage"sv, "surface"sv, "Velmora Resource Usage"sv, p84_path, p84_aliases, p84_related, &b::resource_usage_md},
    {"machine"sv, "surface"sv, "Velmora Machines"sv, p85_path, p85_aliases, p85_related, &b::machine_md},
    {"api"sv, "surface"sv, "Velmora API"sv, p86_path, p86_aliases, p86_related, &b::api_md},
};

const HelpPage* find_page(std::string_view id) {
  for (const HelpPage& page : kHelpPages)
    if (page.id == id) return &page;
  return nullptr;
}

namespace {

json::Value texts(std::span<const std::string_view> items) {
  json::Array out;
  out.reserve(items.size());
  for (std::string_view item : items) out.emplace_back(item);
  return json::Value(std::move(out));
}

}  // namespace

json::Value page_summary(const HelpPage& page) {
  json::Object summary;
  summary.emplace("aliases", texts(page.aliases));
  summary.emplace("command_path", texts(page.command_path));
  summary.emplace("id", page.id);
  summary.emplace("kind", page.kind);
  summary.emplace("related", texts(page.related));
  summary.emplace("title", page.title);
  return json::Value(std::move(summary));
}

std::string join_words(std::span<const std::string> words, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) out.append(separator);
    out.append(words[i]);
  }
  return out;
}

std::string json_line(const json::Value& value) {
  std::string text = json::write_compact(value);
  text.push_back('\n');
  return text;
}

}  // namespace velmora::help
