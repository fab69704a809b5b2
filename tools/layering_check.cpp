// Checks that the sources keep the dependency arrow of docs/ARCHITECTURE.md.
//
//   layering_check ROOT
//
// Reads the arrow, the first indented line holding "<-" under the heading
// "## Dependencies run one way", for example
//
//     core <- platform/*.h <- config <- services <- desktop, updater <- app
//
// Levels run left to right, folders of one level are separated by commas. A
// folder under ROOT/src may include its own headers and those of every folder
// of an earlier level; a folder written FOLDER/*.h is reached only through its
// top-level headers (never its subfolders). Only `platform` includes the
// headers of the operating system's libraries (GTK, GLib, WebKit, X11, ...).
// Each zv_library line of ROOT/src/CMakeLists.txt may link only libraries of
// earlier levels (zv_NAME is folder NAME).
//
// Every folder of ROOT/src is named by the arrow.
//
// Inside the arrow's folders, the rules of kIncludeRules below hold as well:
// one row per rule, each with a fixture tree under tests/layering/ that breaks
// it (tests/CMakeLists.txt runs every rule_*.expected there).
//
// Prints one line per refused include, link or folder ("FILE:LINE: ...") and exits 1
// when there is any; exits 2 when the arrow cannot be read or names a folder
// that does not exist.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tool_text.h"

namespace fs = std::filesystem;

namespace {

using tool_text::read_file;
using tool_text::trim;

struct Folder {
  int level = 0;
  bool interface_only = false;  // reached only through its top-level headers
};

// A file whose path below src/ starts with `from` may not include a header
// that starts with `refused`, unless the header starts with `allowed` (empty:
// no exception). `because` ends the refusal's line.
struct IncludeRule {
  std::string_view from;
  std::string_view refused;
  std::string_view allowed;
  std::string_view because;
};

constexpr IncludeRule kIncludeRules[] = {
    {"core/text/", "core/", "core/text/", "the text helpers are core's ground floor and include only each other"},
    {"updater/helper/", "updater/state/", "", "the update helper process never includes the in-app updater's state"},
};

std::optional<std::string> find_arrow(const std::string& doc) {
  std::istringstream in(doc);
  std::string line;
  bool in_section = false;
  while (std::getline(in, line)) {
    if (line.starts_with("## ")) in_section = line == "## Dependencies run one way";
    if (in_section && line.starts_with("    ") && line.find("<-") != std::string::npos) return trim(line);
  }
  return std::nullopt;
}

std::map<std::string, Folder> parse_arrow(const std::string& arrow) {
  std::map<std::string, Folder> folders;
  int level = 0;
  std::size_t start = 0;
  while (true) {
    std::size_t end = arrow.find("<-", start);
    std::istringstream names(arrow.substr(start, end == std::string::npos ? std::string::npos : end - start));
    std::string name;
    while (std::getline(names, name, ',')) {
      name = trim(name);
      Folder f{level, false};
      if (name.ends_with("/*.h")) {
        name.resize(name.size() - 4);
        f.interface_only = true;
      }
      if (!name.empty()) folders[name] = f;
    }
    if (end == std::string::npos) break;
    start = end + 2;
    ++level;
  }
  return folders;
}

// Headers of the operating system's libraries, which only platform includes.
bool is_os_library_header(const std::string& header) {
  static const char* const prefixes[] = {"gtk/",   "gdk/",     "glib",       "gio/",           "gobject/",
                                         "webkit", "X11/",     "libsecret/", "libnotify/",     "libayatana",
                                         "dbus/",  "libsoup/", "canberra.h", "JavaScriptCore/"};
  return std::any_of(std::begin(prefixes), std::end(prefixes), [&](const char* p) { return header.starts_with(p); });
}

class Checker {
 public:
  Checker(fs::path root, std::map<std::string, Folder> folders)
      : root_(std::move(root)), folders_(std::move(folders)) {}

  void check_sources() {
    for (const auto& entry : fs::directory_iterator(root_ / "src")) {
      const std::string name = entry.path().filename().string();
      if (entry.is_directory() && !folders_.contains(name)) {
        refuse(entry.path(), 0, "folder " + name + " is not named by the dependency arrow");
      }
    }
    std::vector<fs::path> files;
    for (const auto& [name, folder] : folders_) {
      for (const auto& entry : fs::recursive_directory_iterator(root_ / "src" / name)) {
        const std::string ext = entry.path().extension().string();
        if (entry.is_regular_file() && (ext == ".h" || ext == ".cpp")) files.push_back(entry.path());
      }
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) check_file(file);
  }

