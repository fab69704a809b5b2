// A fixture for tests of command rows: a command table for the test to fill,
// an application handle that records what the rows emit, and the data and
// configuration folders chosen by ZINDLE_VELLIX_DATA_DIR and
// ZINDLE_VELLIX_CONFIG_DIR inside a temporary folder of the test's own (the
// variables are given back their earlier values when the test ends).
// Runs on the test's thread.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "app/command_table.h"
#include "core/json/json.h"
#include "support/recording_app.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace zv::test_support {

class CommandRowsTest : public ::testing::Test {
 protected:
  explicit CommandRowsTest(std::string_view prefix = "rows") : tmp(prefix), root(tmp.path()) {
    env.set("ZINDLE_VELLIX_DATA_DIR", (root / "data").string());
    env.set("ZINDLE_VELLIX_CONFIG_DIR", (root / "config").string());
  }

  // Runs the named row with arguments given as JSON text; a missing row fails the test.
  app::Answer call(std::string_view name, std::string_view args) {
    app::Invocation inv;
    inv.command = std::string(name);
    inv.payload = *json::parse_document(args);
    inv.app = &app;
    const app::CommandTable::Row* row = table.find(name);
    EXPECT_NE(row, nullptr) << name;
    return row ? row->run(inv) : app::Answer{false};
  }
  // The answer's body read as JSON; a body that does not parse fails the test.
  json::Value body(const app::Answer& a) {
    auto v = json::parse(a.body);
    EXPECT_TRUE(v) << a.body;
    return v ? *v : json::Value();
  }
  // The code of the AppError the answer carries.
  std::string code(const app::Answer& a) {
    json::Value v = body(a);
    return v.is_object() && v.find("code") ? v.find("code")->as_string() : "(not an AppError) " + a.body;
  }

  TempDir tmp;
  std::filesystem::path root;
  ScopedEnv env;
  app::CommandTable table;
  RecordingApp app;
};

}  // namespace zv::test_support
