/*
 * Decides where the copy of a previous installation is kept and records it in a small text file
 * that a later process can find and read back. Opening writes the plan beside the copy and then a
 * pointer beside the ready marker; finding follows the pointer, parses the plan and accepts it
 * only if the two agree. Closing works the other way round, deleting the copy and the key export
 * before the plan file. The pointer file is left in place, and it leads to nothing once its plan
 * file is gone.
 */
#include "updater/helper/rollback_plan.h"

#include <stdlib.h>

#include <cerrno>
#include <map>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "core/atomic_file.h"
#include "core/paths.h"

namespace zv::updater::helper {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPlanHeader = "zindle-vellix rollback plan";
// create_rollback_storage names the folder with this prefix and close_rollback_plan recognises it
// by the same one. If the two differed, emptied folders would stay behind in the temporary folder.
constexpr std::string_view kFreshPrefix = "zindle-vellix-update-rollback-";

bool has_line_feed(std::string_view text) { return text.find('\n') != std::string_view::npos; }

// Must be called directly after the failing call, since any other library call may change errno.
std::error_code last_error() { return std::error_code(errno, std::generic_category()); }

}  // namespace

// Only works out the place and creates nothing, so the disk-space check can call it before any
// copy is made.
std::expected<RollbackStorage, HelperExitStatus> rollback_storage_dir(const fs::path& ready_path,
                                                                      const fs::path& install_dir) {
  if (!ready_path.has_parent_path()) return std::unexpected(HelperExitStatus::ReplacementFailed);
  const fs::path markers = ready_path.parent_path();
  // /u/updates/staging/x.ready gives /u/updates/rollback. When the marker folder has no parent, as
  // with "staging/x.ready", the folder goes inside it: "staging/rollback".
  const fs::path beside = (markers.has_parent_path() ? markers.parent_path() : markers) / "rollback";
  // Storage inside the install folder would make the copy part of the very folder it is a copy of.
  if (core::path_starts_with(beside, install_dir)) {
    std::error_code ec;
    fs::path temp = fs::temp_directory_path(ec);
    if (ec) temp = "/tmp";
    return RollbackStorage{temp, true};
  }
  return RollbackStorage{beside, false};
}

std::expected<fs::path, std::error_code> create_rollback_storage(const RollbackStorage& storage) {
  std::error_code ec;
  if (!storage.fresh_in_temp) {
    // An existing "rollback" folder is reused here, unlike in the temporary case below.
    fs::create_directories(storage.folder, ec);
    if (ec) return std::unexpected(ec);
    return storage.folder;
  }
  // mkdtemp makes a new folder of a random name with mode 0700 and never
  // takes one that exists, so no other user's folder is used.
  std::string name = (storage.folder / kFreshPrefix).native() + "XXXXXX";
  // mkdtemp replaces the six X in place, so `name` holds the real folder name afterwards.
  if (::mkdtemp(name.data()) == nullptr) return std::unexpected(last_error());
  return fs::path(name);
}

fs::path rollback_plan_path(const fs::path& backup_dir) { return with_extension_word(backup_dir, "plan"); }

fs::path rollback_plan_pointer_path(const fs::path& ready_path) { return with_extension_word(ready_path, "rollback"); }

// The rollback copy's folder must exist by now, because write_marker_file does not create it for
// the plan file.
HelperStep open_rollback_plan(const WindowsRollbackPlan& plan, const fs::path& ready_path) {
  // Values are written raw after their key, without quoting; read_rollback_plan depends on exactly
  // this layout.
  std::string text = fmt::format("{}\ntarget={}\ninstall_dir={}\nbackup_dir={}\n", kPlanHeader, plan.target.native(),
                                 plan.install_dir.native(), plan.backup_dir.native());
  if (plan.registry_backup) {
    text += fmt::format("registry_key={}\nregistry_file={}\n", plan.registry_backup->key_path,
                        plan.registry_backup->file.native());
  }
  const fs::path file = rollback_plan_path(plan.backup_dir);
  // One value per line: a path holding a line feed cannot be written back.
  std::size_t lines = 0;
  // The header and three paths make 4 line feeds, and the two registry lines make 6. A target such
  // as "a\nb" gives 5 and is refused before anything is written.
  for (char c : text) lines += c == '\n' ? 1 : 0;
  if (lines != (plan.registry_backup ? 6u : 4u) || has_line_feed(file.native())) {
    return std::unexpected(HelperExitStatus::StateWriteFailed);
  }
  // The plan goes first, so a pointer is not left naming a plan that failed to be written.
  if (auto written = write_marker_file(file, text); !written) return written;
  const fs::path pointer = rollback_plan_pointer_path(ready_path);
  std::error_code ec;
  // The error is not looked at, since the write that follows fails with StateWriteFailed if the
  // folder is not there.
  fs::create_directories(pointer.parent_path(), ec);
  return write_marker_file(pointer, file.native() + "\n");
}

