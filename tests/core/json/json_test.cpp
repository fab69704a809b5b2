/*
 * Checks the JSON reader and writer in both directions. Text is parsed into a Value, and a
 * RecordSpec then turns that Value into a typed record; write_json and to_string go the other way.
 * Sample and its spec serve the record tests, while the later tests work on plain values. Many
 * expectations are exact texts, including error positions, so a change in wording, member order or
 * number format shows up here.
 */
#include "core/json/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zv::json {
namespace {

// A small record with the field kinds the record files use.
struct Sample {
  std::string name;
  std::uint32_t size = 14;
  bool on = false;
  std::optional<std::string> parent;
  double ratio = 1.5;
  std::vector<std::string> tags;
};

// The order of this list is part of the format. The array form matches elements to fields by
// position, and of several missing required fields the first one listed is reported. The flag
// after the member pointer says whether the field is required: name and size are, so ["a",1] reads
// while ["a"] is refused.
const RecordSpec<Sample>& sample_spec() {
  static const RecordSpec<Sample> spec{
      "Sample",
      {
          field_of<Sample, std::string>("name", &Sample::name, true, read_string),
          field_of<Sample, std::uint32_t>("size", &Sample::size, true, read_u32),
          field_of<Sample, bool>("on", &Sample::on, false, read_bool),
          optional_field_of<Sample, std::string>("parent", &Sample::parent, read_string),
          field_of<Sample, double>("ratio", &Sample::ratio, false, read_f64),
          field_of<Sample, std::vector<std::string>>("tags", &Sample::tags, false, read_string_list),
      },
      2,
  };
  return spec;
}

// Members come out in the order of these calls, not sorted as in a Value object. An empty parent
// is written as null rather than left out, which the optional field reads back as empty.
void write_json(Writer& w, const Sample& s) {
  w.begin_object();
  w.field("name", s.name).field("size", s.size).field("on", s.on).field("parent", s.parent);
  w.field("ratio", s.ratio).field("tags", s.tags);
  w.end_object();
}

// Errors of both stages leave through the same result: a syntax error from parse ends the read
// before the spec is consulted, so a text that is cut short is never reported as lacking a field.
Result<Sample> read_sample(std::string_view text) {
  auto v = parse(text);
  if (!v) return std::unexpected(v.error());
  return read_record(*v, sample_spec());
}

struct ReadCase {
  const char* label;
  const char* text;
  const char* error;  // nullptr: reads
};

// GoogleTest finds this overload by argument-dependent lookup and prints the label for a case;
// without it the case would be shown as raw bytes.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.label; }

class RecordReadTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(RecordReadTest, ReadsOrRefusesWithTheReadersText) {
  const ReadCase& c = GetParam();
  auto r = read_sample(c.text);
  if (c.error == nullptr) {
    // The streamed message is evaluated only when the check fails, so error() is not called on a
    // result that holds a value.
    EXPECT_TRUE(r.has_value()) << r.error().to_string();
  } else {
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().to_string(), c.error);
  }
}

