// Checks that the host keeps its rooms and functions small.
//
//   structure_check ROOT
//
// Over the C++ files (.h, .cpp) under ROOT/src it refuses
// - a folder where more than four files share one file-name prefix, the part
//   of the name before its first "_" (a file without "_" is its own prefix; a
//   header and its source are one file): such a prefix is a room that wants a
//   folder of its own;
// - a function whose body, from its opening to its closing brace, runs over
//   150 lines. Bodies are found by matching braces outside comments, literals
//   and preprocessor lines: a brace opened at namespace or class scope after a
//   parameter list is a body; lambdas and blocks inside a body belong to it,
//   and a lambda or initializer at namespace scope is not a function.
//
// ROOT/tools/structure_check.allow lists the offenders that are still
// allowed, one a line ("#" starts a comment):
//
//   prefix src/FOLDER PREFIX
//   function src/FILE NAME
//
// NAME is the function's name as written before its parameter list,
// qualified by the classes it is declared in. Whoever mends an offender
// deletes its line: a line that no longer names an offender is refused too.
//
// Prints one line per refusal and exits 1 when there is any; exits 2 when
// ROOT/src cannot be read.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tool_text.h"

namespace fs = std::filesystem;

namespace {

using tool_text::read_file;
using tool_text::trim;

constexpr std::size_t kMaxFilesPerPrefix = 4;
constexpr int kMaxFunctionLines = 150;

bool is_word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The source with comments, string and character literals and preprocessor
// lines blanked out; line breaks are kept, so positions keep their lines.
std::string blank_out(const std::string& src) {
  std::string out = src;
  const std::size_t n = src.size();
  std::size_t i = 0;
  bool line_start = true;
  auto blank = [&](std::size_t from, std::size_t to) {
    for (std::size_t k = from; k < to && k < n; ++k) {
      if (out[k] != '\n') out[k] = ' ';
    }
  };
  while (i < n) {
    const char c = src[i];
    if (c == '\n') {
      line_start = true;
      ++i;
      continue;
    }
    if (line_start && (c == ' ' || c == '\t')) {
      ++i;
      continue;
    }
    if (line_start && c == '#') {
      std::size_t j = i;
      while (j < n && !(src[j] == '\n' && (j == 0 || src[j - 1] != '\\'))) ++j;
      blank(i, j);
      i = j;
      continue;
    }
    line_start = false;
    if (c == '/' && i + 1 < n && src[i + 1] == '/') {
      std::size_t j = src.find('\n', i);
      if (j == std::string::npos) j = n;
      blank(i, j);
      i = j;
      continue;
    }
    if (c == '/' && i + 1 < n && src[i + 1] == '*') {
      std::size_t j = src.find("*/", i + 2);
      j = j == std::string::npos ? n : j + 2;
      blank(i, j);
      i = j;
      continue;
    }
    if (c == '"' && i > 0 && src[i - 1] == 'R' &&
        (i < 2 || !is_word_char(src[i - 2]) || src[i - 2] == '8' || src[i - 2] == 'u' || src[i - 2] == 'U' ||
         src[i - 2] == 'L')) {
      const std::size_t open = src.find('(', i);
      if (open != std::string::npos) {
        const std::string close = ")" + src.substr(i + 1, open - i - 1) + "\"";
        std::size_t j = src.find(close, open);
        j = j == std::string::npos ? n : j + close.size();
        blank(i + 1, j - 1);
        i = j;
        continue;
      }
    }
    if (c == '"' || c == '\'') {
      if (c == '\'' && i > 0 && std::isxdigit(static_cast<unsigned char>(src[i - 1]))) {
        // A digit separator (1'000) when the word before it is a number.
        std::size_t w = i;
        while (w > 0 && is_word_char(src[w - 1])) --w;
        if (std::isdigit(static_cast<unsigned char>(src[w]))) {
          ++i;
          continue;
        }
      }
      std::size_t j = i + 1;
      while (j < n && src[j] != c && src[j] != '\n') j += src[j] == '\\' ? 2 : 1;
      blank(i + 1, j);
      i = j + 1;
      continue;
    }
    ++i;
  }
  return out;
}

struct Function {
  std::string name;
  int line = 0;   // of the opening brace
  int lines = 0;  // from the opening to the closing brace
};

// Drops leading access specifiers, attributes and template heads.
std::string strip_lead(std::string head) {
  while (true) {
    head = trim(head);
    bool changed = false;
    for (const char* access : {"public:", "private:", "protected:"}) {
      if (head.starts_with(access)) {
        head = head.substr(std::string(access).size());
        changed = true;
      }
    }
    if (head.starts_with("[[")) {
      const std::size_t e = head.find("]]");
      head = e == std::string::npos ? "" : head.substr(e + 2);
      changed = true;
    }
    if (head.starts_with("template") && !is_word_char(head.size() > 8 ? head[8] : ' ')) {
      std::size_t k = head.find('<');
      int depth = 0;
      for (; k != std::string::npos && k < head.size(); ++k) {
        if (head[k] == '<') ++depth;
        if (head[k] == '>' && --depth == 0) break;
      }
      head = k == std::string::npos || k >= head.size() ? "" : head.substr(k + 1);
      changed = true;
    }
    if (!changed) return head;
  }
}

bool starts_with_word(const std::string& s, const std::string& word) {
  return s.starts_with(word) && (s.size() == word.size() || !is_word_char(s[word.size()]));
}

bool has_word(const std::string& s, const std::string& word) {
  for (std::size_t k = s.find(word); k != std::string::npos; k = s.find(word, k + 1)) {
    const bool before = k == 0 || !is_word_char(s[k - 1]);
    const bool after = k + word.size() >= s.size() || !is_word_char(s[k + word.size()]);
    if (before && after) return true;
  }
  return false;
}

// An "=" outside parentheses that is an assignment (an initializer), not part
// of an operator's name or a comparison.
bool has_initializer(const std::string& head) {
  int depth = 0;
  for (std::size_t k = 0; k < head.size(); ++k) {
    const char c = head[k];
    if (c == '(') ++depth;
    if (c == ')') --depth;
    if (c != '=' || depth != 0) continue;
    const char prev = k > 0 ? head[k - 1] : ' ';
    const char next = k + 1 < head.size() ? head[k + 1] : ' ';
    if (next == '=' || prev == '=' || prev == '!' || prev == '<' || prev == '>') continue;
    const std::string before = trim(head.substr(0, k));
    if (before.ends_with("operator") || before.ends_with("operator+") || before.ends_with("operator-") ||
        before.ends_with("operator*") || before.ends_with("operator/") || before.ends_with("operator|") ||
        before.ends_with("operator&")) {
      continue;
    }
    return true;
  }
  return false;
}

// After the parameter list, a single ":" starts a constructor's member
// initializers.
bool has_member_initializers(const std::string& head) {
  const std::size_t close = head.find(')');
  if (close == std::string::npos) return false;
  for (std::size_t k = close; k < head.size(); ++k) {
    if (head[k] != ':') continue;
    if (k + 1 < head.size() && head[k + 1] == ':') {
      ++k;
      continue;
    }
    return true;
  }
  return false;
}

// The name written before the parameter list.
std::string function_name(const std::string& head) {
  std::string before = trim(head.substr(0, head.find('(')));
  if (before.ends_with("operator")) before += "()";
  std::size_t b = before.size();
  const std::size_t op = before.rfind("operator");
  if (op != std::string::npos && (op == 0 || !is_word_char(before[op - 1]))) b = op;
  while (b > 0 && (is_word_char(before[b - 1]) || before[b - 1] == ':' || before[b - 1] == '~')) --b;
  return before.substr(b);
}

std::string class_name(const std::string& head) {
  std::istringstream words(head);
  std::string key;
  std::string name;
  words >> key;
  while (words >> name) {
    if (name == "class" || name == "struct" || name.starts_with("[[") || name.starts_with("alignas")) continue;
    break;
  }
  std::size_t e = 0;
  while (e < name.size() && (is_word_char(name[e]) || name[e] == ':')) ++e;
  return name.substr(0, e);
}

std::vector<Function> find_functions(const std::string& source) {
  const std::string text = blank_out(source);
  enum class Kind { scope, class_scope, body, inner };
  struct Open {
    Kind kind;
    std::string name;  // a class's name, or a body's function
    int line = 0;      // where a body opened
    bool keeps_head = false;
  };
  std::vector<Open> stack;
  std::vector<Function> found;
  std::string head;
  int paren = 0;
  int line = 1;
  auto in_body = [&] {
    return std::any_of(stack.begin(), stack.end(), [](const Open& o) { return o.kind == Kind::body; });
  };
  auto qualified = [&](const std::string& name) {
    std::string q;
    for (const Open& o : stack) {
      if (o.kind == Kind::class_scope && !o.name.empty()) q += o.name + "::";
    }
    return q + name;
  };
  for (const char c : text) {
    if (c == '\n') ++line;
    if (in_body()) {
      if (c == '{') stack.push_back({Kind::inner, {}, line, false});
      if (c == '}') {
        const Open top = stack.back();
        stack.pop_back();
        if (top.kind == Kind::body) {
          found.push_back({top.name, top.line, line - top.line + 1});
          head.clear();
          paren = 0;
        }
      }
      continue;
    }
    if (c == '(') ++paren;
    if (c == ')') --paren;
    if (c == ';' && paren == 0) {
      head.clear();
      continue;
    }
    if (c == '}') {
      if (stack.empty()) continue;
      const Open top = stack.back();
      stack.pop_back();
      if (top.keeps_head) {
        head += "{}";
      } else {
        head.clear();
        paren = 0;
      }
      continue;
    }
    if (c != '{') {
      head += c;
      continue;
    }
    const std::string lead = strip_lead(head);
    const std::string tail = trim(head);
    const char last = tail.empty() ? ' ' : tail.back();
    if (paren > 0) {
      stack.push_back({Kind::inner, {}, line, true});
    } else if (has_word(lead, "namespace") || starts_with_word(lead, "extern") || lead.empty()) {
      stack.push_back({Kind::scope, {}, line, false});
      head.clear();
    } else if (starts_with_word(lead, "class") || starts_with_word(lead, "struct") || starts_with_word(lead, "union") ||
               starts_with_word(lead, "enum")) {
      stack.push_back({Kind::class_scope, starts_with_word(lead, "enum") ? "" : class_name(lead), line, false});
      head.clear();
    } else if (has_initializer(lead) || lead.find('(') == std::string::npos) {
      stack.push_back({Kind::inner, {}, line, true});
    } else if (has_member_initializers(lead) && (is_word_char(last) || last == '>')) {
      stack.push_back({Kind::inner, {}, line, true});
    } else {
      stack.push_back({Kind::body, qualified(function_name(lead)), line, false});
    }
  }
  return found;
}

struct Allowed {
  int line = 0;
  bool used = false;
};

class Checker {
 public:
  explicit Checker(fs::path root) : root_(std::move(root)) {}