std::optional<WindowsRollbackPlan> read_rollback_plan(const fs::path& plan_file) {
  // Read at every start from the user's configuration folder: a pipe or a
  // device in its place is no plan at once.
  auto text = core::read_regular_file(plan_file);
  if (!text) return std::nullopt;
  std::string_view rest(*text);
  // Takes the next line without its line feed. Text that lacks a final line feed yields nothing
  // and stays in `rest`, where the check after the loop finds it.
  auto next_line = [&]() -> std::optional<std::string_view> {
    const std::size_t end = rest.find('\n');
    if (end == std::string_view::npos) return std::nullopt;
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end + 1);
    return line;
  };
  if (next_line() != kPlanHeader) return std::nullopt;
  std::map<std::string, std::string, std::less<>> values;
  while (auto line = next_line()) {
    const std::size_t eq = line->find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    // Splits at the first "=", so a path may itself contain one: "target=/a=b" gives "/a=b". For a
    // repeated key the first value stands, and unknown keys are kept in the map but not used.
    values.emplace(std::string(line->substr(0, eq)), std::string(line->substr(eq + 1)));
  }
  // Left-over text means that the last line was cut off, so the whole file is rejected rather than
  // read in part.
  if (!rest.empty()) return std::nullopt;
  for (const char* key : {"target", "install_dir", "backup_dir"}) {
    if (!values.contains(key)) return std::nullopt;
  }
  WindowsRollbackPlan plan{values["target"], values["install_dir"], values["backup_dir"], std::nullopt};
  // Both registry lines are needed. With only one of them the plan is still valid but carries no
  // registry backup.
  if (values.contains("registry_key") && values.contains("registry_file")) {
    plan.registry_backup = RegistryBackup{values["registry_key"], values["registry_file"]};
  }
  return plan;
}

std::optional<WindowsRollbackPlan> find_open_rollback_plan(const fs::path& ready_path) {
  auto pointer = core::read_regular_file(rollback_plan_pointer_path(ready_path));
  // A pointer without its closing line feed counts as incomplete. The feed is removed before the
  // text is used as a path.
  if (!pointer || pointer->empty() || pointer->back() != '\n') return std::nullopt;
  pointer->pop_back();
  auto plan = read_rollback_plan(fs::path(*pointer));
  // The pointer names the plan beside the copy it describes, nothing else.
  if (!plan || rollback_plan_path(plan->backup_dir) != fs::path(*pointer)) return std::nullopt;
  return plan;
}

HelperStep close_rollback_plan(const WindowsRollbackPlan& plan, HelperLog& log) {
  std::error_code ec;
  // remove_all returns 0 without an error when nothing was there. That is turned into an error
  // here, so a missing copy is reported and not taken for a finished clean-up.
  if (fs::remove_all(plan.backup_dir, ec) == 0 && !ec) ec = std::make_error_code(std::errc::no_such_file_or_directory);
  if (ec) {
    (void)log.line(fmt::format("failed to remove Windows rollback backup {} ({})", display_path(plan.backup_dir),
                               io_error_text(ec)));
    return std::unexpected(HelperExitStatus::CleanupFailed);
  }
  if (const auto& reg = plan.registry_backup) {
    // An export that is already gone counts as deleted, unlike the copy above.
    if (auto removed = remove_file_if_present(reg->file); !removed) {
      (void)log.line(fmt::format("failed to remove Windows registry rollback backup {} ({})", display_path(reg->file),
                                 io_error_text(removed.error())));
      return std::unexpected(HelperExitStatus::CleanupFailed);
    }
  }
  (void)remove_file_if_present(rollback_plan_path(plan.backup_dir));
  // A fresh storage folder in the temporary folder goes once it is empty.
  const fs::path storage = plan.backup_dir.parent_path();
  // fs::remove deletes a folder only when it is empty, so a folder with other content stays. The
  // outcome does not affect the result.
  if (storage.filename().native().starts_with(kFreshPrefix)) fs::remove(storage, ec);
  return {};
}

}  // namespace zv::updater::helper