// Columns count from 1 and name the last character consumed. In {"name":"a","size":14.0} the
// number ends at column 23, which is where the type error points. A duplicate is reported at the
// end of its second key, column 27, before its value is read. When the last character consumed is
// a line break, the position is column 0 of the next line, as in the escape broken by one.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecordReadTest,
    ::testing::Values(
        ReadCase{"minimal", R"({"name":"a","size":1})", nullptr},
        ReadCase{"unknown keys skipped, twice", R"({"name":"a","x":[1,{"y":null}],"x":2,"size":1})", nullptr},
        ReadCase{"duplicate field", R"({"name":"a","size":1,"name":"b"})",
                 "duplicate field `name` at line 1 column 27"},
        ReadCase{"float for an integer", R"({"name":"a","size":14.0})",
                 "invalid type: floating point `14.0`, expected u32 at line 1 column 23"},
        ReadCase{"negative integer", R"({"name":"a","size":-1})",
                 "invalid value: integer `-1`, expected u32 at line 1 column 21"},
        ReadCase{"integer out of range", R"({"name":"a","size":4294967296})",
                 "invalid value: integer `4294967296`, expected u32 at line 1 column 29"},
        ReadCase{"null on a required text", R"({"name":null,"size":1})",
                 "invalid type: null, expected a string at line 1 column 12"},
        ReadCase{"null on a defaulted bool", R"({"name":"a","size":1,"on":null})",
                 "invalid type: null, expected a boolean at line 1 column 30"},
        ReadCase{"string for a bool", R"({"name":"a","size":1,"on":"true"})",
                 "invalid type: string \"true\", expected a boolean at line 1 column 32"},
        ReadCase{"null on an optional", R"({"name":"a","size":1,"parent":null})", nullptr},
        ReadCase{"missing required, in declaration order", R"({"on":true})",
                 "missing field `name` at line 1 column 11"},
        ReadCase{"array form, shortest", R"(["a",1])", nullptr},
        ReadCase{"array form, full", R"(["a",1,true,null,2.5,["t"]])", nullptr},
        ReadCase{"array too short", R"(["a"])",
                 "invalid length 1, expected struct Sample with 6 elements at line 1 column 5"},
        ReadCase{"array too long", R"(["a",1,true,null,2.5,[],7])",
                 "invalid length 7, expected fewer elements in array at line 1 column 26"},
        ReadCase{"neither object nor array", R"("a")",
                 "invalid type: string \"a\", expected struct Sample at line 1 column 3"},
        ReadCase{"trailing text", "{\"name\":\"a\",\"size\":1} x", "trailing characters at line 1 column 23"},
        ReadCase{"second value", "{\"name\":\"a\",\"size\":1}\n{}", "trailing characters at line 2 column 1"},
        ReadCase{"surrounding white space", " \n {\"name\":\"a\",\"size\":1} \n", nullptr},
        ReadCase{"truncated object", "{\n  \"name\": \"a\",\n  \"size\": 1",
                 "EOF while parsing an object at line 3 column 11"},
        ReadCase{"truncated string", "{\"name\": \"ab", "EOF while parsing a string at line 1 column 12"},
        ReadCase{"escape cut", "{\"name\": \"a\\", "EOF while parsing a string at line 1 column 12"},
        ReadCase{"unknown escape", R"({"name": "a\q"})", "invalid escape at line 1 column 13"},
        ReadCase{"escape with a digit that is not hexadecimal", R"({"name": "\u12x4"})",
                 "invalid escape at line 1 column 15"},
        ReadCase{"escape broken by a line break", "{\"name\":\n\"\\u\n\"}", "invalid escape at line 3 column 0"},
        ReadCase{"trailing surrogate alone", R"({"name": "\uDC00"})",
                 "lone leading surrogate in hex escape at line 1 column 16"},
        ReadCase{"leading surrogate without a second escape", R"({"name": "\uD800x"})",
                 "unexpected end of hex escape at line 1 column 16"},
        ReadCase{"leading surrogate before one that is not trailing", R"({"name": "\uD800\u0041"})",
                 "lone leading surrogate in hex escape at line 1 column 22"},
        ReadCase{"surrogate pair cut", "{\"name\": \"\\uD800\\uDC0", "EOF while parsing a string at line 1 column 21"},
        ReadCase{"trailing comma", R"({"name":"a","size":1,})", "trailing comma at line 1 column 22"},
        ReadCase{"list element not a string", R"({"name":"a","size":1,"tags":["x",2]})",
                 "invalid type: integer `2`, expected a string at line 1 column 34"}),
    [](const auto& info) {
      // GoogleTest accepts only letters, digits and underscores in these names and needs them
      // unique, so labels must still differ after the replacement: "array form, full" becomes
      // array_form__full. The cast is needed because isalnum is undefined for negative char
      // values.
      std::string n;
      for (char ch : std::string(info.param.label))
        n.push_back(std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_');
      return n;
    });

TEST(RecordRead, DefaultsFillWhatIsAbsentAndArraysFollowFieldOrder) {
  // Three elements fill name, size and on; the fields after them keep the initial values of the
  // struct, such as 1.5 for ratio.
  auto r = read_sample(R"(["n",7,true])");
  ASSERT_TRUE(r) << r.error().to_string();
  EXPECT_EQ(r->name, "n");
  EXPECT_EQ(r->size, 7u);
  EXPECT_TRUE(r->on);
  EXPECT_FALSE(r->parent);
  EXPECT_EQ(r->ratio, 1.5);
  auto o = read_sample(R"({"size":3,"name":"m","parent":"p","ratio":2})");
  ASSERT_TRUE(o);
  EXPECT_EQ(o->parent, std::optional<std::string>("p"));
  EXPECT_EQ(o->ratio, 2.0);  // a whole number reads as f64
}