  void read_allow_list() {
    const fs::path list = root_ / "tools" / "structure_check.allow";
    auto text = read_file(list);
    if (!text) return;
    std::istringstream in(*text);
    std::string entry;
    for (int n = 1; std::getline(in, entry); ++n) {
      entry = trim(entry.substr(0, entry.find('#')));
      if (entry.empty()) continue;
      std::istringstream words(entry);
      std::string kind;
      std::string where;
      std::string what;
      words >> kind >> where >> what;
      if ((kind != "prefix" && kind != "function") || what.empty()) {
        refuse("tools/structure_check.allow:" + std::to_string(n) +
               ": expected \"prefix src/FOLDER PREFIX\" or \"function src/FILE NAME\"");
        continue;
      }
      allowed_[kind + " " + where + " " + what] = {n, false};
    }
  }

  void check_sources() {
    std::map<fs::path, std::map<std::string, std::set<std::string>>> prefixes;  // folder -> prefix -> stems
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(root_ / "src")) {
      const std::string ext = entry.path().extension().string();
      if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
      files.push_back(entry.path());
      const std::string stem = entry.path().stem().string();
      prefixes[entry.path().parent_path()][stem.substr(0, stem.find('_'))].insert(stem);
    }
    for (const auto& [folder, by_prefix] : prefixes) {
      for (const auto& [prefix, stems] : by_prefix) {
        if (stems.size() <= kMaxFilesPerPrefix) continue;
        const std::string where = fs::relative(folder, root_).generic_string();
        offend("prefix " + where + " " + prefix, where + ": " + std::to_string(stems.size()) +
                                                     " files share the prefix " + prefix + " (at most " +
                                                     std::to_string(kMaxFilesPerPrefix) + "): give them a folder");
      }
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
      const std::string where = fs::relative(file, root_).generic_string();
      for (const Function& f : find_functions(read_file(file).value_or(""))) {
        if (f.lines <= kMaxFunctionLines) continue;
        offend("function " + where + " " + f.name, where + ":" + std::to_string(f.line) + ": " + f.name + " is " +
                                                       std::to_string(f.lines) + " lines long (at most " +
                                                       std::to_string(kMaxFunctionLines) + "): split it");
      }
    }
  }

