/*
 * Picks a per-user path from the environment and appends one escaped line to it per call, keeping
 * no descriptor or other state in between. append_layer_log resolves the path each time and hands
 * over to append_layer_log_to, which opens, checks, writes and closes. Callers may pass raw text,
 * since escaping happens just before the write. Text from debug_optional passes through that
 * second escaping unchanged, because escape_log_line leaves backslashes alone.
 */
#include "desktop/tiles/layer_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include <fmt/format.h>

namespace zv::desktop::tiles {

namespace {

// An empty or relative value counts as unset, so layer_log_path tries the next variable and the
// log never lands relative to the working directory.
std::optional<std::filesystem::path> absolute_env(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return std::nullopt;
  std::filesystem::path p(v);
  if (!p.is_absolute()) return std::nullopt;
  return p;
}

void append_escaped(std::string& out, unsigned char c) {
  switch (c) {
    case '\n':
      out += "\\n";
      break;
    case '\r':
      out += "\\r";
      break;
    case '\t':
      out += "\\t";
      break;
    default:
      out += fmt::format("\\u{{{:x}}}", c);
  }
}

// Bytes from 0x80 up pass, which keeps UTF-8 text whole. The parameter must stay unsigned: as
// negative chars those bytes would be below 0x20.
bool is_control(unsigned char c) { return c < 0x20 || c == 0x7f; }

}  // namespace

std::optional<std::filesystem::path> layer_log_path() {
  if (auto runtime = absolute_env("XDG_RUNTIME_DIR")) return *runtime / "zindle-layer.log";
  if (auto cache = absolute_env("XDG_CACHE_HOME")) return *cache / "zindle-layer.log";
  if (auto home = absolute_env("HOME")) return *home / ".cache" / "zindle-layer.log";
  return std::nullopt;
}

std::string escape_log_line(std::string_view line) {
  std::string out;
  out.reserve(line.size());
  for (unsigned char c : line) {
    if (is_control(c)) {
      append_escaped(out, c);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

std::string debug_optional(const std::optional<std::string>& value) {
  if (!value) return "None";
  std::string out = "Some(\"";
  for (unsigned char c : *value) {
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (is_control(c)) {
      append_escaped(out, c);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  out += "\")";
  return out;
}

void append_layer_log_to(const std::filesystem::path& path, std::string_view line) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  // Opened without waiting: a pipe in the log's place (which the check below
  // refuses) would otherwise hold the caller until someone read it.
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) return;
  struct stat st {};
  // Checked on the descriptor, so the file tested is the file written. The size is the one before
  // this line: at exactly 524288 bytes one more line still goes in.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uintmax_t>(st.st_size) <= kLayerLogLimit) {
    std::string text = escape_log_line(line);
    text.push_back('\n');
    (void)!::write(fd, text.data(), text.size());
  }
  ::close(fd);
}

void append_layer_log(std::string_view line) {
  if (auto path = layer_log_path()) append_layer_log_to(*path, line);
}

}  // namespace zv::desktop::tiles
