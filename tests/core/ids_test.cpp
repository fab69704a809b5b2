/*
 * Checks that a thousand new ids are distinct and well formed.
 */
#include "core/ids.h"

#include <gtest/gtest.h>

#include <set>

namespace zv::core {
namespace {

TEST(Ids, NewIdsAreDistinctVersion4Text) {
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    std::string id = new_uuid_v4();
    ASSERT_TRUE(is_uuid_text(id)) << id;
    // Index 14 holds the UUID version; index 19 starts with the variant bits 10, which leaves 8,
    // 9, a or b.
    EXPECT_EQ(id[14], '4');
    EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 1000u);
  EXPECT_FALSE(is_uuid_text("6F9619FF-8B86-D011-B42D-00C04FC964FF"));
  EXPECT_FALSE(is_uuid_text("../../../../etc/passwd-0000-0000-00000"));
}

}  // namespace
}  // namespace zv::core
