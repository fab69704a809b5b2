/*
 * Checks what recovery makes of the state file an earlier run left behind. A test saves a seeded
 * state beside a small package, calls recover_update_state with the version now running, and
 * compares the result with the file on disk and the folders. An interrupted check, download or
 * installation becomes idle or failed, with an action to offer the user. A finished installation
 * becomes a fresh state and its package folder goes, but only if that folder lies inside
 * downloads. While the lock is held elsewhere the state stays as it was.
 */
#include "updater/state/recovery.h"

#include <gtest/gtest.h>

#include <functional>

#include "core/digest.h"
#include "support/file_text.h"
#include "support/temp_dir.h"
#include "updater/state/state_file.h"
#include "updater/state/updater_state.h"

namespace zv::updater::state {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using test_support::TempDir;
using test_support::write_text;

// These 17 bytes are the whole package; the recorded size and digest are derived from them, so
// changing the text needs no other change.
constexpr std::string_view kPackage = "the package bytes";

UpdateErrorDto error_of(std::string_view code, std::string_view message, std::string_view action) {
  return UpdateErrorDto{std::string(code), std::string(message), true, std::string(action)};
}

class RecoveryTest : public ::testing::Test {
 protected:
  // The digest is read from the file, so the package has to be written first. It stays right for
  // the whole test, because later rewrites use the same bytes.
  void SetUp() override {
    write_text(package(), kPackage);
    digest_ = *core::sha256_file_hex(package());
  }
  fs::path updates() const { return dir_.path() / "updates"; }
  // The package has a folder of its own below downloads. That folder, not just the file, is what
  // recovery deletes after a successful installation.
  fs::path package() const { return updates() / "downloads" / "1.2.0" / "setup.exe"; }

  // An interrupted state as an earlier run left it.
  UpdateStateDto seeded(UpdateStatus status) const {
    // Nearly every field gets a value, so that a field lost or changed by recovery shows up when
    // whole states are compared.
    UpdateStateDto s = fresh_update_state("1.0.0");
    s.status = status;
    s.latest_version = "1.2.0";
    s.channel = UpdateChannel::beta;
    s.asset_name = "setup.exe";
    s.asset_path = package().string();
    s.asset_size = kPackage.size();
    s.asset_sha256 = digest_;
    s.asset_url = "https://example.invalid/setup.exe";
    s.source = UpdateSource::github;
    s.install_log_path = (updates() / "logs" / "install.log").string();
    s.install_mode = InstallMode::apply;
    s.install_kind = InstallKind::windows_nsis;
    s.install_scheduled_at = core::Timestamp{sys_days{2025y / 3 / 1}};
    s.downloaded_at = core::Timestamp{sys_days{2025y / 2 / 28}};
    return s;
  }

