// Argument decoding and result encoding of the command table: each case is one
// call and the exact answer the page receives.
#include "app/command_table.h"

#include <gtest/gtest.h>

#include "app/bridge_handler.h"
#include "app/dispatch.h"

namespace zv::app {
namespace {

struct Point {
  double x = 0;
  double y = 0;
};
// Both fields are marked as required, so an object without y fails with "missing field `y`". An
// array is read in the order of the fields: [1,2] gives x = 1 and y = 2. The specification is
// static and is built on the first call only.
json::Result<Point> read_point(const json::Value& v) {
  static const json::RecordSpec<Point> spec{
      "Point",
      {json::field_of("x", &Point::x, true, &json::read_f64), json::field_of("y", &Point::y, true, &json::read_f64)},
      2};
  return json::read_record(v, spec);
}

// No test hands an object of this type to an app, so the row that asks for it has to fail before
// its function runs.
struct Marker {};

// Has a row for each kind of parameter and result under test. Where a row takes page arguments and
// succeeds, its function returns them or something computed from them, so the answer shows what
// was decoded.
std::shared_ptr<const CommandTable> test_table() {
  auto t = std::make_shared<CommandTable>();
  t->add_sync("get", params(text{"id"}), [](const std::string& id) -> Result<std::string> { return "got " + id; });
  // A missing key and an explicit null both arrive as an empty optional and answer "(none)". A
  // value of the wrong type is still an error.
  t->add_sync("opt", params(opt_text{"category"}),
              [](const std::optional<std::string>& c) -> std::string { return c ? *c : "(none)"; });
  // Parameters are decoded in the order listed here and the first failure ends the call. With
  // {"pinned":1} both arguments are wrong, yet only the missing id is reported.
  t->add_sync("pin", params(text{"id"}, flag{"pinned"}), [](const std::string&, bool p) { return p; });
  t->add_sync("drag", params(number{"dx"}), [](double dx) { return dx; });
  t->add_sync("order", params(text_list{"ids"}), [](const std::vector<std::string>& ids) { return ids; });
  t->add_sync("point", params(record<Point>{"at", &read_point}), [](const Point& p) { return p.x + p.y; });
  t->add_sync("list", params(), []() -> Result<std::vector<std::string>> { return std::vector<std::string>{"a"}; });
  t->add_sync("fail", params(), []() -> core::Status {
    return std::unexpected(app_error_with_detail(core::new_app_error("noteNotFound", "找不到该笔记"), "noteId", "n1"));
  });
  t->add_sync("plain_fail", params(),
              []() -> core::Status { return std::unexpected(core::new_app_error("io", "disk full")); });
  t->add_sync("nothing", params(), [] {});
  // JSON has no way to write NaN, so the answer is null.
  t->add_sync("nan", params(), [] { return std::nan(""); });
  t->add_sync("bytes", params(), [] { return RawBytes{"\x89PNG", "image/png"}; });
  t->add_sync("who", params(calling_window{}), [](const std::string& label) { return label; });
  t->add_sync("state", params(managed<Marker>{"state"}), [](const std::shared_ptr<Marker>&) { return true; });
  return t;
}

struct Case {
  const char* name;
  const char* command;
  const char* payload;  // JSON text; RAW: raw bytes
  bool ok;
  std::string body;
};
// GoogleTest finds this function through the namespace of Case, so it has to stay beside that
// type. Failures then show the case's name and not the bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Runs one call without a transport. No window label and no app are set, which is what the cases
// for "who" and "state" rely on.
Answer call(const Case& c) {
  Invocation inv;
  inv.command = c.command;
  if (std::string_view(c.payload) == "RAW") {
    inv.payload = std::string("\x01\x02");
  } else {
    auto v = json::parse(c.payload);
    EXPECT_TRUE(v) << c.payload;
    // A payload that does not parse has already failed the check above. The null value keeps the
    // function from dereferencing an empty result.
    inv.payload = v ? *v : json::Value();
  }
  Answer out;
  // The answer is stored through a reference to a local, so it has to arrive before this function
  // returns. That holds because test_table() has synchronous rows only. An asynchronous row would
  // need a wait here.
  bool known = app_invoke_handler(test_table(), std::move(inv), [&](Answer a) { out = std::move(a); });
  // True means that the command was found, even when its answer is an error.
  EXPECT_TRUE(known);
  return out;
}

class DecodeTest : public ::testing::TestWithParam<Case> {};

TEST_P(DecodeTest, AnswersExactly) {
  const Case& c = GetParam();
  Answer a = call(c);
  EXPECT_EQ(a.ok, c.ok);
  EXPECT_EQ(a.body, c.body);
}

// The delimiter j is needed because some texts, such as "(none)", contain a parenthesis followed
// by a quotation mark. No value is converted between types: the text "3" is refused where a number
// is wanted, while the integer 3 is accepted and comes back as 3.0. A payload that is an array has
// no keys, so it reports the key as missing, but raw bytes get a message of their own. A command
// without parameters never looks at its payload. The last argument makes the test names, which
// GoogleTest requires to be unique.
INSTANTIATE_TEST_SUITE_P(
    Calls, DecodeTest,
    ::testing::Values(
        Case{"Text", "get", R"j({"id":"n1"})j", true, R"j("got n1")j"},
        Case{"ExtraMembersIgnored", "get", R"j({"id":"n1","other":5})j", true, R"j("got n1")j"},
        Case{"MissingKey", "get", R"j({})j", false,
             R"j("invalid args `id` for command `get`: command get missing required key id")j"},
        Case{"KeyIsCaseSensitive", "get", R"j({"ID":"n1"})j", false,
             R"j("invalid args `id` for command `get`: command get missing required key id")j"},
        Case{"NumberForText", "get", R"j({"id":5})j", false,
             R"j("invalid args `id` for command `get`: invalid type: integer `5`, expected a string")j"},
        Case{"NullForText", "get", R"j({"id":null})j", false,
             R"j("invalid args `id` for command `get`: invalid type: null, expected a string")j"},
        Case{"ArrayPayload", "get", R"j(["n1"])j", false,
             R"j("invalid args `id` for command `get`: command get missing required key id")j"},
        Case{"RawPayload", "get", "RAW", false,
             R"j("invalid args `id` for command `get`: expected a JSON value, found raw bytes")j"},
        Case{"OptionalMissing", "opt", R"j({})j", true, R"j("(none)")j"},
        Case{"OptionalNull", "opt", R"j({"category":null})j", true, R"j("(none)")j"},
        Case{"OptionalGiven", "opt", R"j({"category":"工作"})j", true, R"j("工作")j"},
        Case{"OptionalWrongType", "opt", R"j({"category":true})j", false,
             R"j("invalid args `category` for command `opt`: invalid type: boolean `true`, expected a string")j"},
        Case{"OptionalRaw", "opt", "RAW", false,
             R"j("invalid args `category` for command `opt`: expected a JSON value, found raw bytes")j"},
        Case{"FlagStopsAtFirstFailure", "pin", R"j({"pinned":1})j", false,
             R"j("invalid args `id` for command `pin`: command pin missing required key id")j"},
        Case{"NumberForFlag", "pin", R"j({"id":"a","pinned":1})j", false,
             R"j("invalid args `pinned` for command `pin`: invalid type: integer `1`, expected a boolean")j"},
        Case{"StringForFlag", "pin", R"j({"id":"a","pinned":"true"})j", false,
             R"j("invalid args `pinned` for command `pin`: invalid type: string \"true\", expected a boolean")j"},
        Case{"IntegerForNumber", "drag", R"j({"dx":3})j", true, "3.0"},
        Case{"DigitsForNumber", "drag", R"j({"dx":"3"})j", false,
             R"j("invalid args `dx` for command `drag`: invalid type: string \"3\", expected f64")j"},
        Case{"TextList", "order", R"j({"ids":["b","a"]})j", true, R"j(["b","a"])j"},
        Case{"TextListWithNumber", "order", R"j({"ids":["b",1]})j", false,
             R"j("invalid args `ids` for command `order`: invalid type: integer `1`, expected a string")j"},
        Case{"TextListNotArray", "order", R"j({"ids":"b"})j", false,
             R"j("invalid args `ids` for command `order`: invalid type: string \"b\", expected a sequence")j"},
        Case{"RecordObject", "point", R"j({"at":{"x":1,"y":2.5}})j", true, "3.5"},
        Case{"RecordArray", "point", R"j({"at":[1,2]})j", true, "3.0"},
        Case{"RecordRefused", "point", R"j({"at":{"x":1}})j", false,
             R"j("invalid args `at` for command `point`: missing field `y`")j"},
        Case{"NoKeysAnyPayload", "list", R"j("just a string")j", true, R"j(["a"])j"},
        Case{"NoKeysRawPayload", "list", "RAW", true, R"j(["a"])j"},
        Case{"AppErrorWithDetails", "fail", "{}", false,
             R"j({"code":"noteNotFound","details":{"noteId":"n1"},"message":"找不到该笔记"})j"},
        Case{"AppErrorWithoutDetails", "plain_fail", "{}", false, R"j({"code":"io","message":"disk full"})j"},
        Case{"NothingIsNull", "nothing", "{}", true, "null"}, Case{"NanIsNull", "nan", "{}", true, "null"},
        Case{"NotAWindow", "who", "{}", false, R"j("command who must be called from a window")j"},
        Case{"StateNotManaged", "state", "{}", false,
             R"j("state not managed for parameter `state` of command `state`")j"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Encode, RawBytesGoAsTheyAre) {
  Answer a = call(Case{"", "bytes", "{}", true, ""});
  EXPECT_TRUE(a.ok);
  // The flag tells the receiver that the body is not JSON and that the content type comes from the
  // function's result.
  EXPECT_TRUE(a.raw);
  EXPECT_EQ(a.body, "\x89PNG");
  EXPECT_EQ(a.content_type, "image/png");
}

// A long answer (the note list's) reaches the response without being copied.
TEST(Encode, AnAnswersTextIsHandedOnNotCopied) {
  // One mebibyte is too long to be stored inside the string object, so a move keeps the buffer's
  // address and a copy would change it.
  std::string text(1 << 20, 'x');
  const char* bytes = text.data();
  Answer a = encode_result(Result<JsonText>(JsonText{std::move(text)}));
  // The address is checked after each of the two steps, so a failure shows which of them copied
  // the text.
  EXPECT_EQ(a.body.data(), bytes);
  platform::WebResponse r = response_of(std::move(a));
  EXPECT_EQ(r.body.data(), bytes);
  EXPECT_EQ(r.body.size(), std::size_t{1} << 20);
}

TEST(Dispatch, NamesMatchExactly) {
  auto table = test_table();
  // Differences in case, a space at either end, a shortened name and the empty name must all miss.
  for (const char* name : {"Get", "get ", " get", "ge", "exit_app", ""}) {
    Invocation inv;
    inv.command = name;
    bool answered = false;
    // When the name is unknown the function returns false and leaves the callback uncalled, so
    // producing the "not found" answer falls to the caller.
    EXPECT_FALSE(app_invoke_handler(table, std::move(inv), [&](Answer) { answered = true; })) << name;
    EXPECT_FALSE(answered);
  }
  EXPECT_EQ(unknown_command_text("exit_app"), "command exit_app not found");
}

TEST(Dispatch, TheCallingWindowComesFromTheInvocation) {
  Invocation inv;
  // The label is not a page argument: no payload is set here, and the row still receives the
  // window's name.
  inv.command = "who";
  inv.window_label = "tile-n1";
  Answer out;
  app_invoke_handler(test_table(), std::move(inv), [&](Answer a) { out = a; });
  EXPECT_EQ(out.body, R"j("tile-n1")j");
}

}  // namespace
}  // namespace zv::app
