// The host's command names against the names the interface calls: every
// literal invoke("NAME") of ui/src (and every window operation of the bridge's
// currentWindow) names a row of the command table or a granted framework
// command, so a missing row shows here before a page test meets it.
#include "app/commands.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "app/framework_commands.h"

namespace zv::app {
namespace {

namespace fs = std::filesystem;

std::string read_all(const fs::path& p) {
  std::ifstream in(p);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Names the interface's sources invoke, each with the first file that does.
std::map<std::string, std::string> interface_command_names() {
  std::map<std::string, std::string> names;
  const fs::path ui = fs::path(ZV_TEST_SOURCE_DIR) / "ui" / "src";
  static const std::regex call(R"re(\binvoke(?:Raw)?\s*(?:<[^(]*>)?\(\s*["'`]([a-z_.]+)["'`])re");
  static const std::regex window_op(R"re(\bop\s*(?:<[^(]*>)?\(\s*"([a-z_]+)")re");
  for (const auto& entry : fs::recursive_directory_iterator(ui)) {
    const std::string file = entry.path().filename().string();
    const bool source = file.ends_with(".ts") || file.ends_with(".tsx");
    if (!entry.is_regular_file() || !source || file.find(".test.") != std::string::npos) continue;
    const std::string text = read_all(entry.path());
    const std::string where = fs::relative(entry.path(), ui).string();
    for (auto it = std::sregex_iterator(text.begin(), text.end(), call); it != std::sregex_iterator(); ++it) {
      names.emplace((*it)[1].str(), where);
    }
    if (where == "bridge/window.ts") {
      for (auto it = std::sregex_iterator(text.begin(), text.end(), window_op); it != std::sregex_iterator(); ++it) {
        names.emplace("window." + (*it)[1].str(), where);
      }
    }
  }
  return names;
}

TEST(Commands, EveryNameTheInterfaceInvokesIsAHostCommand) {
  const CommandTable table = build_command_table();
  const auto names = interface_command_names();
  ASSERT_TRUE(names.contains("notes_list") && names.contains("window.set_size") && names.contains("dialog.open"))
      << "the interface's calls were not found";
  for (const auto& [name, where] : names) {
    const FrameworkCommand* framework = find_framework_command(name);
    const bool known = table.find(name) != nullptr || (framework != nullptr && framework->granted);
    EXPECT_TRUE(known) << where << " invokes " << name << ", which the host does not answer";
  }
}

}  // namespace
}  // namespace zv::app