  void check_links() {
    const fs::path cmake = root_ / "src" / "CMakeLists.txt";
    auto text = read_file(cmake);
    if (!text) return;
    static const std::regex library(R"(^\s*zv_library\(\s*zv_(\w+)\s+(\w+)([^)]*)\))");
    std::istringstream in(*text);
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
      std::smatch m;
      if (!std::regex_search(line, m, library)) continue;
      auto self = folders_.find(m[2].str());
      if (self == folders_.end()) {
        refuse(cmake, n,
               "library zv_" + m[1].str() + " is built from folder " + m[2].str() +
                   ", which the dependency arrow does not name");
        continue;
      }
      std::istringstream deps(m[3].str());
      std::string dep;
      while (deps >> dep) {
        if (!dep.starts_with("zv_")) continue;
        auto target = folders_.find(dep.substr(3));
        if (target == folders_.end()) continue;
        if (target->second.level >= self->second.level) {
          refuse(cmake, n, "zv_" + m[1].str() + " links " + dep + ", which " + self->first + " may not depend on");
        }
      }
    }
  }

  int failures() const { return failures_; }

 private:
  void check_file(const fs::path& file) {
    const fs::path below_src = fs::relative(file, root_ / "src");
    const std::string own = below_src.begin()->string();
    const std::string path = below_src.generic_string();
    const Folder& self = folders_.at(own);
    std::ifstream in(file);
    static const std::regex include(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
      std::smatch m;
      if (!std::regex_search(line, m, include)) continue;
      const std::string header = m[2].str();
      if (m[1].str() == "<") {
        if (own != "platform" && is_os_library_header(header)) {
          refuse(file, n, "includes <" + header + ">: only platform includes the system's libraries");
        }
        continue;
      }
      check_rules(file, n, path, header);
      const std::size_t slash = header.find('/');
      if (slash == std::string::npos) continue;
      const std::string target = header.substr(0, slash);
      if (target == own) continue;
      auto it = folders_.find(target);
      if (it == folders_.end()) {
        if (fs::is_directory(root_ / "src" / target)) {
          refuse(file, n,
                 "includes " + header + " from folder " + target + ", which the dependency arrow does not name");
        }
        continue;
      }
      if (it->second.level >= self.level) {
        refuse(file, n, "includes " + header + ", but " + own + " may not depend on " + target);
      } else if (it->second.interface_only && header.find('/', slash + 1) != std::string::npos) {
        refuse(file, n, "includes " + header + ": " + target + " is reached only through its top-level headers");
      }
    }
  }

  void check_rules(const fs::path& file, int line, const std::string& path, const std::string& header) {
    for (const IncludeRule& rule : kIncludeRules) {
      if (!path.starts_with(rule.from) || !header.starts_with(rule.refused)) continue;
      if (!rule.allowed.empty() && header.starts_with(rule.allowed)) continue;
      refuse(file, line, "includes " + header + ": " + std::string(rule.because));
    }
  }

  void refuse(const fs::path& file, int line, const std::string& what) {
    const std::string where = fs::relative(file, root_).string();
    if (line > 0) {
      std::printf("%s:%d: %s\n", where.c_str(), line, what.c_str());
    } else {
      std::printf("%s: %s\n", where.c_str(), what.c_str());
    }
    ++failures_;
  }

  fs::path root_;
  std::map<std::string, Folder> folders_;
  int failures_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: layering_check ROOT\n");
    return 2;
  }
  const fs::path root = argv[1];
  auto doc = read_file(root / "docs" / "ARCHITECTURE.md");
  auto arrow = doc ? find_arrow(*doc) : std::nullopt;
  if (!arrow) {
    std::fprintf(stderr, "no dependency arrow under \"## Dependencies run one way\" in docs/ARCHITECTURE.md\n");
    return 2;
  }
  auto folders = parse_arrow(*arrow);
  for (const auto& [name, folder] : folders) {
    if (!fs::is_directory(root / "src" / name)) {
      std::fprintf(stderr, "the dependency arrow names src/%s, which does not exist\n", name.c_str());
      return 2;
    }
  }
  Checker checker(root, std::move(folders));
  checker.check_sources();
  checker.check_links();
  if (checker.failures() > 0) return 1;
  std::printf("every include and link follows: %s\n", arrow->c_str());
  return 0;
}
