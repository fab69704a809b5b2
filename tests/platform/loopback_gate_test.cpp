// Who may talk to the loopback server: host, secret cookie, Origin, the
// window token and the calling page, for each kind of request.
#include "platform/headless/loopback_gate.h"

#include <gtest/gtest.h>

namespace zv::platform::headless {
namespace {

// Checks what LoopbackGate decides from a path, a header map and a window token, with no server
// involved. Each GateCase describes a request by which of its parts are absent, right or wrong;
// the parameterized test builds the real headers from that, since the secret and the token exist
// only once a gate is made. A status of 0 means the request is let through, and the label then
// names the window it came from, if a token was needed. The plain tests below cover the life of a
// window's token and the form of the secret cookie.
struct GateCase {
  const char* name;
  std::string path;
  bool host_ok;
  enum { none, good, wrong } secret, origin, token, page;
  int status;
  const char* label;
};
// GoogleTest finds this by the argument's namespace, so it has to stay beside GateCase; failures
// then print the case name instead of raw bytes.
void PrintTo(const GateCase& c, std::ostream* os) { *os << c.name; }

class GateTest : public ::testing::TestWithParam<GateCase> {};

TEST_P(GateTest, Decides) {
  const GateCase& c = GetParam();
  LoopbackGate gate;
  gate.set_address("127.0.0.1", 4321);
  std::string token = gate.add_window("tile-n1");
  std::string path = c.path;
  // ENTRY stands for a path that holds the token itself, which no table row can know in advance.
  // Any case whose token is not good gets a made-up one that names no window.
  if (path == "ENTRY") path = "/__zv/window/" + (c.token == GateCase::good ? token : std::string(64, 'a'));
  std::map<std::string, std::string> h;
  h["host"] = c.host_ok ? "127.0.0.1:4321" : "evil.example:4321";
  // The secret comes second in the header, so the gate has to find it among other cookies.
  if (c.secret == GateCase::good) h["cookie"] = "theme=1; zv_secret=" + gate.secret();
  if (c.secret == GateCase::wrong) h["cookie"] = "zv_secret=" + std::string(64, '0');
  if (c.origin == GateCase::good) h["origin"] = "http://127.0.0.1:4321";
  // Same host, another port: that alone makes it a different origin.
  if (c.origin == GateCase::wrong) h["origin"] = "http://127.0.0.1:9999";
  if (c.page == GateCase::good) h["referer"] = "http://127.0.0.1:4321/index.html?view=tile&noteId=n1";
  // A picture of the data folder opened as the window's page.
  if (c.page == GateCase::wrong) h["referer"] = "http://127.0.0.1:4321/__zv/asset/%2Fdata%2Fimages%2Fa.svg";
  // The token is handed over apart from the headers; a case without one passes an empty string.
  std::string given = c.token == GateCase::good ? token : c.token == GateCase::wrong ? std::string(64, 'b') : "";
  GateResult r = gate.check(path, h, given);
  EXPECT_EQ(r.status, c.status) << r.message;
  EXPECT_EQ(r.label, c.label);
}

using G = GateCase;
// Each refused invoke differs from the first row in one part only, so a failure points at one
// check. A missing or wrong secret gives 401, an unknown entry token 404 and the other refusals
// 403. Events pass without a page, plain files without a token, and the window entry without the
// secret. GoogleTest needs the names unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Requests, GateTest,
    ::testing::Values(
        G{"InvokeWithEverything", "/__zv/invoke/app_name", true, G::good, G::good, G::good, G::good, 0, "tile-n1"},
        G{"InvokeWithoutSecret", "/__zv/invoke/app_name", true, G::none, G::good, G::good, G::good, 401, ""},
        G{"InvokeWithWrongSecret", "/__zv/invoke/app_name", true, G::wrong, G::good, G::good, G::good, 401, ""},
        G{"InvokeWithoutOrigin", "/__zv/invoke/app_name", true, G::good, G::none, G::good, G::good, 403, ""},
        G{"InvokeFromAnotherOrigin", "/__zv/invoke/app_name", true, G::good, G::wrong, G::good, G::good, 403, ""},
        G{"InvokeWithoutWindow", "/__zv/invoke/app_name", true, G::good, G::good, G::none, G::good, 403, ""},
        G{"InvokeWithForgedWindow", "/__zv/invoke/app_name", true, G::good, G::good, G::wrong, G::good, 403, ""},
        G{"InvokeFromNoPage", "/__zv/invoke/app_name", true, G::good, G::good, G::good, G::none, 403, ""},
        G{"InvokeFromAPictureOpenedAsAPage", "/__zv/invoke/app_name", true, G::good, G::good, G::good, G::wrong, 403,
          ""},
        G{"InvokeToAnotherHost", "/__zv/invoke/app_name", false, G::good, G::good, G::good, G::good, 403, ""},
        G{"EventsWithEverything", "/__zv/events", true, G::good, G::good, G::good, G::none, 0, "tile-n1"},
        G{"EventsWithoutOrigin", "/__zv/events", true, G::good, G::none, G::good, G::none, 403, ""},
        G{"AssetWithSecretOnly", "/assets/index.js", true, G::good, G::none, G::none, G::none, 0, ""},
        G{"AssetWithoutSecret", "/index.html", true, G::none, G::none, G::none, G::none, 401, ""},
        G{"AssetFromAnotherOrigin", "/index.html", true, G::good, G::wrong, G::none, G::none, 403, ""},
        G{"WindowEntryWithToken", "ENTRY", true, G::none, G::none, G::good, G::none, 0, "tile-n1"},
        G{"WindowEntryWithUnknownToken", "ENTRY", true, G::none, G::none, G::wrong, G::none, 404, ""},
        G{"WindowEntryToAnotherHost", "ENTRY", false, G::none, G::none, G::good, G::none, 403, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Gate, ClosedWindowsTokenNoLongerNamesIt) {
  LoopbackGate gate;
  gate.set_address("127.0.0.1", 1);
  std::string first = gate.add_window("main");
  std::string second = gate.add_window("main");  // re-created: the old token dies
  EXPECT_NE(first, second);
  // These headers stay the same for all checks below, so only the token can change the outcome.
  std::map<std::string, std::string> h{{"host", "127.0.0.1:1"},
                                       {"cookie", "zv_secret=" + gate.secret()},
                                       {"origin", "http://127.0.0.1:1"},
                                       {"referer", "http://127.0.0.1:1/"}};
  EXPECT_EQ(gate.check("/__zv/invoke/x", h, first).status, 403);
  EXPECT_EQ(gate.check("/__zv/invoke/x", h, second).label, "main");
  // Removal goes by label and ends the token now in force, the second one.
  gate.remove_window("main");
  EXPECT_EQ(gate.check("/__zv/invoke/x", h, second).status, 403);
}

TEST(Gate, SecretsAndTokensAreLongAndDistinct) {
  LoopbackGate a;
  LoopbackGate b;
  EXPECT_EQ(a.secret().size(), 64u);
  EXPECT_NE(a.secret(), b.secret());
  // HttpOnly keeps page scripts from reading the secret, and SameSite=Strict keeps browsers from
  // sending it with requests that other sites start.
  EXPECT_EQ(a.secret_cookie(), "zv_secret=" + a.secret() + "; Path=/; HttpOnly; SameSite=Strict");
}

}  // namespace
}  // namespace zv::platform::headless
