/*
 * Pins the JSON form of the updater's records in both directions. Reading through
 * parse_update_state is lenient in places: it takes arrays, enum words wrapped in an object,
 * timestamps with offsets and unknown fields. Writing has one fixed form, with two layouts:
 * file_form is indented and interface_form compact. Most expected texts are literal, so a renamed
 * key, a changed order or a different error wording fails here.
 */
#include "updater/records.h"

#include <gtest/gtest.h>

#include <string>

namespace zv::updater {
namespace {

using namespace std::chrono;

std::string file_form(const UpdateStateDto& s) { return json::to_string(s, json::Style::pretty); }
std::string interface_form(const UpdateStateDto& s) { return json::to_string(s); }

// Fields absent from the input are written as null and not left out, so the file has the same 18
// keys whatever is set. Their order is also the order of the elements in the array form tested
// below.
TEST(UpdateStateRecord, MinimalObjectReadsAndWritesEveryKeyInOrder) {
  auto state = parse_update_state(R"({"status":"idle","currentVersion":"1.0.0","channel":"stable"})");
  ASSERT_TRUE(state) << state.error().to_string();
  EXPECT_EQ(file_form(*state),
            "{\n"
            "  \"status\": \"idle\",\n"
            "  \"currentVersion\": \"1.0.0\",\n"
            "  \"latestVersion\": null,\n"
            "  \"channel\": \"stable\",\n"
            "  \"assetName\": null,\n"
            "  \"assetPath\": null,\n"
            "  \"assetSha256\": null,\n"
            "  \"assetSize\": null,\n"
            "  \"assetUrl\": null,\n"
            "  \"source\": null,\n"
            "  \"checkedAt\": null,\n"
            "  \"downloadedAt\": null,\n"
            "  \"installLogPath\": null,\n"
            "  \"installMode\": null,\n"
            "  \"installStartedAt\": null,\n"
            "  \"installScheduledAt\": null,\n"
            "  \"installKind\": null,\n"
            "  \"lastError\": null\n"
            "}");
}

TEST(UpdateStateRecord, FullRecordRoundTripsAndInterfaceFormIsTheCompactFileForm) {
  UpdateStateDto s;
  s.status = UpdateStatus::install_scheduled;
  s.current_version = "1.0.0";
  s.latest_version = "1.1.0";
  s.channel = UpdateChannel::beta;
  s.asset_name = "Zindle Vellix_1.1.0_x64-setup.exe";
  s.asset_path = R"(C:\Users\a b\updates\downloads\1.1.0\setup.exe)";
  s.asset_sha256 = std::string(64, 'a');
  // Zero is a real value here: it must be written as 0 and not as null, which stands for an
  // unknown size.
  s.asset_size = 0;
  s.asset_url = "https://example.invalid/a b";
  s.source = UpdateSource::mirror_chyan;
  // The four times differ in precision on purpose. The fraction is written with no digits or with
  // 3, 6 or 9, whichever is the least that loses nothing: 120 ms gives .120, a full second gives
  // none, 123 us gives .000123.
  s.checked_at = core::Timestamp{sys_days{2025y / 3 / 1} + 8h + 15min + 30s + 120ms};
  s.downloaded_at = core::Timestamp{sys_days{2025y / 3 / 1} + 9h};
  s.install_log_path = "/tmp/log.txt";
  s.install_mode = InstallMode::test;
  s.install_started_at = core::Timestamp{sys_days{2025y / 3 / 1} + 9h + 123us};
  // Needs a Timestamp that keeps nanoseconds; a coarser one would lose the last digits and break
  // the round trip.
  s.install_scheduled_at = core::Timestamp{sys_days{2025y / 3 / 1} + 9h + 123456789ns};
  s.install_kind = InstallKind::windows_nsis;
  s.last_error = UpdateErrorDto{"updateStateCorrupted", "更新状态文件已损坏，已重置为空闲状态", true, "retry"};

  const std::string pretty = file_form(s);
  EXPECT_NE(pretty.find("\"checkedAt\": \"2025-03-01T08:15:30.120Z\""), std::string::npos);
  EXPECT_NE(pretty.find("\"downloadedAt\": \"2025-03-01T09:00:00Z\""), std::string::npos);
  EXPECT_NE(pretty.find("\"installStartedAt\": \"2025-03-01T09:00:00.000123Z\""), std::string::npos);
  EXPECT_NE(pretty.find("\"installScheduledAt\": \"2025-03-01T09:00:00.123456789Z\""), std::string::npos);
  // A raw string, so the doubled backslashes are the JSON escapes as they stand in the file.
  EXPECT_NE(pretty.find(R"("assetPath": "C:\\Users\\a b\\updates\\downloads\\1.1.0\\setup.exe")"), std::string::npos);
  // The two closing braces at the end show that lastError is the last key and that nothing follows
  // the record.
  EXPECT_NE(pretty.find("\"lastError\": {\n    \"code\": \"updateStateCorrupted\",\n    \"message\": "
                        "\"更新状态文件已损坏，已重置为空闲状态\",\n    \"recoverable\": true,\n    \"action\": "
                        "\"retry\"\n  }\n}"),
            std::string::npos)
      << pretty;
  EXPECT_NE(pretty.find("\"assetSize\": 0,"), std::string::npos);

  auto back = parse_update_state(pretty);
  ASSERT_TRUE(back) << back.error().to_string();
  EXPECT_EQ(*back, s);

  // The interface form: the file form without line breaks, indentation and the blank after colons.
  std::string expected;
  bool in_string = false;
  for (std::size_t i = 0; i < pretty.size(); ++i) {
    char c = pretty[i];
    // Blanks inside strings, as in "a b", must stay, so the loop tracks whether it is in one. A
    // quote after a backslash is taken as escaped. This fits the values above; a string ending in
    // a backslash would be written with "\\" before its closing quote and be misread, so keep such
    // a value out of s.
    if (c == '"' && (i == 0 || pretty[i - 1] != '\\')) in_string = !in_string;
    if (!in_string && (c == '\n' || c == ' ')) continue;
    expected.push_back(c);
  }
  EXPECT_EQ(interface_form(s), expected);
}

TEST(UpdateStateRecord, ArrayFormReadsLikeTheObject) {
  // The position decides the field: the 4th element is the channel, the 8th the size, the 10th the
  // source, the 14th the install mode and the 17th the install kind.
  std::string eighteen = R"(["downloaded","1.0.0","1.2.0","beta",null,null,null,5,null,"github",)"
                         R"("2025-03-01T08:15:30Z",null,null,"apply",null,null,"unknown",null])";
  auto state = parse_update_state(eighteen);
  ASSERT_TRUE(state) << state.error().to_string();
  EXPECT_EQ(state->status, UpdateStatus::downloaded);
  EXPECT_EQ(state->asset_size, 5u);
  EXPECT_EQ(state->source, UpdateSource::github);
  EXPECT_EQ(state->install_mode, InstallMode::apply);
  EXPECT_EQ(state->install_kind, InstallKind::unknown);
  // Writing, reading and writing again must give the same text, so a record read from an array
  // settles into the usual form.
  EXPECT_EQ(json::to_string(*state), json::to_string(*parse_update_state(json::to_string(*state))));
}

TEST(UpdateStateRecord, StatusAsSingleMemberObjectReadsAsTheWord) {
  // An enum word may also come as the one key of an object whose value is null; a value other than
  // null or a second key is refused, as the cases of refused records show.
  auto state = parse_update_state(R"({"status":{"checking":null},"currentVersion":"1","channel":{"beta":null}})");
  ASSERT_TRUE(state) << state.error().to_string();
  EXPECT_EQ(state->status, UpdateStatus::checking);
  EXPECT_EQ(state->channel, UpdateChannel::beta);
}

TEST(UpdateStateRecord, LastErrorWithoutActionReadsEmptyAndWritesNull) {
  // Unknown members are skipped at both levels, "future" in the record and "extra" in the error,
  // and are not written back.
  auto state = parse_update_state(R"({"status":"failed","currentVersion":"1","channel":"stable","future":[1,{"x":2}],)"
                                  R"("lastError":{"code":"c","message":"m","recoverable":false,"extra":1}})");
  ASSERT_TRUE(state) << state.error().to_string();
  ASSERT_TRUE(state->last_error);
  EXPECT_EQ(state->last_error->action, std::nullopt);
  const std::string text = json::to_string(*state);
  // A missing action is allowed and comes out as null, whereas a missing recoverable flag makes
  // the record invalid.
  EXPECT_NE(text.find(R"("lastError":{"code":"c","message":"m","recoverable":false,"action":null})"),
            std::string::npos);
  EXPECT_EQ(text.find("future"), std::string::npos);
}

TEST(UpdateStateRecord, TimestampsWithOffsetsAreReadAsUtc) {
  struct Case {
    const char* written;
    const char* back;
  };
  // The offset is subtracted: 08:15:30 at +08:00 is 00:15:30 UTC. A blank or a small t may
  // separate date and time, a blank may stand before the offset, and "utc" or "z" may be in small
  // letters. Fractions are rewritten to the usual lengths, .5 to .500 and .123000 to .123.
  const Case cases[] = {
      {"2025-03-01 08:15:30+08:00", "2025-03-01T00:15:30Z"},
      {"2025-03-01t08:15:30.5 +08:00", "2025-03-01T00:15:30.500Z"},
      {"2025-03-01T08:15:30utc", "2025-03-01T08:15:30Z"},
      {"2025-03-01T08:15:30.123000z", "2025-03-01T08:15:30.123Z"},
  };
  for (const Case& c : cases) {
    auto state = parse_update_state(std::string(R"({"status":"idle","currentVersion":"1","channel":"stable",)") +
                                    R"("checkedAt":")" + c.written + "\"}");
    ASSERT_TRUE(state) << c.written << ": " << state.error().to_string();
    EXPECT_NE(json::to_string(*state).find(std::string("\"checkedAt\":\"") + c.back + "\""), std::string::npos)
        << c.written;
  }
}

TEST(UpdateStateRecord, RefusedRecordsNameTheFault) {
  struct Case {
    const char* text;
    const char* message_start;
  };
  const std::string base = R"("currentVersion":"1","channel":"stable")";
  // With several fields missing, the first in record order is named, so a record without status
  // and channel reports status. A word of another enum is as unknown as a misspelt one. An enum of
  // two words lists them with "or", a longer one with "expected one of". For the size, -1 is a
  // wrong value of the right type, while 1.5 and "12" are wrong types.
  const Case cases[] = {
      {R"({"status":"idle","currentVersion":"1"})", "missing field `channel`"},
      {R"({"currentVersion":"1"})", "missing field `status`"},
      {R"({"status":"Idle","currentVersion":"1","channel":"stable"})",
       "unknown variant `Idle`, expected one of `idle`, `checking`, `available`, `downloading`, `downloaded`, "
       "`installing`, `installScheduled`, `failed`"},
      {R"({"status":"stable","currentVersion":"1","channel":"stable"})", "unknown variant `stable`, expected one of"},
      {R"({"status":"idle","currentVersion":"1","channel":"nightly"})",
       "unknown variant `nightly`, expected `stable` or `beta`"},
      {R"({"status":{"checking":1},"currentVersion":"1","channel":"stable"})", "invalid type: integer `1`"},
      {R"({"status":{"checking":null,"idle":null},"currentVersion":"1","channel":"stable"})",
       "invalid value: map, expected map with a single key"},
      {R"({"status":5,"currentVersion":"1","channel":"stable"})", "invalid type: integer `5`, expected string or map"},
      {R"({"status":"idle","status":"idle","currentVersion":"1","channel":"stable"})", "duplicate field `status`"},
      {R"({"status":"idle","currentVersion":"1","channel":"stable","assetSize":-1})", "invalid value: integer `-1`"},
      {R"({"status":"idle","currentVersion":"1","channel":"stable","assetSize":1.5})", "invalid type: floating point"},
      {R"({"status":"idle","currentVersion":"1","channel":"stable","assetSize":"12"})", "invalid type: string \"12\""},
      {R"({"status":"idle","currentVersion":"1","channel":"stable","installKind":"windows-nsis"})",
       "unknown variant `windows-nsis`, expected one of `windowsNsis`"},
      {R"({"status":"idle","currentVersion":"1","channel":"stable","checkedAt":"yesterday"})", ""},
      {R"({"status":"idle","currentVersion":"1","channel":"stable","lastError":{"code":"c","message":"m"}})",
       "missing field `recoverable`"},
      {R"(["idle","1","stable"])", ""},
      {R"(["idle","1",null,"stable",null,null,null,null,null,null,null,null,null,null,null,null,null])",
       "invalid length 17, expected struct UpdateStateDto with 18 elements"},
      {R"("idle")", "invalid type: string \"idle\", expected struct UpdateStateDto"},
      {"", ""},
      {"not json", ""},
  };
  for (const Case& c : cases) {
    auto state = parse_update_state(c.text);
    ASSERT_FALSE(state) << c.text;
    // Compares just the start, so whatever the parser adds after it may change freely.
    EXPECT_TRUE(state.error().message.starts_with(c.message_start)) << c.text << ": " << state.error().message;
  }
}

// The fields not set here show their defaults: the flags are false and the optional texts null,
// and both are still written.
TEST(UpdateCheckResultRecord, WritesNineKeysInOrder) {
  UpdateCheckResult r;
  r.status = UpdateCheckStatus::available;
  r.current_version = "1.0.0";
  r.latest_version = "1.1.0";
  r.can_download_from_github = true;
  r.recommended_source = UpdateSource::github;
  EXPECT_EQ(json::to_string(r),
            R"({"status":"available","currentVersion":"1.0.0","latestVersion":"1.1.0","releaseNotes":null,)"
            R"("mandatory":false,"canDownloadFromMirrorChyan":false,"canDownloadFromGithub":true,)"
            R"("recommendedSource":"github","assetUrl":null})");
}

TEST(UpdaterEnums, EveryWordReadsBackToItsValue) {
  // The tag carries the enum type and its value is not used. The loop runs over the word table
  // itself, so a new word is tested without a change here, while a new enum needs its own call
  // below. A failed ASSERT leaves just the lambda, so the other enums are still tested.
  auto round_trip = [](auto words, auto tag) {
    using E = decltype(tag);
    for (std::size_t i = 0; i < words.size(); ++i) {
      auto e = read_enum<E>(json::Value(words[i]));
      ASSERT_TRUE(e) << words[i];
      // The way back catches a table whose words and values are out of step, such as two words
      // read as the same value.
      EXPECT_EQ(to_word(*e), words[i]);
    }
  };
  round_trip(EnumWords<UpdateStatus>::words, UpdateStatus{});
  round_trip(EnumWords<UpdateChannel>::words, UpdateChannel{});
  round_trip(EnumWords<CheckSourcePreference>::words, CheckSourcePreference{});
  round_trip(EnumWords<DownloadSourcePreference>::words, DownloadSourcePreference{});
  round_trip(EnumWords<UpdateSource>::words, UpdateSource{});
  round_trip(EnumWords<InstallMode>::words, InstallMode{});
  round_trip(EnumWords<InstallKind>::words, InstallKind{});
  round_trip(EnumWords<UpdateCheckStatus>::words, UpdateCheckStatus{});
  round_trip(EnumWords<InstallPrepareReportStatus>::words, InstallPrepareReportStatus{});
  // An object without members is refused with the same message as one with two: exactly one key is
  // required.
  EXPECT_EQ(read_enum<InstallPrepareReportStatus>(json::Value(json::Object{})).error().message,
            "invalid value: map, expected map with a single key");
}

}  // namespace
}  // namespace zv::updater