TEST(RecordRead, FromADocumentHasNoPositions) {
  Value doc = Value::object();
  // The document was built in memory, so the message has no line and column. Field size is missing
  // as well, but the wrong type of name is what gets reported.
  doc.set("name", 5);
  auto r = read_record(doc, sample_spec());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "invalid type: integer `5`, expected a string");
}

TEST(JsonWrite, PrettyAndCompactGoldenTexts) {
  Sample s{"名\"\\\n\t\x01", 14, true, std::nullopt, 50.0, {}};
  EXPECT_EQ(
      to_string(s, Style::compact),
      "{\"name\":\"名\\\"\\\\\\n\\t\\u0001\",\"size\":14,\"on\":true,\"parent\":null,\"ratio\":50.0,\"tags\":[]}");
  EXPECT_EQ(to_string(s, Style::pretty),
            "{\n"
            "  \"name\": \"名\\\"\\\\\\n\\t\\u0001\",\n"
            "  \"size\": 14,\n"
            "  \"on\": true,\n"
            "  \"parent\": null,\n"
            "  \"ratio\": 50.0,\n"
            "  \"tags\": []\n"
            "}");
  // Members are set as b, then a, and come out sorted. Empty arrays and objects stay on one line
  // even in pretty style.
  Value nested = Value::object();
  nested.set("b", Value(Array{Value(1), Value::object()}));
  nested.set("a", Value(Array{}));
  EXPECT_EQ(to_string(nested, Style::pretty), "{\n  \"a\": [],\n  \"b\": [\n    1,\n    {}\n  ]\n}");
}

TEST(JsonWrite, EscapesOnlyWhatJsonRequires) {
  std::string all;
  // The loop starts at 0, so the text also holds a NUL byte, which must be escaped and not end the
  // string. Slash, é and 0x7f follow because they must pass through unescaped.
  for (int c = 0; c < 0x20; ++c) all.push_back(static_cast<char>(c));
  all += "/é\x7f";
  EXPECT_EQ(to_string(Value(all)),
            "\"\\u0000\\u0001\\u0002\\u0003\\u0004\\u0005\\u0006\\u0007\\b\\t\\n\\u000b\\f\\r\\u000e\\u000f"
            "\\u0010\\u0011\\u0012\\u0013\\u0014\\u0015\\u0016\\u0017\\u0018\\u0019\\u001a\\u001b\\u001c\\u001d"
            "\\u001e\\u001f/é\x7f\"");
}

TEST(JsonWrite, EscapesAndReadsBackSpecialsAtEveryOffset) {
  // The writer and the reader scan strings several bytes at a time: a special
  // byte must be found wherever it falls.
  struct {
    std::string raw;
    std::string escaped;
  } specials[] = {{"\"", "\\\""},      {"\\", "\\\\"}, {"\n", "\\n"},    {"\x01", "\\u0001"},
                  {"\x1f", "\\u001f"}, {"é", "é"},     {"\x7f", "\x7f"}, {" ", " "}};
  for (const auto& sp : specials) {
    for (std::size_t at = 0; at < 20; ++at) {
      // Each text has 19 filler bytes around the special one: at = 3 gives three a's, the special
      // and sixteen b's. Different letters on each side reveal a run copied from the wrong place.
      std::string raw = std::string(at, 'a') + sp.raw + std::string(19 - at, 'b');
      std::string want = "\"" + std::string(at, 'a') + sp.escaped + std::string(19 - at, 'b') + "\"";
      ASSERT_EQ(to_string(Value(raw)), want) << at;
      auto back = parse(want);
      ASSERT_TRUE(back) << back.error().to_string();
      ASSERT_EQ(back->as_string(), raw) << at;
    }
  }
}

