// "Undo an install by hand" of `velmora help install`, carried out as a script would after a
// real `apply`: the home must come back as it was, entry for entry and byte for byte, but for
// what the page says cannot come back. What a step shows (its command, the lines to delete or
// recognise, the fields and file names it names) is read from the page and used as it stands;
// the test adds only what the page leaves to the user's knowledge of the home.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "core/app_dirs.hpp"
#include "core/state.hpp"
#include "install/install_metadata.hpp"
#include "install/install_paths.hpp"
#include "install/shell_profile.hpp"
#include "support/child_process.hpp"
#include "support/code_spans.hpp"
#include "support/fake_release.hpp"
#include "support/install_page.hpp"
#include "support/platform_home.hpp"
#include "support/printed_table.hpp"
#include "support/read_file.hpp"
#include "support/tree_entries.hpp"

namespace velmora::cli_install_undo_test {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::tree_entries;
using testing::TreeEntries;

void write(const fs::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// The current folder of the process, and of the commands it starts, for as long as it lives.
class CurrentFolder {
 public:
  explicit CurrentFolder(const fs::path& folder) { fs::current_path(folder); }
  ~CurrentFolder() { fs::current_path(previous_); }
  CurrentFolder(const CurrentFolder&) = delete;
  CurrentFolder& operator=(const CurrentFolder&) = delete;

 private:
  fs::path previous_ = fs::current_path();
};

// ----- reading the page -----

struct Fence {
  std::string lang;
  std::vector<std::string> lines;  // without the indentation of the opening line
};

// A part of the page: its prose, code spans and fenced blocks.
struct Part {
  std::string text;

  std::vector<Fence> fences() const {
    std::vector<Fence> out;
    bool inside = false;
    std::size_t indent = 0;  // of the opening line
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t end = std::min(text.find('\n', at), text.size());
      const std::string_view line(text.data() + at, end - at);
      at = end + 1;
      const std::size_t lead = std::min(line.find_first_not_of(' '), line.size());
      if (!line.substr(lead).starts_with("```")) {
        if (inside) out.back().lines.emplace_back(line.substr(std::min(indent, line.size())));
      } else if (inside) {
        inside = false;
      } else {
        out.push_back({std::string(line.substr(lead + 3)), {}});
        inside = true;
        indent = lead;
      }
    }
    return out;
  }
  // The fenced blocks of one language, in order.
  std::vector<Fence> fences(std::string_view lang) const {
    std::vector<Fence> out = fences();
    std::erase_if(out, [&](const Fence& f) { return f.lang != lang; });
    return out;
  }

  // The lines outside fenced blocks, without their indentation.
  std::string prose() const {
    std::string out;
    bool fenced = false;
    for (std::size_t at = 0; at < text.size();) {
      std::size_t end = std::min(text.find('\n', at), text.size());
      std::string_view line(text.data() + at, end - at);
      at = end + 1;
      std::string_view trimmed = line.substr(std::min(line.find_first_not_of(' '), line.size()));
      if (trimmed.starts_with("```")) fenced = !fenced;
      else if (!fenced) out.append(trimmed).append("\n");
    }
    return out;
  }
  // The code spans of the prose, in order; a span broken over lines is joined by one space.
  std::vector<std::string> spans() const {
    std::vector<std::string> out;
    for (testing::CodeSpan& span : testing::code_spans(prose())) out.push_back(std::move(span.text));
    return out;
  }
  // The words the prose quotes ("…"), in order, a line break among them read as a space.
  std::vector<std::string> quoted() const {
    const std::string all = prose();
    static const std::regex quote("\"([^\"`]+)\"");
    std::vector<std::string> out;
    for (auto it = std::sregex_iterator(all.begin(), all.end(), quote); it != std::sregex_iterator(); ++it)
      out.push_back(std::regex_replace(it->str(1), std::regex("\n"), " "));
    return out;
  }
  // The spans that hold a field path of the result ("data.…").
  std::vector<std::string> fields() const {
    std::vector<std::string> out = spans();
    std::erase_if(out, [](const std::string& s) { return !s.starts_with("data."); });
    return out;
  }
};

struct Step : Part {
  std::string name;
};

// "Undo an install by hand": the paragraphs before its numbered steps (the first of them
// alone as `opening`), each step up to the list of what does not come back, and the items of
// that list.
struct UndoSection {
  Part opening, lead;
  std::vector<Step> steps;
  std::vector<Part> gone;
};

UndoSection undo_section(std::string_view page) {
  UndoSection out;
  const std::size_t begin = page.find("## Undo an install by hand\n");
  const std::size_t end = page.find("\nThese do not come back:", begin);
  EXPECT_TRUE(begin != std::string_view::npos && end != std::string_view::npos);
  if (begin == std::string_view::npos || end == std::string_view::npos) return out;
  const std::string section(page.substr(begin, end - begin));
  const std::regex step(R"(\n\d+\. \*\*([^*]+?)\.?\*\*)");
  auto it = std::sregex_iterator(section.begin(), section.end(), step);
  const std::size_t first = it == std::sregex_iterator() ? section.size() : it->position();
  out.lead.text = section.substr(0, first);
  const std::size_t body = out.lead.text.find("\n\n") + 2;
  out.opening.text = out.lead.text.substr(body, out.lead.text.find("\n\n", body) - body);
  for (; it != std::sregex_iterator(); ++it) {
    auto next = std::next(it);
    const std::size_t stop = next == std::sregex_iterator() ? section.size() : next->position();
    Step s;
    s.name = (*it)[1];
    s.text = section.substr(it->position(), stop - it->position());
    out.steps.push_back(std::move(s));
  }
  const std::size_t colon = page.find(":\n\n- ", end);
  EXPECT_NE(colon, std::string_view::npos) << "the list of what does not come back";
  if (colon == std::string_view::npos) return out;
  // From the line feed before its first item to the blank line after its last.
  const std::string items(page.substr(colon + 2, page.find("\n\n", colon + 2) - colon - 2));
  for (std::size_t at = 0; at != std::string::npos;) {
    const std::size_t next = items.find("\n- ", at + 1);
    out.gone.push_back({items.substr(at + 3, next == std::string::npos ? next : next - at - 3)});
    at = next;
  }
  return out;
}

// The values at a field path as the page writes it: "a.b" is one value, "a.b[].c" one for
// each entry of the list a.b (none where an entry has no c).
std::vector<std::optional<std::string>> values_at(const json::Value& doc, std::string_view path) {
  auto text = [](const json::Value* v) -> std::optional<std::string> {
    if (!v) return std::nullopt;
    return v->is_string() ? v->as_string() : json::write_compact(*v);
  };
  const std::size_t list = path.find("[]");
  if (list == std::string_view::npos) return {text(testing::field(doc, path))};
  const json::Value* entries = testing::field(doc, path.substr(0, list));
  EXPECT_TRUE(entries && entries->is_array()) << path;
  std::vector<std::optional<std::string>> out;
  if (entries && entries->is_array())
    for (const json::Value& entry : entries->as_array()) out.push_back(text(testing::field(entry, path.substr(list + 3))));
  return out;
}

// The one value at a path without a list in it; a path the result does not have fails.
std::string value_at(const json::Value& doc, std::string_view path) {
  auto values = values_at(doc, path);
  EXPECT_TRUE(values.size() == 1 && values[0]) << path;
  return values.size() == 1 && values[0] ? *values[0] : std::string();
}

std::string shell_quoted(std::string_view text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// A line of a step's command that sets a name to the value of a field of the result:
// `name=value  # data.field.path`.
struct Binding {
  std::size_t line;
  std::string name, shown, field;
};

std::vector<Binding> bindings(const Fence& fence) {
  static const std::regex binding(R"(^(\w+)=(.*\S)\s+# (data\.\S+)$)");
  std::vector<Binding> out;
  for (std::size_t i = 0; i < fence.lines.size(); ++i) {
    std::smatch m;
    if (std::regex_match(fence.lines[i], m, binding)) out.push_back({i, m[1], m[2], m[3]});
  }
  return out;
}

// The step's command with each binding set to the value of its field in a result.
struct Command {
  std::string script;
  std::map<std::string, std::string> values;  // by name
};

// The command once for each entry of the list its fields name (once where they name none);
// an entry without one of the fields is passed over.
std::vector<Command> commands_for(const Fence& fence, const json::Value& result) {
  const std::vector<Binding> bound = bindings(fence);
  std::vector<std::vector<std::optional<std::string>>> values;
  std::size_t entries = 1;
  for (const Binding& b : bound) {
    values.push_back(values_at(result, b.field));
    if (b.field.find("[]") != std::string::npos) entries = values.back().size();
  }
  std::vector<Command> out;
  for (std::size_t e = 0; e < entries; ++e) {
    std::vector<std::string> lines = fence.lines;
    Command command;
    for (std::size_t i = 0; i < bound.size(); ++i) {
      const auto& v = values[i].size() == 1 ? values[i][0] : values[i].at(e);
      if (!v) break;
      lines[bound[i].line] = bound[i].name + "=" + shell_quoted(*v);
      command.values[bound[i].name] = *v;
    }
    if (command.values.size() != bound.size()) continue;
    for (const std::string& line : lines) command.script += line + "\n";
    out.push_back(std::move(command));
  }
  return out;
}

// The page's edit of a profile: a diff whose `-` lines go and whose other lines stay, placed
// by the block's markers. A line before or after the markers goes only where the file holds
// that very line there; `…` (any line between the markers) stands for all of the block's.
std::string edited(std::string text, const Fence& diff) {
  const bool final_line_feed = text.ends_with('\n');
  if (final_line_feed) text.pop_back();
  std::vector<std::string> lines;
  for (std::size_t at = 0;;) {
    std::size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  struct Edit {
    char op;
    std::string text;
  };
  std::vector<Edit> edits;
  for (const std::string& line : diff.lines)
    edits.push_back(line.empty() ? Edit{' ', ""} : Edit{line[0], line.substr(1)});
  std::vector<std::string> shown;
  for (const Edit& edit : edits) shown.push_back(edit.text);
  // The start marker, and the first end marker after it, of the file and of the diff.
  auto block = [](const std::vector<std::string>& in) {
    const auto s = std::ranges::find(in, shell_profile::kStartMarker);
    return std::pair{s - in.begin(), std::find(s, in.end(), shell_profile::kEndMarker) - in.begin()};
  };
  const auto [ds, de] = block(shown);
  const auto [s, e] = block(lines);
  EXPECT_TRUE(de < std::ssize(edits) && e < std::ssize(lines)) << "markers of the page's diff and of the file";
  if (de >= std::ssize(edits) || e >= std::ssize(lines)) return text;
  std::vector<bool> drop(lines.size());
  for (std::ptrdiff_t i = 0; i < std::ssize(edits); ++i) {
    if (edits[i].op != '-') continue;
    if (i > ds && i < de) {
      std::fill(drop.begin() + s + 1, drop.begin() + e, true);
      continue;
    }
    const std::ptrdiff_t j = i <= ds ? s - (ds - i) : e + (i - de);
    if (j >= 0 && j < std::ssize(lines) && lines[j] == edits[i].text) drop[j] = true;
  }
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (!drop[i]) out += lines[i] + "\n";
  if (!final_line_feed && !out.empty()) out.pop_back();
  return out;
}

// Whether lines follow the block in a profile as `apply` wrote it.
bool lines_after_block(std::string_view text) {
  const std::size_t end = text.find(shell_profile::kEndMarker);
  return end != std::string_view::npos && text.substr(end + shell_profile::kEndMarker.size()) != "\n";
}

// ----- the homes -----

// One home before velmora first ran in it, what its user does to it after the install, and
// what the user knows of it that the install does not record.
struct Case {
  const char* name;
  const char* shell = nullptr;  // null: SHELL unset
  std::vector<std::pair<std::string, std::string>> files;
  std::vector<std::pair<std::string, std::string>> links;       // where, and the target as written
  std::vector<std::pair<std::string, std::string>> hard_links;  // a second name, and the file it names
  std::vector<std::string> empty_folders;
  // Environment variables naming places below the home ("~/" stands for it; a relative one is
  // taken from the folder velmora and the undo's commands start in).
  std::vector<std::pair<std::string, std::string>> env;
  // The folder below the home, one the user has, that velmora and the undo's commands start in
  // (null: one outside the home).
  const char* runs_in = nullptr;
  // Another folder below the home, one the user has, that velmora also ran in: the profiles of
  // `signed_in_there` were signed in from it.
  const char* also_runs_in = nullptr;
  std::vector<std::string> signed_in_there;
  // Copies of velmora on PATH, in its order: folder below the home, and whether it is managed;
  // then the running executable's folder, when it is on PATH too.
  std::vector<std::pair<std::string, bool>> copies;
  bool running_on_path = false;
  // Runs before the first `apply`, and whether the running executable is a few seconds old
  // by then (or just written).
  std::vector<std::vector<std::string>> runs_before;
  bool settled_executable = false;
  // One `apply` each, in order, with these words added ("~/" stands for the home).
  std::vector<std::vector<std::string>> applies = {{}};
  // `cleanup` runs after the installs, with these words added.
  std::vector<std::vector<std::string>> cleanups;
  // What the results of the `apply`s, then of the `cleanup`s, report of each copy on PATH.
  std::vector<std::string> removals;
  // Profiles signed in after the installs.
  std::vector<std::string> signed_in;
  // The user leaves out the steps that make velmora forget them.
  bool keep_state = false;
  // Text the user appends to a profile once the installs are done.
  std::vector<std::pair<std::string, std::string>> added_after_install;
  // Profiles whose last line had no line feed.
  std::set<std::string> without_final_line_feed;
  // Files that are to differ after the undo: a block the home held before is gone, white space
  // `apply` dropped stays dropped, lines added after the install stay.
  std::vector<std::pair<std::string, std::string>> after_undo;
};

class CliInstallUndo : public testing::PlatformHome {
 protected:
  void SetUp() override {
    home.sys.env_vars.erase("VELMORA_CLI_INSTALL_DIR");
    release.serve(platform, testing::Use::kOptional);
    const std::string text = home.run({"help", "install"}).text;
    page = undo_section(text);
    plan = testing::install_target_action(text);
    std::ofstream(executable(), std::ios::binary) << "the running velmora";
    fs::permissions(executable(), fs::perms(0755));
  }
  fs::path user_home() const { return home.dir / "home"; }
  fs::path executable() const { return home.dir / "velmora"; }
  std::string expanded(std::string_view text) const {
    return text.starts_with("~/") ? (user_home() / text.substr(2)).string() : std::string(text);
  }
  // The page's step of that name; one the page lacks fails the test and reads as empty, so
  // that what the test takes from it is missing too.
  const Step& step(std::string_view name) const {
    static const Step none;
    auto it = std::ranges::find(page.steps, name, &Step::name);
    if (it != page.steps.end()) return *it;
    ADD_FAILURE() << "the page has no step " << name;
    return none;
  }

  void arrange(const Case& c) {
    fs::remove_all(user_home());
    fs::create_directories(user_home());
    for (const auto& [path, bytes] : c.files) {
      fs::create_directories((user_home() / path).parent_path());
      write(user_home() / path, bytes);
    }
    for (const auto& [name, file] : c.hard_links) fs::create_hard_link(user_home() / file, user_home() / name);
    for (const auto& folder : c.empty_folders) fs::create_directories(user_home() / folder);
    for (const char* folder : {c.runs_in, c.also_runs_in})
      if (folder) fs::create_directories(user_home() / folder);
    for (const auto& [path, target] : c.links) fs::create_symlink(target, user_home() / path);
    std::string path_var;
    for (const auto& [folder, managed] : c.copies) {
      const fs::path copy = user_home() / folder / "velmora";
      fs::create_directories(copy.parent_path());
      write(copy, "#!/bin/sh\n");
      fs::permissions(copy, fs::perms(0755));
      if (managed) {
        ASSERT_TRUE(install_metadata::write_metadata_file(
            install_paths::sidecar_path(copy), install_metadata::InstallMetadata::make({.install_path = copy})));
      }
      path_var += copy.parent_path().string() + ":";
    }
    if (c.running_on_path) path_var += executable().parent_path().string() + ":";
    auto& env = home.sys.env_vars;
    env["PATH"] = path_var + (home.dir / "no-such-folder").string();
    for (const char* name : {"VELMORA_CLI_STATE_DIR", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"})
      env.erase(name);
    for (const auto& [name, value] : c.env) env[name] = expanded(value);
    if (c.shell) env["SHELL"] = c.shell;
    else env.erase("SHELL");
    home.sys.executable = executable();
    home.sys.wall_time = c.settled_executable
                             ? std::chrono::system_clock::now() + std::chrono::minutes(1)
                             : std::chrono::system_clock::time_point(testing::FakeSystem::kStartTime);
  }

  // A script as the user's shell runs it, in this home's environment (the
  // standard tools on PATH).
  testing::ChildResult in_shell(const std::string& script) const {
    testing::ChildOptions options;
    options.program = "/bin/sh";
    options.args = {"-c", script};
    options.env = {home.sys.env_vars.begin(), home.sys.env_vars.end()};
    options.env["PATH"] = "/usr/bin:/bin";
    return testing::run_velmora(options);
  }
  // The page's commands, each in a subshell of one shell run: every one must succeed.
  void run_in_shell(const std::vector<Command>& commands) const {
    if (commands.empty()) return;
    std::string all = "set -e\n";
    for (const Command& command : commands) all += "(\n" + command.script + ")\n";
    const testing::ChildResult r = in_shell(all);
    EXPECT_EQ(r.exit_code, 0) << all << r.stderr_text;
  }

  // `plan`, with the words of an `apply` run next, names the install path among its actions as
  // "2. Plan" says, for what stands there.
  void expect_plan_names_install_path(std::vector<std::string> words) {
    words.insert(words.begin(), {"cli", "install", "plan"});
    auto r = run(words);
    ASSERT_EQ(r.exit_code, 0) << r.text;
    const fs::path install_path = r.at({"data", "install", "plan", "install_path"});
    testing::expect_install_target_action(plan, r.doc, testing::at_install_path(install_path));
  }

  // The number of the page's step of that name (one past the last when it has none).
  std::size_t number_of(std::string_view name) const {
    return std::ranges::find(page.steps, name, &Step::name) - page.steps.begin() + 1;
  }

  // The lines that unset the variables velmora ignores where they hold no absolute path, before
  // the step of that name, as the state folder's step asks before its own command and before
  // the step it names; its sentence names the variables by the start of their names.
  std::string unset_ignored_variables(std::string_view before) const {
    const std::string text = testing::prose(step("The state folder").prose());
    const std::smatch ignored = testing::sentence(
        text, R"(velmora ignores an `([A-Z_]+_)` variable that does not hold an absolute path: unset such a one before you run this or step (\d+)'s command\.)");
    if (ignored.empty() || (before != "The state folder" && std::to_string(number_of(before)) != ignored[2])) return "";
    std::string out;
    for (const auto& [name, value] : home.sys.env_vars)
      if (name.starts_with(ignored[1].str()) && !value.starts_with('/')) out += "unset " + name + "\n";
    return out;
  }

  // The folders velmora ran in: the case's, or the one the test runs in, and the other one.
  std::vector<fs::path> ran_in(const Case& c) const {
    std::vector<fs::path> out = {c.runs_in ? user_home() / c.runs_in : fs::current_path()};
    if (c.also_runs_in) out.push_back(user_home() / c.also_runs_in);
    return out;
  }
  // Those where a relative value of `variable` makes a state folder of their own, else the one
  // velmora ran in first.
  std::vector<fs::path> own_state_folders(const Case& c, const std::string& variable) const {
    const auto value = home.sys.env(variable);
    std::vector<fs::path> out = ran_in(c);
    if (!value || value->starts_with('/')) out.resize(1);
    return out;
  }

  fs::path state_folder() {
    auto store = state::StateStore::load(home.sys, std::nullopt);
    EXPECT_TRUE(store.has_value());
    return store ? store->dir() : fs::path();
  }

  // What the user has at hand when undoing: the result of every `apply` and `cleanup`, which
  // entries the home held before velmora first ran in it (where the file system keeps no birth
  // times, only the user can tell), and which profiles had lines after the block as `apply`
  // last wrote them.
  struct Known {
    std::vector<testing::Run> applies, cleanups;
    std::vector<bool> default_install_dir;  // for each `apply`
    TreeEntries before;
    std::vector<TreeEntries> before_apply;  // the home before each `apply`
    std::set<std::string> lines_after_block;  // profiles as listed
  };

  // The page's steps, in its order and by its names. Returns, for the install path of each
  // result that holds an entry when the undo begins, the step after which it held none
  // ("<none>" while it still holds one).
  std::map<std::string, std::string> undo_by_hand(const Known& known, const Case& c) {
    // Compared as the file system names them: the temporary folder may lie behind a link.
    const fs::path home_dir = fs::canonical(user_home());
    auto real = [](const fs::path& p) { return fs::weakly_canonical(p); };
    auto had = [&](const fs::path& p) {
      return known.before.contains(real(p).lexically_relative(home_dir).string());
    };
    std::vector<fs::path> deleted_targets;
    std::vector<fs::path> install_places;  // the values step 3 was run with

    const std::pair<std::string, std::function<void()>> steps[] = {
        {"The sign-in",
         [&] {
           const Step& s = step("The sign-in");
           std::vector<std::string> keys, files, placeholders;
           for (const std::string& span : s.spans()) {
             if (span.size() > 2 && span.starts_with('"') && span.ends_with('"'))
               keys.push_back(span.substr(1, span.size() - 2));
             else if (span.ends_with(".json")) files.push_back(span);
             else if (std::ranges::all_of(span, [](char ch) { return ch >= 'A' && ch <= 'Z'; })) placeholders.push_back(span);
           }
           const auto fences = s.fences("sh");
           ASSERT_TRUE(keys.size() == 2 && files.size() == 1 && placeholders.size() == 1 && fences.size() == 1 &&
                       fences[0].lines.size() == 1)
               << s.text;
           std::vector<std::string> words;
           for (std::size_t at = 0; at <= fences[0].lines[0].size();) {
             std::size_t end = std::min(fences[0].lines[0].find(' ', at), fences[0].lines[0].size());
             words.push_back(fences[0].lines[0].substr(at, end - at));
             at = end + 1;
           }
           // Run through the install path: that of the last install in the default place.
           for (std::size_t i = 0; i < known.applies.size(); ++i) {
             if (!known.default_install_dir[i]) continue;
             EXPECT_EQ(expanded(words[0]), known.applies[i].at({"data", "install", "plan", "install_path"}));
           }
           words.erase(words.begin());
           // The sign-ins of the state folder of the folder the test is in.
           auto signed_in = [&] {
             std::vector<std::string> names;
             const fs::path file = state_folder() / files[0];
             auto doc = json::parse(read_file(file));
             EXPECT_TRUE(doc.has_value()) << file;
             if (!doc || !doc->find(keys[0])) return names;
             for (const auto& [name, profile] : doc->find(keys[0])->members())
               if (profile->find(keys[1])) names.push_back(*name);
             return names;
           };
           auto revoke = [&](const std::string& name) {
             std::vector<std::string> line = words;
             std::ranges::replace(line, placeholders[0], name);
             return run(line);
           };
           // With a relative state folder, in each folder velmora ran in; from another one the
           // revoke finds no sign-in, answers as the step says and sends nothing.
           const std::string text = testing::prose(s.prose());
           const std::smatch each = testing::sentence(
               text, R"(With a relative `([A-Z_]+)`, run this in each folder velmora ran in, since each has a state folder of its own: from any other folder it finds no sign-in, exits with code (\d+) and `([^`]+)` (true|false), and sends nothing, so the sign-in would stay live on the platform once its credential is deleted\.)");
           ASSERT_EQ(each.size(), 5u);
           const std::vector<fs::path> folders = own_state_folders(c, each[1]);
           for (std::size_t f = 0; f < folders.size(); ++f) {
             CurrentFolder here(folders[f]);
             EXPECT_EQ(signed_in(), f == 0 ? c.signed_in : c.signed_in_there) << folders[f];
             for (const std::string& name : signed_in()) {
               for (const fs::path& other : folders) {
                 if (other == folders[f]) continue;
                 CurrentFolder there(other);
                 const std::size_t sent = platform.requests().size();
                 auto missed = revoke(name);
                 EXPECT_EQ(std::to_string(missed.exit_code), each[2].str()) << missed.text;
                 EXPECT_EQ(value_at(missed.doc, each[3].str()), each[4].str()) << missed.text;
                 EXPECT_EQ(platform.requests().size(), sent) << "sent from another folder";
               }
               auto revoked = revoke(name);
               EXPECT_EQ(revoked.at({"data", "auth", "revoked"}), "true") << revoked.text;
             }
             EXPECT_TRUE(signed_in().empty());
           }
         }},
        {"The shell profiles",
         [&] {
           const Step& s = step("The shell profiles");
           const auto diffs = s.fences("diff");
           const auto recognised = s.fences("");
           // The field of each file's path, and of its status (named in the lead after the two
           // fields that `status` shows).
           const auto path_field = s.fields(), status_field = page.lead.fields();
           ASSERT_TRUE(diffs.size() == 2 && recognised.size() == 1 && path_field.size() == 1 &&
                       status_field.size() == 3)
               << s.text;
           // Each listed file once, with its status in the result of the first `apply` listing it.
           std::vector<std::pair<fs::path, std::string>> listed;
           for (const testing::Run& apply : known.applies) {
             const auto paths = values_at(apply.doc, path_field[0]);
             const auto statuses = values_at(apply.doc, status_field[2]);
             ASSERT_EQ(paths.size(), statuses.size());
             for (std::size_t i = 0; i < paths.size(); ++i) {
               ASSERT_TRUE(paths[i] && statuses[i]) << path_field[0] << ", " << status_field[2];
               if (std::ranges::none_of(listed, [&](const auto& l) { return l.first == *paths[i]; }))
                 listed.emplace_back(*paths[i], *statuses[i]);
             }
           }
           for (const auto& [path, status] : listed) {
             const fs::path file = fs::is_symlink(path) ? fs::canonical(path) : path;
             std::string text = edited(read_file(file), diffs[known.lines_after_block.contains(path.string()) ? 0 : 1]);
             if (c.without_final_line_feed.contains(path.lexically_relative(user_home()).string()) &&
                 text.ends_with('\n'))
               text.pop_back();
             // "created": missing or empty before; only the user knows which.
             const bool made_by_apply = status == "created" && !had(file);
             const bool only_sourcing = path.filename() == ".bash_profile" &&
                                        std::ranges::any_of(recognised[0].lines, [&](const std::string& l) {
                                          return !l.empty() && text == l + "\n";
                                        });
             if ((text.empty() && made_by_apply) || only_sourcing) {
               fs::remove(file);
               if (file != path) deleted_targets.push_back(file.parent_path());
             } else {
               write(file, text);
             }
           }
         }},
        {"The executables",
         [&] {
           const auto fences = step("The executables").fences("sh");
           ASSERT_EQ(fences.size(), 1u);
           std::vector<Command> commands;
           for (std::size_t i = 0; i < known.applies.size(); ++i) {
             for (const Command& command : commands_for(fences[0], known.applies[i].doc)) {
               for (const auto& [name, value] : command.values) install_places.push_back(value);
               commands.push_back(command);
             }
             // The values the page shows are those of an install in the default places.
             if (!known.default_install_dir[i]) continue;
             std::string shown = unset_ignored_variables("The executables"), field_values;
             for (const Binding& b : bindings(fences[0])) {
               shown += b.name + "=" + b.shown + "; printf '%s\\n' \"$" + b.name + "\"\n";
               field_values += value_at(known.applies[i].doc, b.field) + "\n";
             }
             EXPECT_EQ(in_shell(shown).stdout_text, field_values);
           }
           ASSERT_EQ(commands.size(), known.applies.size());
           run_in_shell(commands);
         }},
        {"Copies moved aside",
         [&] {
           const Step& s = step("Copies moved aside");
           const auto fences = s.fences("sh");
           ASSERT_EQ(fences.size(), 1u);
           // The name a copy moved aside has, as the page shows it.
           std::string shown_name;
           for (const std::string& span : s.spans())
             if (span.find("<id>") != std::string::npos) shown_name = span;
           ASSERT_FALSE(shown_name.empty()) << s.text;
           shown_name = std::regex_replace(shown_name, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
           const std::regex moved_aside(std::regex_replace(shown_name, std::regex("<id>"), "[-0-9a-f]+"));
           std::vector<testing::Run> results = known.applies;
           results.insert(results.end(), known.cleanups.begin(), known.cleanups.end());
           // An entry without one of the fields needs nothing; the page names what such an entry
           // reports (its "status").
           std::set<std::string> need_nothing;
           const std::string after_fence = s.text.substr(s.text.rfind("```"));
           const std::regex quoted("\"(\\w+)\"");
           for (auto it = std::sregex_iterator(after_fence.begin(), after_fence.end(), quoted);
                it != std::sregex_iterator(); ++it)
             need_nothing.insert((*it)[1]);
           const std::vector<Binding> bound = bindings(fences[0]);
           ASSERT_FALSE(bound.empty());
           const std::string list = bound[0].field.substr(0, bound[0].field.find("[]") + 2);
           std::vector<Command> commands;
           for (const testing::Run& r : results) {
             const auto statuses = values_at(r.doc, list + ".status");
             for (const Binding& b : bound) {
               const auto values = values_at(r.doc, b.field);
               ASSERT_EQ(values.size(), statuses.size());
               for (std::size_t i = 0; i < values.size(); ++i) {
                 if (values[i]) continue;
                 EXPECT_TRUE(need_nothing.contains(statuses[i].value_or(""))) << statuses[i].value_or("<none>");
               }
             }
             for (const Command& command : commands_for(fences[0], r.doc)) {
               EXPECT_EQ(std::ranges::count_if(command.values, [&](const auto& v) {
                           return std::regex_match(fs::path(v.second).filename().string(), moved_aside);
                         }),
                         1);
               commands.push_back(command);
             }
           }
           run_in_shell(commands);
         }},
        {"The state folder",
         [&] {
           const Step& s = step("The state folder");
           const auto fences = s.fences("sh");
           ASSERT_EQ(fences.size(), 1u);
           Command command{.script = unset_ignored_variables("The state folder")};
           for (const std::string& line : fences[0].lines) command.script += line + "\n";
           const std::string text = testing::prose(s.prose());
           const std::smatch own = testing::sentence(
               text, R"(A relative `([A-Z_]+)` is not ignored: each run takes it from the folder it was started in and keeps its state below that folder, so runs started in different folders each have a state folder of their own\. Run this in each folder velmora ran in, with the same value: from any other folder it misses that state folder\.)");
           ASSERT_EQ(own.size(), 2u);
           const std::vector<fs::path> folders = own_state_folders(c, own[1]);
           std::set<fs::path> states;
           for (const fs::path& folder : folders) {
             CurrentFolder here(folder);
             EXPECT_TRUE(fs::exists(state_folder()));
             states.insert(fs::canonical(state_folder()));
           }
           EXPECT_EQ(states.size(), folders.size());
           if (const auto value = home.sys.env(own[1].str()); value && !value->starts_with('/')) {
             // Below the folder each run started in; the command run elsewhere misses them.
             for (const fs::path& folder : folders)
               EXPECT_TRUE(states.contains(fs::canonical(folder / *value))) << folder;
             ASSERT_TRUE(std::ranges::find(folders, user_home()) == folders.end());
             CurrentFolder elsewhere(user_home());
             run_in_shell({command});
             for (const fs::path& state : states) EXPECT_TRUE(fs::exists(state)) << state;
           }
           for (const fs::path& folder : folders) {
             CurrentFolder here(folder);
             run_in_shell({command});
           }
         }},
        {"The folders",
         [&] {
           // Those `apply` or velmora made, with the parents made for them, each only after
           // the folders inside it: every one of them must be empty by its turn.
           std::vector<fs::path> starts = deleted_targets;
           starts.insert(starts.end(), install_places.begin(), install_places.end());
           for (const std::string& span : step("The folders").spans()) {
             if (span.starts_with("~/")) starts.push_back(expanded(span));
             else if (span.starts_with('$'))
               if (auto value = home.sys.env(span.substr(1)))
                 for (const fs::path& folder : ran_in(c)) starts.push_back(folder / *value);
           }
           std::set<fs::path> made;
           for (const fs::path& start : starts)
             for (fs::path f = real(start); f != home_dir && f.string().starts_with(home_dir.string());
                  f = f.parent_path())
               if (fs::is_directory(fs::symlink_status(f)) && !had(f)) made.insert(f);
           if (c.keep_state)  // the folders that hold what step 5 would have removed
             for (fs::path f = real(state_folder()); f != home_dir; f = f.parent_path()) made.erase(f);
           std::vector<fs::path> order(made.begin(), made.end());
           std::ranges::stable_sort(order, std::greater{}, [](const fs::path& f) {
             return std::distance(f.begin(), f.end());
           });
           for (const fs::path& folder : order) {
             std::error_code ec;
             fs::remove(folder, ec);  // as rmdir: only an empty folder goes
             EXPECT_FALSE(ec) << folder << ": " << ec.message();
           }
         }},
    };
    auto standing = [&] {
      std::set<std::string> paths;
      for (const testing::Run& r : known.applies)
        if (const std::string p = r.at({"data", "install", "plan", "install_path"}); fs::exists(fs::symlink_status(p)))
          paths.insert(p);
      return paths;
    };
    std::map<std::string, std::string> emptied;
    for (const std::string& path : standing()) emptied[path] = "<none>";
    std::vector<std::string> names, on_page;
    for (const auto& [name, step] : steps) {
      names.push_back(name);
      // Ending the sign-ins and removing the state folder are for a user who wants velmora
      // to forget them.
      if (c.keep_state && (name == "The sign-in" || name == "The state folder")) continue;
      SCOPED_TRACE(name);
      const std::set<std::string> before = standing();
      step();
      const std::set<std::string> after = standing();
      for (const std::string& path : before)
        if (!after.contains(path)) emptied[path] = name;
    }
    for (const Step& s : page.steps) on_page.push_back(s.name);
    EXPECT_EQ(names, on_page);
    return emptied;
  }

  testing::FakeRelease release;
  UndoSection page;
  testing::InstallTargetAction plan;
};

TEST_F(CliInstallUndo, ThePagesStepsGiveTheHomeBack) {
  const std::string user_block = shell_profile::posix_block("/opt/old/bin", std::nullopt);
  const Case cases[] = {
      {.name = "plain profiles, some missing",
       .shell = "/bin/bash",
       .files = {{".profile", "export A=1\n"}, {".bashrc", "alias ll='ls -l'\n\n# the end\n"}}},
      {.name = "a last line without a line feed, and folders the user had",
       .files = {{".profile", "export A=1"}, {".zshrc", "setopt autocd\n"}, {".local/bin/tool", "#!/bin/sh\n"}},
       .empty_folders = {".local/share"},
       .without_final_line_feed = {".profile"}},
      {.name = "a profile linked to a missing target",
       .shell = "/bin/bash",
       .files = {{".profile", "export A=1\n"}, {".bash_login", "echo login\n"}, {".config/fish/config.fish", "set x 1\n"}},
       .links = {{".bashrc", "dotfiles/bashrc"}}},
      {.name = "profiles linked to an existing file and into an existing folder",
       .shell = "/usr/bin/zsh",
       .files = {{"dotfiles/zshrc", "export Z=1\n"}, {"dotfiles/README", "mine\n"}},
       .links = {{".zshrc", "dotfiles/zshrc"}, {".profile", "dotfiles/profile"}}},
      {.name = "a user's lines before and after an existing block",
       .files = {{".profile", "export A=1\n" + user_block + "\nexport C=3\n"}, {".zprofile", "# mine\n"}},
       .after_undo = {{".profile", "export A=1\nexport C=3\n"}}},
      {.name = "an existing block set off by white space, carriage returns among it",
       .files = {{".profile", "export A=1 \t\n\n" + user_block + "\r\n\r\n\nexport C=3\n"}},
       .after_undo = {{".profile", "export A=1\nexport C=3\n"}}},
      {.name = "fish, with no configuration folder yet", .shell = "/usr/bin/fish"},
      {.name = "fish, where ~/.config is made for it alone: the state and cache folders lie below the "
               "folders the XDG variables name, and velmora ran before the install",
       .shell = "/usr/bin/fish",
       .env = {{"XDG_CONFIG_HOME", "~/xdg/config"}, {"XDG_CACHE_HOME", "~/xdg/cache"}},
       .runs_before = {{"-V"}},
       .settled_executable = true},
      {.name = "a state folder of its own, deep below the home",
       .env = {{"VELMORA_CLI_STATE_DIR", "~/keep/velmora/state"}}},
      {.name = "relative variables, velmora and the undo started in one folder: the state folder's is taken "
               "from that folder, the XDG ones are ignored",
       .env = {{"VELMORA_CLI_STATE_DIR", "velmora/state"},
               {"XDG_CONFIG_HOME", "xdg/config"},
               {"XDG_CACHE_HOME", "xdg/cache"},
               {"XDG_DATA_HOME", "xdg/data"}},
       .runs_in = "work",
       .runs_before = {{"-V"}},
       .settled_executable = true},
      {.name = "velmora ran before the install: a status, and a version request on a settled executable",
       .files = {{".profile", "export A=1\n"}},
       .runs_before = {{"cli", "install", "status"}, {"-V"}},
       .settled_executable = true},
      {.name = "a version request on a new executable keeps no digest", .runs_before = {{"-V"}}},
      {.name = "two profiles signed in after the install", .signed_in = {"prod", "staging"}},
      {.name = "the state kept: velmora is not to forget the user", .keep_state = true},
      {.name = "an empty profile and an empty install directory the user had",
       .files = {{".zshrc", ""}},
       .empty_folders = {".local/bin"}},
      {.name = "the user's own empty bash profiles, listed \"created\", and one of white space only",
       .shell = "/bin/bash",
       .files = {{".bashrc", ""}, {".bash_profile", ""}, {".zprofile", "\n \n"}},
       .after_undo = {{".zprofile", ""}}},
      {.name = "every white space apply drops at a profile's end, and a zero-width space it keeps",
       .files = {{".zshrc",
                  "setopt autocd\u200b \t\r\n\v\f\u0085\u00a0\u1680\u2000\u200a\u2028\u2029\u202f\u205f\u3000\n"}},
       .after_undo = {{".zshrc", "setopt autocd\u200b\n"}}},
      {.name = "lines the user added after the block, with and without a blank line",
       .files = {{".profile", "export A=1\n"}, {".zprofile", "# mine\n"}},
       .added_after_install = {{".profile", "\n# added\nexport B=2\n"}, {".zprofile", "export C=3\n"}},
       .after_undo = {{".profile", "export A=1\n\n# added\nexport B=2\n"}, {".zprofile", "# mine\nexport C=3\n"}}},
      {.name = "two installs into different directories, the first on PATH: the second removes its copy",
       .files = {{".profile", "export A=1\n"}},
       .applies = {{"--install-dir", "~/bin"}, {}},
       .removals = {"removed"}},
      {.name = "a copy on PATH moved aside by apply",
       .copies = {{"old/bin", false}},
       .applies = {{"--remove-unmanaged"}},
       .removals = {"moved"}},
      {.name = "copies on PATH: a managed one removed, an unmanaged one reported, then moved aside by cleanup",
       .copies = {{"old/bin", false}, {"tools", true}},
       .cleanups = {{"--remove-unmanaged"}},
       .removals = {"reported", "removed", "moved"}},
      {.name = "the running executable on PATH", .running_on_path = true, .removals = {"skipped"}},
      {.name = "a script of the user's at the install path, on PATH, installed over twice: apply writes over "
               "it, with --remove-unmanaged too, and names it in no removal",
       .copies = {{".local/bin", false}},
       .applies = {{"--remove-unmanaged"}, {}}},
      {.name = "a relative state folder and velmora run in two folders, a sign-in kept in each: each folder "
               "has a state folder of its own",
       .env = {{"VELMORA_CLI_STATE_DIR", "velmora/state"}},
       .runs_in = "work",
       .also_runs_in = "play",
       .signed_in_there = {"prod"},
       .signed_in = {"staging"}},
      {.name = "a profile that is a hard link",
       .files = {{"dotfiles/profile", "export A=1\n"}},
       .hard_links = {{".profile", "dotfiles/profile"}}},
  };
  std::string gone;
  for (const Part& item : page.gone) gone += testing::prose(item.text) + "\n";
  const std::smatch stood = testing::sentence(
      gone, R"(A file that stood at the install path before the (\w+) `apply` \(for the default place `~/([^`]+)`\))");
  const std::smatch unnamed = testing::sentence(gone, R"(no entry of `([^`]+)` names it)");
  const std::smatch deletes = testing::sentence(gone, R"(Step (\d+) deletes what stands there now\.)");
  ASSERT_TRUE(stood.size() == 3 && unnamed.size() == 2 && deletes.size() == 2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    arrange(c);
    std::optional<CurrentFolder> start;
    if (c.runs_in) start.emplace(user_home() / c.runs_in);
    Known known{.before = tree_entries(user_home())};

    // The digest of the running executable is kept only once it is a few seconds old.
    for (const auto& words : c.runs_before) {
      auto r = run(words);
      ASSERT_EQ(r.exit_code, 0) << r.text;
      if (words == std::vector<std::string>{"-V"}) {
        EXPECT_EQ(fs::exists(*app_dirs::cache_dir(home.sys)), c.settled_executable);
      }
    }
    for (std::vector<std::string> words : c.applies) {
      known.default_install_dir.push_back(std::ranges::count(words, "--install-dir") == 0);
      for (std::string& w : words) w = expanded(w);
      expect_plan_names_install_path(words);
      known.before_apply.push_back(tree_entries(user_home()));
      words.insert(words.begin(), {"cli", "install", "apply"});
      known.applies.push_back(run(words));
      ASSERT_EQ(known.applies.back().exit_code, 0) << known.applies.back().text;
      // PATH as a new shell has it: the block puts the install directory first, so the next
      // `apply` finds this copy.
      home.sys.env_vars["PATH"] = known.applies.back().at({"data", "install", "plan", "install_dir"}) + ":" +
                                  home.sys.env_vars["PATH"];
    }
    for (std::vector<std::string> words : c.cleanups) {
      words.insert(words.begin(), {"cli", "install", "cleanup"});
      known.cleanups.push_back(run(words));
      ASSERT_EQ(known.cleanups.back().exit_code, 0) << known.cleanups.back().text;
    }
    ASSERT_NE(tree_entries(user_home()), known.before);
    std::vector<std::string> removals;
    for (const auto* runs : {&known.applies, &known.cleanups})
      for (const testing::Run& r : *runs)
        for (const json::Value& entry : r.find({"data", "install", "removals"})->as_array())
          removals.push_back(entry.find("status")->as_string());
    EXPECT_EQ(removals, c.removals);

    // Where the page says `status` shows the last install later (the metadata file, then the
    // install directory), which step 3 takes from `apply`'s result (the install directory,
    // then the metadata file).
    const auto status_fields = page.lead.fields();
    const auto executables = step("The executables").fences("sh");
    ASSERT_FALSE(executables.empty());
    const auto apply_fields = bindings(executables[0]);
    ASSERT_TRUE(status_fields.size() == 3 && apply_fields.size() == 2);
    auto status = run({"cli", "install", "status"});
    const json::Value& last = known.applies.back().doc;
    EXPECT_EQ(value_at(status.doc, status_fields[0]), value_at(last, apply_fields[1].field));
    EXPECT_EQ(value_at(status.doc, status_fields[1]), value_at(last, apply_fields[0].field));

    for (const auto& [folder, profiles] : {std::pair{ran_in(c).front(), c.signed_in},
                                           std::pair{ran_in(c).back(), c.signed_in_there}}) {
      CurrentFolder there(folder);
      for (const std::string& profile : profiles) {
        home.store_credential(profile, platform.base_url(), "tok-secret");
        platform.on_sequence("POST", "/api/cli-auth/revoke", {testing::Answer::json(200, R"({"data":{"revoked":true}})")});
      }
    }
    const auto profile_fields = step("The shell profiles").fields();
    ASSERT_FALSE(profile_fields.empty());
    for (const auto& path : values_at(last, profile_fields[0])) {
      ASSERT_TRUE(path) << profile_fields[0];
      if (lines_after_block(read_file(*path))) known.lines_after_block.insert(*path);
    }
    for (const auto& [path, text] : c.added_after_install)
      std::ofstream(user_home() / path, std::ios::binary | std::ios::app) << text;

    const std::map<std::string, std::string> emptied_by = undo_by_hand(known, c);

    TreeEntries expected = known.before;
    for (const auto& [path, bytes] : c.after_undo) {
      const std::string& was = expected.at(path);
      expected[path] = was.substr(0, was.find(' ', 5) + 1) + bytes;  // its kind and mode kept
    }
    // What the list of what does not come back names: the file that stood at the install path
    // before the `apply` it names, the user's own, which no result names among its removals;
    // the step it names empties that place.
    const std::size_t named = testing::position_index(stood[1].str(), known.before_apply.size());
    ASSERT_LT(named, known.before_apply.size());
    if (const std::string place = stood[2]; known.before_apply[named].contains(place)) {
      EXPECT_EQ(known.before_apply[named].at(place), expected.contains(place) ? expected.at(place) : "<none>");
      expected.erase(place);
    }
    for (const testing::Run& r : known.applies)
      for (const auto& path : values_at(r.doc, unnamed[1].str() + "[].path"))
        EXPECT_NE(path, r.at({"data", "install", "plan", "install_path"}));
    const std::size_t step_number = std::stoul(deletes[1].str());
    for (const auto& [path, step_name] : emptied_by)
      EXPECT_EQ(step_name, step_number - 1 < page.steps.size() ? page.steps[step_number - 1].name : "<no such step>")
          << path;
    // Managed copies that `apply` or `cleanup` removed do not come back.
    for (const auto& [folder, managed] : c.copies)
      if (managed)
        for (const fs::path& gone : {fs::path(folder) / "velmora", install_paths::sidecar_path(fs::path(folder) / "velmora")})
          expected.erase(gone.string());
    TreeEntries after = tree_entries(user_home());
    if (c.keep_state) {
      // What stays without the state folder's step: the folder, its parents made for it, and
      // the files the page names, `state.json` with the base URL the runs were given.
      const fs::path folder = fs::canonical(state_folder()).lexically_relative(fs::canonical(user_home()));
      std::set<std::string> stays;
      for (fs::path f = folder; !f.empty(); f = f.parent_path())
        if (!known.before.contains(f.string())) stays.insert(f.string());
      for (const std::string& span : page.opening.spans())
        if (std::regex_match(span, std::regex(R"([a-z]+\.[a-z]+)"))) stays.insert((folder / span).string());
      std::set<std::string> added;
      for (const auto& [path, entry] : after)
        if (!known.before.contains(path)) added.insert(path);
      EXPECT_EQ(added, stays);
      auto kept = state::parse_state(read_file(state_folder() / "state.json"));
      ASSERT_TRUE(kept.has_value());
      EXPECT_EQ(kept->profile("prod")->base_url, platform.base_url());
      std::erase_if(after, [&](const auto& e) { return stays.contains(e.first); });
    }
    EXPECT_EQ(after, expected);

    // A hard link comes back as a file of its own with the text it had; `ln -f` joins them again.
    for (const auto& [name, file] : c.hard_links) {
      EXPECT_FALSE(fs::equivalent(user_home() / name, user_home() / file)) << name;
      EXPECT_EQ(fs::hard_link_count(user_home() / name), 1u) << name;
      fs::remove(user_home() / name);
      fs::create_hard_link(user_home() / file, user_home() / name);
      EXPECT_EQ(tree_entries(user_home()), expected);
    }
  }
}

}  // namespace
}  // namespace velmora::cli_install_undo_test