  TempDir dir_{"recovery"};
  std::string digest_;
};

struct RecoveryCase {
  const char* name;
  UpdateStatus status;
  std::string running_version;
  // Runs after the package is written and before the state is saved, so it can change either of
  // them, even delete the package folder.
  std::function<void(UpdateStateDto&, const fs::path& package)> seed;  // changes to the seeded state
  // The state expected afterwards, from the seeded one; nullptr: the fresh state.
  std::function<void(UpdateStateDto&)> expect;
  bool package_folder_kept = true;
};

// What a failed installation changes: the scheduled time is cleared, while the asset fields stay
// so that a retry can still find the package.
void failed_with(UpdateStateDto& s, UpdateErrorDto e) {
  s.status = UpdateStatus::failed;
  s.install_scheduled_at = std::nullopt;
  s.last_error = std::move(e);
}

// Which of the three errors applies depends on the package and the old status. With an intact
// package, installing gives kMismatch and install_scheduled gives kRetryInstall, both offering
// another installation. With a package that fails its check, either status gives kRetryDownload.
const UpdateErrorDto kMismatch =
    error_of("updateInstallVersionMismatch", "安装后重新打开的仍是旧版本，可直接重试安装", "retryInstall");
const UpdateErrorDto kRetryInstall =
    error_of("updateInstallInterrupted", "上次安装未完成，可直接重试安装", "retryInstall");
const UpdateErrorDto kRetryDownload =
    error_of("updateInstallInterrupted", "上次安装未完成，安装包已失效，请重新下载更新包", "retryDownload");

TEST_F(RecoveryTest, EachInterruptedStateBecomesOneTheUserCanActOn) {
  auto none = [](UpdateStateDto&, const fs::path&) {};
  // An installation counts as finished if the running version equals latest_version, with a
  // leading V dropped or as plain text, which is how banana matches. Build metadata counts as a
  // difference: 1.2.0 running against 1.2.0+build5 is a mismatch. A missing latest_version is one
  // too.
  const RecoveryCase cases[] = {
      {"checking", UpdateStatus::checking, "1.0.0", none,
       [](UpdateStateDto& s) {
         // Only the status and the error change; the release found by an earlier check stays in
         // the state.
         s.status = UpdateStatus::idle;
         s.last_error = error_of("updateCheckInterrupted", "上次检查更新被中断，已恢复为空闲状态", "retry");
       }},
      {"downloading", UpdateStatus::downloading, "1.0.0", none,
       [](UpdateStateDto& s) {
         s.status = UpdateStatus::failed;
         s.last_error = error_of("updateDownloadInterrupted", "上次下载被中断，已清理为可重试状态", "retryDownload");
       }},
      {"installed: leading V equals the running version", UpdateStatus::installing, "1.2.0",
       [](UpdateStateDto& s, const fs::path&) { s.latest_version = "V1.2.0"; }, nullptr, false},
      {"installed: the helper already removed the package", UpdateStatus::installing, "1.2.0",
       [](UpdateStateDto&, const fs::path& p) { fs::remove_all(p.parent_path()); }, nullptr, false},
      {"installed: equal as text", UpdateStatus::installing, "banana",
       [](UpdateStateDto& s, const fs::path&) { s.latest_version = "banana"; }, nullptr, false},
      {"installing: build metadata differs", UpdateStatus::installing, "1.2.0",
       [](UpdateStateDto& s, const fs::path&) { s.latest_version = "1.2.0+build5"; },
       [](UpdateStateDto& s) { failed_with(s, kMismatch); }},
      {"installing without latestVersion", UpdateStatus::installing, "1.2.0",
       [](UpdateStateDto& s, const fs::path&) { s.latest_version = std::nullopt; },
       [](UpdateStateDto& s) { failed_with(s, kMismatch); }},
      {"installing, still old, package broken", UpdateStatus::installing, "1.0.0",
       [](UpdateStateDto&, const fs::path& p) { write_text(p, "tampered"); },
       [](UpdateStateDto& s) { failed_with(s, kRetryDownload); }},
      {"scheduled, size matches, no digest", UpdateStatus::install_scheduled, "1.0.0",
       [](UpdateStateDto& s, const fs::path&) { s.asset_sha256 = std::nullopt; },
       [](UpdateStateDto& s) { failed_with(s, kRetryInstall); }},
      {"scheduled, digest in upper case", UpdateStatus::install_scheduled, "1.0.0",
       [](UpdateStateDto& s, const fs::path&) {
         // std::toupper is undefined for negative values, hence the cast to unsigned char. The
         // digest still matches in upper case and with blanks around it.
         for (char& c : *s.asset_sha256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         *s.asset_sha256 = "  " + *s.asset_sha256 + " ";
       },
       [](UpdateStateDto& s) { failed_with(s, kRetryInstall); }},
      {"scheduled, 63-digit digest", UpdateStatus::install_scheduled, "1.0.0",
       [](UpdateStateDto& s, const fs::path&) { s.asset_sha256->pop_back(); },
       [](UpdateStateDto& s) { failed_with(s, kRetryDownload); }},
      {"scheduled, file one byte short", UpdateStatus::install_scheduled, "1.0.0",
       [](UpdateStateDto& s, const fs::path&) {
         // Without a digest the size decides alone: 18 is recorded for a file of 17 bytes, so the
         // package is refused.
         s.asset_sha256 = std::nullopt;
         s.asset_size = kPackage.size() + 1;
       },
       [](UpdateStateDto& s) { failed_with(s, kRetryDownload); }},
      {"scheduled, neither size nor digest", UpdateStatus::install_scheduled, "1.0.0",
       [](UpdateStateDto& s, const fs::path&) {
         // With nothing to compare against, the package is not taken on its mere presence and has
         // to be downloaded again.
         s.asset_sha256 = std::nullopt;
         s.asset_size = std::nullopt;
       },
       [](UpdateStateDto& s) { failed_with(s, kRetryDownload); }},
      {"scheduled, size 0 counts as unknown", UpdateStatus::install_scheduled, "1.0.0",
       [](UpdateStateDto& s, const fs::path&) {
         // A recorded size of 0 is no size, which leaves nothing to compare. In the next row the
         // same 0 does no harm, because the digest matches.
         s.asset_sha256 = std::nullopt;
         s.asset_size = 0;
       },
       [](UpdateStateDto& s) { failed_with(s, kRetryDownload); }},
      {"scheduled, size 0 and a matching digest", UpdateStatus::install_scheduled, "1.0.0",
       [](UpdateStateDto& s, const fs::path&) { s.asset_size = 0; },
       [](UpdateStateDto& s) { failed_with(s, kRetryInstall); }},
      {"scheduled, package deleted", UpdateStatus::install_scheduled, "1.0.0",
       [](UpdateStateDto&, const fs::path& p) { fs::remove(p); },
       [](UpdateStateDto& s) {
         // Unlike failed_with, this leaves install_scheduled_at as it was: a package that is gone
         // is reported by its own code, and only the status and the error change.
         s.status = UpdateStatus::failed;
         s.last_error =
             error_of("updateInstallAssetMissing", "更新包文件不存在或无法读取，请重新下载后再安装", "retryDownload");
       }},
      {"available", UpdateStatus::available, "1.0.0", none, [](UpdateStateDto&) {}},
      {"downloaded", UpdateStatus::downloaded, "1.0.0", none, [](UpdateStateDto&) {}},
      {"failed", UpdateStatus::failed, "1.0.0",
       [](UpdateStateDto& s, const fs::path&) { s.last_error = error_of("x", "y", "retry"); }, [](UpdateStateDto&) {}},
      {"idle", UpdateStatus::idle, "1.0.0", none, [](UpdateStateDto&) {}},
  };
  for (const RecoveryCase& c : cases) {
    // Each case starts from an empty updates folder, since the one before may have deleted or
    // damaged the package.
    fs::remove_all(updates());
    write_text(package(), kPackage);
    UpdateStateDto stored = seeded(c.status);
    c.seed(stored, package());
    // The stored version differs from every running version in the table, which shows that
    // recovery writes the running one in its place, even for states it otherwise leaves alone.
    stored.current_version = "0.0.1";
    ASSERT_TRUE(save_update_state(updates(), stored));

    const auto before = core::now_utc();
    auto recovered = recover_update_state(updates(), c.running_version);
    ASSERT_TRUE(recovered) << c.name << ": " << core::to_string(recovered.error());
    UpdateStateDto expected = stored;
    expected.current_version = c.running_version;
    if (c.expect) {
      c.expect(expected);
    } else {
      // After a finished installation nothing of the old state survives but the channel. beta is
      // what seeded() stored, so falling back to a default channel would be noticed.
      expected = fresh_update_state(c.running_version);
      expected.channel = UpdateChannel::beta;
      ASSERT_TRUE(recovered->checked_at) << c.name;
      EXPECT_GE(*recovered->checked_at, before) << c.name;
      // The exact moment cannot be known beforehand, so it is only checked to be no earlier than
      // the call and then copied for the comparison of whole states.
      expected.checked_at = recovered->checked_at;
    }
    EXPECT_EQ(*recovered, expected) << c.name;
    // Reading the file again shows that the recovered state was saved and not just returned.
    EXPECT_EQ(*load_update_state_locked(updates(), c.running_version), expected) << c.name;
    // Only the folder of this version may go; downloads itself has to remain in each case.
    EXPECT_EQ(fs::is_directory(package().parent_path()), c.package_folder_kept) << c.name;
    EXPECT_TRUE(fs::is_directory(updates() / "downloads")) << c.name;
    EXPECT_FALSE(fs::exists(updates() / "state.lock")) << c.name;
  }
}

TEST_F(RecoveryTest, AfterAnInstallationOnlyAFolderInsideDownloadsIsRemoved) {
  TempDir elsewhere("recovery-elsewhere");
  write_text(elsewhere.path() / "precious" / "setup.exe", "keep me");
  fs::create_directories(updates() / "downloads");
  // Going by its spelling, a path through this link lies inside downloads, but its files are
  // elsewhere. Deleting by the spelling would reach the folder called precious.
  fs::create_symlink(elsewhere.path() / "precious", updates() / "downloads" / "linked");
  write_text(updates() / "downloads" / "setup.exe", "directly in downloads");

  const fs::path named[] = {
      elsewhere.path() / "precious" / "setup.exe",             // outside the updates folder
      updates() / "downloads" / "linked" / "setup.exe",        // through a link inside downloads
      updates() / "downloads" / "setup.exe",                   // its folder is downloads itself
      updates() / "downloads" / ".." / "downloads" / "x.exe",  // the same, spelt otherwise
      updates() / "logs" / "x.exe",
  };
  fs::create_directories(updates() / "logs");
  for (const fs::path& asset : named) {
    // The seeded latest version is 1.2.0 and the call below runs as 1.2.0, so each round takes the
    // path that deletes the package folder.
    UpdateStateDto stored = seeded(UpdateStatus::installing);
    stored.asset_path = asset.string();
    ASSERT_TRUE(save_update_state(updates(), stored));
    auto recovered = recover_update_state(updates(), "1.2.0");
    ASSERT_TRUE(recovered);
    // A folder that may not be deleted is no error: recovery still ends in idle.
    EXPECT_EQ(recovered->status, UpdateStatus::idle) << asset;
  }
  EXPECT_EQ(test_support::read_text(elsewhere.path() / "precious" / "setup.exe"), "keep me");
  EXPECT_TRUE(fs::is_symlink(updates() / "downloads" / "linked"));
  EXPECT_TRUE(fs::exists(updates() / "downloads" / "setup.exe"));
  EXPECT_TRUE(fs::is_directory(updates() / "logs"));
  // The package from SetUp lies in downloads but no state in this test names it, so recovery has
  // to leave it.
  EXPECT_TRUE(fs::exists(package()));
}

TEST_F(RecoveryTest, AHeldLockStopsRecoveryWithoutTouchingTheState) {
  ASSERT_TRUE(save_update_state(updates(), seeded(UpdateStatus::checking)));
  // The lock is taken by the test itself, so it also has to keep out a second caller in the same
  // process.
  auto held = acquire_file_lock(state_file_path(updates()));
  ASSERT_TRUE(held);
  auto recovered = recover_update_state(updates(), "1.0.0", FileLockTiming{100ms, 10ms, 300s});
  ASSERT_FALSE(recovered);
  EXPECT_EQ(recovered.error().code, "updateStateLockTimeout");
  held->release();
  // The file is read and parsed directly, without recovery in between. A recovery that had got
  // past the lock would have turned checking into idle.
  auto state = parse_update_state(test_support::read_text(state_file_path(updates())));
  EXPECT_EQ(state->status, UpdateStatus::checking);
}

}  // namespace
}  // namespace zv::updater::state
