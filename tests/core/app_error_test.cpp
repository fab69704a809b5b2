/*
 * Checks how an AppError is built, printed and converted. Details are added one call at a time,
 * each returning an error that the tests pass on to the next. The JSON form carries the details
 * when there are any, the short text form drops them and the debug form shows them with quotes
 * escaped. File system and JSON parser errors are turned into the codes io and json.
 */
#include "core/app_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "core/atomic_file.h"
#include "core/json/json.h"

namespace zv::core {
namespace {

TEST(AppError, JsonFormListsMembersSortedAndDetailsOnlyWhenPresent) {
  EXPECT_EQ(command_error_to_invoke_error(new_app_error("noteNotFound", "Note x was not found")),
            R"({"code":"noteNotFound","message":"Note x was not found"})");

  AppError e = app_error_with_detail(app_error_with_detail(new_app_error("c", "分类「工作」不存在"), "path", "/p"),
                                     "category", "工作");
  EXPECT_EQ(command_error_to_invoke_error(e),
            R"({"code":"c","details":{"category":"工作","path":"/p"},"message":"分类「工作」不存在"})");
}

TEST(AppError, DetailsReplaceByKeyAndCompareKeysAsBytes) {
  AppError e = new_app_error("c", "m");
  e = app_error_with_detail(std::move(e), "key", "first");
  e = app_error_with_detail(std::move(e), "key", "second");
  // Keys that differ in case are two entries. K (0x4B) sorts before k (0x6B), so Key comes first
  // in the JSON.
  e = app_error_with_detail(std::move(e), "Key", "capital");
  ASSERT_EQ(e.details.size(), 2u);
  EXPECT_EQ(e.details.at("key"), "second");
  EXPECT_EQ(command_error_to_invoke_error(e),
            R"({"code":"c","details":{"Key":"capital","key":"second"},"message":"m"})");
}

TEST(AppError, TextFormIsCodeColonMessageWithoutDetails) {
  EXPECT_EQ(to_string(new_app_error("io", "")), "io: ");
  EXPECT_EQ(to_string(app_error_with_detail(new_app_error("a", "b"), "k", "v")), "a: b");
  EXPECT_EQ(to_debug_string(app_error_with_detail(new_app_error("a", "b\""), "k", "v")),
            R"(AppError { code: "a", message: "b\"", details: {"k": "v"} })");
}

TEST(AppError, ConvertsFileAndJsonErrors) {
  auto missing = read_file(std::filesystem::temp_directory_path() / "zv-surely-missing-file");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, "io");
  EXPECT_TRUE(missing.error().message.ends_with("(os error 2)")) << missing.error().message;
  EXPECT_EQ(app_error_from_io(std::make_error_code(std::errc::permission_denied)).message,
            "Permission denied (os error 13)");

  auto bad = json::parse("{\n  \"a\": [1,");
  ASSERT_FALSE(bad);
  AppError j = app_error_from_json(bad.error());
  EXPECT_EQ(j.code, "json");
  // The column counts characters consumed on the line: two spaces, "a", the colon, a space, the
  // bracket, 1 and the comma make 10.
  EXPECT_EQ(j.message, "EOF while parsing a value at line 2 column 10");
  EXPECT_TRUE(j.details.empty());
}

}  // namespace
}  // namespace zv::core
