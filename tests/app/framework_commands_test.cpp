// The framework's command table against the documented one: the groups table
// and the list of known but refused commands in docs/ARCHITECTURE.md, read
// from the file, hold exactly the rows of framework_commands(); the permission
// check and the dispatcher follow the same rows.
#include "app/framework_commands.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "app/permissions.h"

namespace zv::app {
namespace {

std::string architecture_doc() {
  std::ifstream in(std::string(ZV_TEST_SOURCE_DIR) + "/docs/ARCHITECTURE.md");
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::set<std::string> backticked(const std::string& text) {
  std::set<std::string> out;
  static const std::regex word("`([a-z_.]+)`");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), word); it != std::sregex_iterator(); ++it) {
    out.insert((*it)[1].str());
  }
  return out;
}

// "| `group` ... | `action` (`argument`, ...), ... |" rows: GROUP.ACTION names.
std::set<std::string> documented_granted(const std::string& doc) {
  std::set<std::string> names;
  const std::size_t start = doc.find("| group | commands (arguments) |");
  std::istringstream rows(doc.substr(start, doc.find("\n\n", start) - start));
  static const std::regex row(R"(^\| `([a-z_]+)`[^|]*\| (.*) \|$)");
  static const std::regex arguments(R"(\([^)]*\))");
  std::string line;
  while (std::getline(rows, line)) {
    std::smatch m;
    if (!std::regex_match(line, m, row)) continue;
    for (const std::string& action : backticked(std::regex_replace(m[2].str(), arguments, ""))) {
      names.insert(m[1].str() + "." + action);
    }
  }
  return names;
}

std::set<std::string> documented_refused(const std::string& doc) {
  const std::size_t start = doc.find("Known but not granted");
  return backticked(doc.substr(start, doc.find(". ", start) - start));
}

TEST(FrameworkCommands, TheTableIsTheDocumentedOneAndThePermissionCheckFollowsIt) {
  const std::string doc = architecture_doc();
  ASSERT_NE(doc.find("Known but not granted"), std::string::npos);
  std::set<std::string> granted, refused;
  for (const FrameworkCommand& row : framework_commands()) {
    const std::string name(row.name);
    EXPECT_FALSE(granted.contains(name) || refused.contains(name)) << "twice: " << name;
    (row.granted ? granted : refused).insert(name);
    EXPECT_EQ(row.handler != nullptr, row.granted) << name;
    EXPECT_EQ(find_framework_command(name), &row);
    EXPECT_EQ(framework_access("main", name), row.granted ? FrameworkAccess::granted : FrameworkAccess::refused);
    EXPECT_EQ(framework_access("tile-1", name), framework_access("main", name)) << name;
    EXPECT_EQ(framework_access("settings", name), FrameworkAccess::refused) << name;
  }
  EXPECT_EQ(granted, documented_granted(doc));
  EXPECT_EQ(refused, documented_refused(doc));
  EXPECT_EQ(framework_access("main", "window.nope"), FrameworkAccess::unknown);
}

}  // namespace
}  // namespace zv::app
