/*
 * Checks remote folder creation by comparing the in-memory store's call log with the expected
 * mkdir calls, parents first, then with one call made to fail.
 */
#include "services/sync/remote/remote_store.h"

#include <gtest/gtest.h>

#include "services/sync/remote/memory_remote_store.h"

namespace zv::sync::remote {
namespace {

TEST(EnsureRemoteDirs, CreatesEachNonEmptyPrefixAndStopsAtTheFirstFailure) {
  struct Case {
    std::string path;
    std::vector<std::string> calls;
  } cases[] = {
      {"", {}},
      {"/", {}},
      {"objects", {"mkdir objects"}},
      {"/a//b/", {"mkdir a", "mkdir a/b"}},
  };
  for (const auto& c : cases) {
    // A new store per case, since its log only grows.
    test::MemoryRemoteStore store;
    EXPECT_TRUE(ensure_remote_dirs(store, c.path));
    EXPECT_EQ(store.log, c.calls) << c.path;
  }
  test::MemoryRemoteStore store;
  store.fail("mkdir", "a", core::new_app_error("syncForbidden", "创建文件夹失败：Forbidden"));
  auto r = store.create_dir_all("/a//b/");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, "syncForbidden");
  // The store logs a call before failing it, so the refused "a" is listed; no "mkdir a/b" after it
  // shows the walk stopped.
  EXPECT_EQ(store.log, (std::vector<std::string>{"mkdir a"}));
}

}  // namespace
}  // namespace zv::sync::remote
