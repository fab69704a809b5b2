/*
 * A package is turned into one staged bundle, which spctl then judges. install_macos_update
 * chooses the road by extension: zip_road extracts with ditto and searches the whole tree, while
 * image_road mounts the image, copies one bundle out and unmounts before the copy is judged. Both
 * prefer a bundle named like the installed one and otherwise accept only a lone candidate. A tool
 * has succeeded only with exit code 0; one that could not start, or ended without a code, counts
 * as failed.
 */
#include "updater/helper/macos.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/text/ascii.h"
#include "core/text/utf8.h"

namespace zv::updater::helper {

namespace fs = std::filesystem;

namespace {

using S = HelperExitStatus;

// A target path that ends in a slash has an empty filename, so it gives no name and pick can then
// accept only a lone candidate.
std::optional<std::string> target_name(const HelperArgs& a) {
  std::string name = a.target_path.filename().string();
  if (name.empty() || !core::is_valid_utf8(name)) return std::nullopt;
  return name;
}

std::optional<fs::path> pick(const std::vector<fs::path>& candidates, const std::optional<std::string>& name) {
  if (name) {
    for (const fs::path& c : candidates) {
      if (c.filename().string() == *name) return c;
    }
  }
  if (candidates.size() == 1) return candidates.front();
  return std::nullopt;
}

S assess(const HelperPlatform& platform, const fs::path& bundle, HelperLog& log) {
  std::error_code ec;
  if (fs::symlink_status(platform.spctl, ec).type() == fs::file_type::not_found || ec) return S::ReplacementFailed;
  auto run = run_tool(platform.spctl, {"--assess", "--type", "execute", bundle.native()});
  if (!run) return S::ReplacementFailed;
  if (run->code != 0) {
    return log.fail(fmt::format("spctl assess failed with status {}", exit_code_text(run->code)), S::ReplacementFailed)
        .error();
  }
  // An accepted bundle gets the same status as a refused one; the refusal is told apart by its log
  // line above.
  return S::ReplacementFailed;
}

S zip_road(const HelperPlatform& platform, const HelperArgs& a, const fs::path& stage, HelperLog& log) {
  const fs::path out = stage / "unzipped";
  std::error_code ec;
  fs::create_directories(out, ec);
  if (ec) return S::AssetExtractFailed;
  if (!log.line(fmt::format("extracting app zip {} to {}", display_path(a.asset_path), display_path(out)))) {
    return S::LogWriteFailed;
  }
  auto run = run_tool(platform.ditto, {"-x", "-k", a.asset_path.native(), out.native()});
  if (!run) return S::AssetExtractFailed;
  if (run->code != 0) {
    return log
        .fail(fmt::format("ditto extract exited with status {}", exit_code_text(run->code)), S::AssetExtractFailed)
        .error();
  }
  // The search keeps its own stack instead of recursing, so deep nesting does not use up the call
  // stack. A listing error ends the reading of that folder only, and the folders still on the
  // stack are searched.
  std::vector<fs::path> stack{out};
  std::vector<fs::path> candidates;
  while (!stack.empty()) {
    const fs::path folder = stack.back();
    stack.pop_back();
    std::error_code list_error;
    for (fs::directory_iterator it(folder, list_error), end; !list_error && it != end; it.increment(list_error)) {
      const std::string name = it->path().filename().string();
      if (core::is_valid_utf8(name) && name.starts_with(".zindle-vellix-update-stage-")) continue;
      std::error_code e;
      // Links are skipped so that the search cannot loop or leave the extracted tree.
      if (it->is_symlink(e) || !it->is_directory(e)) continue;
      // A bundle is not searched further, so an application nested inside another, for example
      // below its Contents folder, does not count as a second candidate.
      if (is_app_bundle(it->path())) {
        candidates.push_back(it->path());
      } else {
        stack.push_back(it->path());
      }
    }
  }
  if (candidates.empty())
    return log.fail("no app bundle found in extracted update payload", S::AssetExtractFailed).error();
  // Directory order is unspecified. Sorting makes the choice repeatable when two folders hold
  // bundles of the same name: of a/X.app and b/X.app, the first is picked.
  std::sort(candidates.begin(), candidates.end());
  const auto picked = pick(candidates, target_name(a));
  if (!picked) {
    return log.fail("multiple app bundles found in update payload and none matched target name", S::AssetExtractFailed)
        .error();
  }
  return assess(platform, *picked, log);
}

S image_road(const HelperPlatform& platform, const HelperArgs& a, const fs::path& stage, HelperLog& log) {
  const fs::path mount = helper_work_path(platform.temp_dir, "mounted-dmg", std::nullopt);
  std::error_code ec;
  fs::create_directories(mount, ec);
  if (ec) return S::AssetExtractFailed;
  if (!log.line(fmt::format("mounting dmg {} at {}", display_path(a.asset_path), display_path(mount)))) {
    return S::LogWriteFailed;
  }
  auto attached = run_tool(platform.hdiutil,
                           {"attach", "-nobrowse", "-readonly", "-mountpoint", mount.native(), a.asset_path.native()});
  if (!attached || attached->code != 0) {
    if (!attached) {
      (void)log.line(fmt::format("failed to run hdiutil attach: {}", attached.error()));
    } else if (!log.line(fmt::format("hdiutil attach exited with status {}", exit_code_text(attached->code)))) {
      return S::LogWriteFailed;
    }
    fs::remove_all(mount, ec);
    return S::AssetExtractFailed;
  }
  // From here on the image is mounted, so a failure is kept in `pending` rather than returned, and
  // the detach below is still reached.
  std::optional<S> pending;
  std::optional<fs::path> staged;
  const auto name = target_name(a);
  std::optional<fs::path> bundle;
  if (name && is_app_bundle(mount / *name)) bundle = mount / *name;
  if (!bundle) {
    const auto listed = list_app_bundles(mount);
    if (listed.empty()) {
      pending = log.fail("no app bundle found at dmg root", S::AssetExtractFailed).error();
    } else if (!(bundle = pick(listed, name))) {
      pending = log.fail("multiple top-level app bundles found in dmg payload and none matched target name",
                         S::AssetExtractFailed)
                    .error();
    }
  }
  if (bundle) {
    // The copy keeps the name it has in the image, which can differ from the target's when a lone
    // candidate was accepted.
    const fs::path destination = stage / bundle->filename();
    if (!log.line(
            fmt::format("copying mounted app bundle {} to {}", display_path(*bundle), display_path(destination)))) {
      pending = S::LogWriteFailed;
    } else if (auto copied = run_tool(platform.ditto, {bundle->native(), destination.native()}); !copied) {
      pending = S::AssetExtractFailed;
    } else if (copied->code != 0) {
      pending =
          log.fail(fmt::format("ditto copy exited with status {}", exit_code_text(copied->code)), S::AssetExtractFailed)
              .error();
    } else {
      staged = destination;
    }
  }
  // A detach that cannot be done, even by force, decides the status in place of `pending` and of a
  // good copy.
  auto detached = run_tool(platform.hdiutil, {"detach", mount.native()});
  if (!detached) {
    return log.fail(fmt::format("failed to run hdiutil detach: {}", detached.error()), S::AssetExtractFailed).error();
  }
  if (detached->code != 0) {
    if (!log.line(fmt::format("hdiutil detach exited with status {}; retrying with -force",
                              exit_code_text(detached->code)))) {
      return S::LogWriteFailed;
    }
    auto forced = run_tool(platform.hdiutil, {"detach", "-force", mount.native()});
    if (!forced) return S::AssetExtractFailed;
    if (forced->code != 0) {
      return log
          .fail(fmt::format("hdiutil detach -force exited with status {}", exit_code_text(forced->code)),
                S::AssetExtractFailed)
          .error();
    }
  }
  // The folder goes only after the detach, when it is a plain mount point again; before that, the
  // removal would walk into the read-only image.
  fs::remove_all(mount, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) {
    return log
        .fail(fmt::format("failed to remove macOS dmg mount directory {} ({})", display_path(mount), io_error_text(ec)),
              S::AssetExtractFailed)
        .error();
  }
  // `staged` is set only after a copy that exited with 0, and it lies in the stage folder, so it
  // outlives the unmounting.
  if (staged) return assess(platform, *staged, log);
  return pending.value_or(S::AssetExtractFailed);
}

}  // namespace

bool is_app_bundle(const fs::path& path) {
  // extension() is empty for a folder called just ".app", so that one is no bundle, while "X.APP"
  // passes through the lower-casing.
  if (core::ascii_lower(path.filename().extension().string()) != ".app") return false;
  std::error_code ec;
  return fs::symlink_status(path, ec).type() == fs::file_type::directory && !ec;
}

std::vector<fs::path> list_app_bundles(const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code e;
    if (it->is_symlink(e) || !it->is_directory(e)) continue;
    if (is_app_bundle(it->path())) out.push_back(it->path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

HelperExitStatus install_macos_update(const HelperPlatform& platform, std::string_view extension, const HelperArgs& a,
                                      const fs::path& stage, HelperLog& log) {
  // The comparison is exact, so the extension must arrive in lower case and without its dot: "zip"
  // is accepted, "ZIP" and ".zip" end as unsupported.
  if (extension == "zip") return zip_road(platform, a, stage, log);
  if (extension == "dmg") return image_road(platform, a, stage, log);
  return log
      .fail(fmt::format("unsupported macOS asset format for install: {}", display_path(a.asset_path)),
            S::AssetExtractFailed)
      .error();
}

}  // namespace zv::updater::helper
