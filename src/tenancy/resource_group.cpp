#include "tenancy/resource_group.hpp"

namespace velmora::resource_group {

namespace {

std::string id_of(const args::Matches& at, std::string_view id_so_far, bool underscores) {
  std::string id(id_so_far);
  id += '.';
  if (!at.subcommand()) return id + "help";
  for (char ch : at.subcommand()->name()) id += underscores && ch == '-' ? '_' : ch;
  return id;
}

}  // namespace

std::string id_keeping_hyphens(const args::Matches& at, std::string_view id_so_far) {
  return id_of(at, id_so_far, false);
}

std::string id_with_underscores(const args::Matches& at, std::string_view id_so_far) {
  return id_of(at, id_so_far, true);
}

}  // namespace velmora::resource_group