  void check_allow_list() {
    std::vector<std::pair<int, std::string>> stale;
    for (const auto& [key, allowed] : allowed_) {
      if (!allowed.used) stale.emplace_back(allowed.line, key);
    }
    std::sort(stale.begin(), stale.end());
    for (const auto& [n, key] : stale) {
      refuse("tools/structure_check.allow:" + std::to_string(n) + ": " + key + " no longer offends: delete its line");
    }
  }

  int failures() const { return failures_; }
  std::size_t allowed() const { return allowed_.size(); }

 private:
  void offend(const std::string& key, const std::string& what) {
    auto it = allowed_.find(key);
    if (it != allowed_.end()) {
      it->second.used = true;
      return;
    }
    refuse(what);
  }

  void refuse(const std::string& what) {
    std::printf("%s\n", what.c_str());
    ++failures_;
  }

  fs::path root_;
  std::map<std::string, Allowed> allowed_;
  int failures_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: structure_check ROOT\n");
    return 2;
  }
  const fs::path root = argv[1];
  if (!fs::is_directory(root / "src")) {
    std::fprintf(stderr, "no folder %s\n", (root / "src").string().c_str());
    return 2;
  }
  Checker checker(root);
  checker.read_allow_list();
  checker.check_sources();
  checker.check_allow_list();
  if (checker.failures() > 0) return 1;
  std::printf(
      "no folder has more than %zu files of one prefix, no function more than %d lines, but the %zu offenders "
      "tools/structure_check.allow lists\n",
      kMaxFilesPerPrefix, kMaxFunctionLines, checker.allowed());
  return 0;
}