// Plain notation still holds at 1e15 and 0.0001, while 1e16 and 1.5e-7 use an exponent. Whole
// numbers keep a trailing .0, so that they read back as floating point and not as integers.
TEST(JsonWrite, FloatsInShortestRoundTripForm) {
  struct {
    double v;
    const char* text;
  } cases[] = {
      {50.0, "50.0"},
      {1.9, "1.9"},
      {0.25, "0.25"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1e16, "1e16"},
      {1e15, "1000000000000000.0"},
      {1.5e-7, "1.5e-7"},
      {0.0001, "0.0001"},
      {123456.789, "123456.789"},
      {0.1 + 0.2, "0.30000000000000004"},
      {-2.5, "-2.5"},
      {1.7976931348623157e308, "1.7976931348623157e308"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_double(c.v), c.text);
    auto back = parse(c.text);
    ASSERT_TRUE(back) << c.text;
    EXPECT_EQ(back->as_double(), c.v) << c.text;
  }
  // JSON has no form for NaN or infinity, so both become null and do not survive a round trip as
  // numbers.
  EXPECT_EQ(to_string(Value(std::nan(""))), "null");
  EXPECT_EQ(to_string(Value(std::numeric_limits<double>::infinity())), "null");
}

TEST(JsonDocument, MembersSortedAndLastDuplicateWins) {
  // The second b replaces the first, giving 3. This differs from reading a record, where repeating
  // a known field is an error.
  auto v = parse_document(R"({"b":1,"a":{"z":1,"y":2},"b":3})");
  ASSERT_TRUE(v);
  EXPECT_EQ(to_string(*v), R"({"a":{"y":2,"z":1},"b":3})");
  Value d = Value::object();
  d.set("message", "m").set("code", "c").set("Code", "C");
  EXPECT_EQ(to_string(d), R"({"Code":"C","code":"c","message":"m"})");
}

TEST(JsonParse, StringsDecodeEscapesAndRefuseBadInput) {
  auto v = parse(R"("\u00e9\ud83d\ude00\/")");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->as_string(), "é😀/");
  auto short_escapes = parse(R"("\"\\\/\b\f\n\r\t")");
  ASSERT_TRUE(short_escapes);
  EXPECT_EQ(short_escapes->as_string(), "\"\\/\b\f\n\r\t");
  // The strings fail on a lone surrogate, an unknown escape, a raw line break and a byte that is
  // not UTF-8; the rest break the grammar of numbers, arrays, literals or objects, or are empty.
  for (const char* bad :
       {"\"\\ud83d\"", "\"\\x\"", "\"a\nb\"", "\"\xff\"", "01", "-", "1.", "[1,]", "nul", "", "{1:2}"}) {
    EXPECT_FALSE(parse(bad)) << bad;
  }
  // This is 2^64, one more than an unsigned 64-bit integer holds, so it falls back to a double
  // instead of failing.
  auto big = parse("18446744073709551616");
  ASSERT_TRUE(big);
  EXPECT_TRUE(big->is_double());
  // The magnitude 2^63 does not fit a signed 64-bit integer, so negating it after a signed read
  // would overflow.
  auto neg = parse("-9223372036854775808");
  ASSERT_TRUE(neg);
  EXPECT_EQ(neg->as_i64(), std::numeric_limits<std::int64_t>::min());
}

// A number too large for a double is refused; one too small for it reads as
// the nearest value a double holds, down to a zero of the number's sign.
TEST(JsonParse, NumbersBeyondTheDoubleRange) {
  // 1.8e308 lies just above the largest double, about 1.7977e308. The nested cases show that the
  // refusal also holds inside arrays and objects.
  for (const char* over : {"1e999", "-1e400", "1.8e308", "[0,1e309]", R"({"size":-2e308})"}) {
    auto v = parse(over);
    ASSERT_FALSE(v) << over << " read as " << to_string(*v);
    EXPECT_NE(v.error().to_string().find("number out of range"), std::string::npos) << v.error().to_string();
  }
  struct Case {
    const char* text;
    double value;
  } cases[] = {
      {"1e-400", 0.0},
      {"-1e-400", -0.0},
      {"4.9e-324", std::numeric_limits<double>::denorm_min()},
      {"2.5e-320", 2.5e-320},
      {"1.7976931348623157e308", std::numeric_limits<double>::max()},
      {"0e999999", 0.0},
  };
  for (const Case& c : cases) {
    auto v = parse(c.text);
    ASSERT_TRUE(v) << c.text << ": " << v.error().to_string();
    EXPECT_EQ(v->as_double(), c.value) << c.text;
    // -0.0 == 0.0 holds, so the comparison above cannot see a lost sign; signbit can.
    EXPECT_EQ(std::signbit(v->as_double()), std::signbit(c.value)) << c.text;
  }
}

}  // namespace
}  // namespace zv::json
