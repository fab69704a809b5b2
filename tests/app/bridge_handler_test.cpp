// The one request handler, driven as the transports drive it: invoke of the
// application's and the framework's commands, permissions by window label,
// page-emitted events, the embedded pages with their policy and the asset
// protocol's scope.
#include "app/bridge_handler.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <future>
#include <thread>

#include "app/commands.h"
#include "app/permissions.h"
#include "desktop/desktop_state.h"
#include "platform/headless/backend.h"
#include "support/pipe_reads.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "ui_assets/ui_assets.h"

namespace zv::app {
namespace {

namespace fs = std::filesystem;
using platform::WebRequest;
using platform::WebResponse;

// Names are compared byte for byte, so a header has to be asked for in the spelling the response
// stores. An absent header gives an empty string, which makes the text checks below fail instead
// of throwing.
std::string header(const WebResponse& r, std::string_view name) {
  for (const auto& [n, v] : r.headers) {
    if (n == name) return v;
  }
  return {};
}

// Runs a headless backend on a thread of its own, as an application would run its main loop, while
// the test thread sends requests and waits for the answers. GoogleTest builds a new fixture for
// each test, so windows, recorded calls, emitted events and files do not carry over from one test
// to the next.
class BridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto table = std::make_shared<CommandTable>();
    table->add_sync("notes_get", params(text{"id"}), [](const std::string& id) -> Result<std::string> {
      if (id == "missing") return std::unexpected(core::new_app_error("noteNotFound", "找不到该笔记"));
      return "content of " + id;
    });
    table->add_async("slow_echo", params(text{"text"}), [](const std::string& t) { return t; });
    table->add_sync("read_external_file", params(text{"path"}), [](const std::string& p) { return "text of " + p; });
    // These two rows capture this and read backend only when called, which is why they can be
    // registered before the backend exists.
    table->add_sync("thread_sync", params(), [this] { return backend->app().main_thread().is_main_thread(); });
    table->add_async("thread_async", params(), [this] { return backend->app().main_thread().is_main_thread(); });
    register_desktop_commands(*table);
    // Set before the backend starts, so that whatever looks these variables up later is pointed
    // below the test's temporary directory.
    for (const char* name : {"ZINDLE_VELLIX_DATA_DIR", "ZINDLE_VELLIX_CONFIG_DIR", "XDG_RUNTIME_DIR"}) {
      env.set(name, (dir / name).string());
    }
    BridgeOptions o;
    o.table = table;
    o.assets = ui_assets::table();
    o.theme_script_hash = "'sha256-abc='";
    // Echoes the target as received, so a test can tell whether it was decoded on the way.
    o.schemes.emplace("zindle-img", [](const WebRequest& r) {
      return WebResponse{200, {{"content-type", "text/plain"}}, "img " + r.target};
    });
    handler = std::make_shared<BridgeHandler>(std::move(o));
    backend = std::make_unique<platform::headless::HeadlessBackend>(platform::BackendOptions{}, false);
    // The loop thread fulfils this promise from the start callback, and ready.wait() holds SetUp
    // back until then. Without the wait, the code below could use the app before the loop has
    // started.
    std::promise<void> started;
    auto ready = started.get_future();
    loop = std::thread([this, &started] {
      backend->run([&started](platform::AppHandle&) -> core::Status {
        started.set_value();
        return {};
      });
    });
    ready.wait();
    // The app holds the state as a shared object, so a test can read back through
    // state<DesktopState>() what a command changed.
    backend->app().manage<desktop::DesktopState>(std::make_shared<desktop::DesktopState>());
    // The label "stranger" belongs to no capability and serves the refusals. Two tiles are needed
    // so that one tile can name another.
    for (const char* label : {"main", "tile-n1", "tile-n2", "notepad-1", "stranger"}) {
      platform::WindowSpec spec;
      spec.label = label;
      spec.visible = false;
      // A failed assertion returns from SetUp. GoogleTest then skips the test body but still calls
      // TearDown, so the loop thread is joined in that case too.
      ASSERT_TRUE(backend->app().windows().create(spec));
    }
    // The picture lies one level below the allowed directory, so serving it also shows that
    // subdirectories are covered. The file secret.txt does exist outside that directory, so its
    // later 403 comes from the scope and not from a missing file.
    fs::create_directories(dir / "images/n1");
    std::ofstream(dir / "images/n1/a.png") << "PNGDATA";
    std::ofstream(dir / "secret.txt") << "no";
    backend->app().asset_scope().allow_directory(dir / "images", true);
  }
  // The loop has to be told to end before the join, or the join would never return. The join has
  // to come before the members go, because the thread uses the backend and destroying a joinable
  // std::thread terminates the process.
  void TearDown() override {
    backend->app().exit(0);
    loop.join();
  }

  // Posts the request to the main thread and blocks until the answer arrives, which may be after
  // the posted function has returned, as with an asynchronous command. The references to the local
  // promise stay valid because get() keeps this frame alive. Call it from the test thread only: on
  // the main thread it would wait for work that cannot start. The handler must answer exactly
  // once, since no answer blocks the test and a second set_value throws.
  WebResponse request(WebRequest req) {
    std::promise<WebResponse> answer;
    auto got = answer.get_future();
    backend->app().main_thread().post([&, req = std::move(req)]() mutable {
      handler->handle(backend->app(), std::move(req), [&](WebResponse r) { answer.set_value(std::move(r)); });
    });
    return got.get();
  }
  // The body is sent as given, so it may be broken JSON on purpose. The label is set directly on
  // the request, and an empty one stands for a caller that is no window's page.
  WebResponse invoke(std::string label, std::string command, std::string json_body) {
    WebRequest r;
    r.method = "POST";
    r.target = "/__zv/invoke/" + command;
    r.headers["content-type"] = "application/json";
    r.body = std::move(json_body);
    r.window_label = std::move(label);
    return request(std::move(r));
  }
  // The window label stays empty, so these requests belong to no window. The host value matters:
  // its port comes back in the page policy's WebSocket address.
  WebResponse get(std::string target) {
    WebRequest r;
    r.method = "GET";
    r.target = std::move(target);
    r.headers["host"] = "127.0.0.1:4000";
    return request(std::move(r));
  }

  std::shared_ptr<BridgeHandler> handler;
  std::unique_ptr<platform::headless::HeadlessBackend> backend;
  std::thread loop;
  test_support::TempDir tmp{"bridge"};
  fs::path dir = tmp.path();
  test_support::ScopedEnv env;
};

TEST_F(BridgeTest, InvokeAnswersWithStatusAndBody) {
  // The answer is the exact JSON text, so a plain refusal carries its own quotation marks while an
  // application error is an object with code and message. The delimiter x is needed where the text
  // contains a parenthesis followed by a quotation mark, which would end a plain raw string. In
  // the broken JSON row the body is six characters long, hence the error at column 6. An unknown
  // name gives 404, a known command the window may not call 403, and arguments or values that are
  // turned down 400.
  struct Case {
    std::string label, command, body;
    int status;
    std::string answer;
  } cases[] = {
      {"main", "notes_get", R"({"id":"n1"})", 200, R"("content of n1")"},
      {"stranger", "notes_get", R"({"id":"n1"})", 200, R"("content of n1")"},  // own commands: every window
      {"", "notes_get", R"({"id":"n1"})", 403, R"x("notes_get not allowed for window (none)")x"},  // no window's page
      {"main", "notes_get", R"({"id":3})", 400,
       R"("invalid args `id` for command `notes_get`: invalid type: integer `3`, expected a string")"},
      {"main", "notes_get", R"({"id":"missing"})", 400, R"({"code":"noteNotFound","message":"找不到该笔记"})"},
      {"main", "notes_get", R"({"id":)", 400,
       R"("invalid JSON arguments: EOF while parsing a value at line 1 column 6")"},
      {"main", "Notes_get", "{}", 404, R"("command Notes_get not found")"},
      {"main", "window.teleport", "{}", 404, R"("command window.teleport not found")"},
      {"main", "window.set_decorations", R"({"value":true})", 403,
       R"("window.set_decorations not allowed for window main")"},
      {"stranger", "window.show", "{}", 403, R"("window.show not allowed for window stranger")"},
      {"main", "event.emit", R"({"event":"open-external-file","payload":"/etc/passwd"})", 400,
       R"("event open-external-file may not be emitted by a page")"},
      {"main", "opener.open_url", R"({"url":"file:///etc/passwd"})", 400,
       R"("opening file:///etc/passwd is not allowed")"},
      {"tile-n1", "window.inner_size", "{}", 200, R"({"height":600,"width":800})"},
      {"main", "slow_echo", R"({"text":"later"})", 200, R"("later")"},
      {"main", "read_external_file", R"({"path":"/home/u/a.md"})", 200, R"("text of /home/u/a.md")"},
      {"tile-n1", "read_external_file", R"({"path":"/home/u/.ssh/id_rsa"})", 403,
       R"("read_external_file not allowed for window tile-n1")"},
      {"stranger", "read_external_file", R"({"path":"/etc/shadow"})", 403,
       R"("read_external_file not allowed for window stranger")"},
      {"main", "slow_echo", "{}", 400,
       R"("invalid args `text` for command `slow_echo`: command slow_echo missing required key text")"},
  };
  for (const Case& c : cases) {
    WebResponse r = invoke(c.label, c.command, c.body);
    EXPECT_EQ(r.status, c.status) << c.command << " " << c.body;
    EXPECT_EQ(r.body, c.answer) << c.command << " " << c.body;
    // Checked for each row, so refusals and errors have to be JSON just like results.
    EXPECT_EQ(header(r, "content-type"), "application/json");
  }
}

// The handler is itself called on the main thread, so "true" fits a row that ran in place and
// "false" proves that the other one was moved to a different thread.
TEST_F(BridgeTest, SynchronousRowsRunOnTheMainThreadAndAsynchronousOnesOnTheRuntime) {
  EXPECT_EQ(invoke("main", "thread_sync", "{}").body, "true");
  EXPECT_EQ(invoke("main", "thread_async", "{}").body, "false");
}

TEST_F(BridgeTest, OnlyTheCapabilitysWindowsMayListen) {
  // Only the first entry spells out std::pair. The others convert to the type deduced from it.
  for (auto [label, status] : {std::pair{"main", 200}, {"tile-n1", 200}, {"stranger", 403}}) {
    WebRequest r;
    r.method = "GET";
    r.target = "/__zv/events";
    r.window_label = label;
    WebResponse answer = request(r);
    EXPECT_EQ(answer.status, status) << label;
    // This refusal is bare text without JSON quotation marks, unlike the ones that invoke returns.
    if (status == 403) {
      EXPECT_EQ(answer.body, "event.listen not allowed for window stranger");
    }
  }
}

TEST_F(BridgeTest, WindowOperationsActOnTheCallingWindowOnly) {
  // The arguments name no window. The target can only come from the label on the request.
  EXPECT_EQ(invoke("tile-n1", "window.set_size", R"({"width":320,"height":240})").status, 200);
  EXPECT_EQ(invoke("tile-n1", "window.start_dragging", "{}").status, 200);
  // Fetched after both calls, so the tile's list holds its creation and the two operations in
  // order. If an operation had gone to the wrong window, the main window's list would have more
  // than "create".
  auto tile = backend->record("tile-n1");
  auto main = backend->record("main");
  ASSERT_TRUE(tile && main);
  EXPECT_EQ(tile->size, (platform::PhysicalSize{320, 240}));
  EXPECT_EQ(tile->calls, (std::vector<std::string>{"create", "set_size 320x240", "start_dragging"}));
  EXPECT_EQ(main->calls, (std::vector<std::string>{"create"}));
  EXPECT_EQ(invoke("tile-n1", "window.label", "{}").body, R"("tile-n1")");
}

// The window commands that name a window act on the caller's own: a tile cannot
// fold, mark, re-layer or hand back another window, and the main window cannot
// either.
TEST_F(BridgeTest, WindowCommandsThatNameAWindowActOnTheCallersOwnOnly) {
  struct Case {
    const char* caller;
    const char* command;
    const char* body;
    int status;
  } cases[] = {
      {"tile-n1", "set_window_capsule", R"({"label":"main","collapsed":true})", 403},
      {"tile-n1", "resize_window_capsule", R"({"label":"tile-n2","width":120})", 403},
      {"tile-n1", "snap_window_capsule", R"({"label":"main"})", 403},
      {"tile-n1", "set_window_tile_surface", R"({"windowLabel":"main","isTile":true})", 403},
      {"tile-n1", "tile_layer_set", R"({"noteId":"n1","layer":"top","windowLabel":"tile-n2"})", 403},
      {"tile-n1", "tile_paint_report", R"({"label":"tile-n2","stage":"painted"})", 403},
      {"tile-n1", "recycle_notepad_window", R"({"label":"notepad-1"})", 403},
      {"main", "set_window_capsule", R"({"label":"tile-n2","collapsed":true})", 403},
      // A repeated key counts as the command reads it: the last one.
      {"tile-n1", "set_window_capsule", R"({"label":"tile-n1","label":"main","collapsed":true})", 403},
      {"tile-n1", "set_window_tile_surface", R"({"windowLabel":"tile-n1","isTile":true})", 200},
      {"tile-n1", "set_window_capsule", R"({"label":"tile-n1","collapsed":true})", 200},
      {"tile-n1", "set_window_capsule", R"({"label":7,"collapsed":true})", 400},
  };
  // A refusal names the caller and not the window it asked for. The row with the number 7 as label
  // expects 400: a label that is no string names no other window, so it is turned down as a bad
  // argument and not as a matter of rights.
  for (const Case& c : cases) {
    WebResponse r = invoke(c.caller, c.command, c.body);
    EXPECT_EQ(r.status, c.status) << c.caller << " " << c.command << " " << c.body << ": " << r.body;
    if (c.status == 403) {
      EXPECT_EQ(r.body, fmt::format(R"("{} not allowed for window {}")", c.command, c.caller));
    }
  }
  // A 403 alone would not show that nothing happened first. These windows must have no recorded
  // call beyond their creation, so the refusal has to come before any window operation.
  for (const char* other : {"main", "tile-n2", "notepad-1"}) {
    auto record = backend->record(other);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->calls, std::vector<std::string>{"create"}) << other << " was left alone";
  }
  // The tile surface mark lives in the shared state and need not show in the recorded calls, so it
  // is checked separately: the refused call left "main" unmarked and the tile's own call marked
  // the tile.
  auto state = backend->app().state<desktop::DesktopState>();
  EXPECT_FALSE(state->is_tile_surface("main"));
  EXPECT_TRUE(state->is_tile_surface("tile-n1"));
  EXPECT_NE(backend->record("tile-n1")->calls, std::vector<std::string>{"create"}) << "its own fold went through";
}

TEST_F(BridgeTest, DialogsTakeTheirTitleAndButtonLabelsFromThePage) {
  struct Case {
    const char* command;
    const char* body;
    // The text the headless backend records for the dialog. The labels stand in brackets as accept
    // and cancel, a message dialog joins title and message with a bar, and without labels the
    // brackets are left out.
    const char* call;
  };
  const Case cases[] = {
      {"dialog.open", R"({"title":"匯入筆記","acceptLabel":"開啟","cancelLabel":"取消"})",
       "dialog.open 匯入筆記 [開啟|取消]"},
      {"dialog.save", R"({"title":"Export the note","acceptLabel":"Save","cancelLabel":"Cancel"})",
       "dialog.save Export the note [Save|Cancel]"},
      {"dialog.message",
       R"({"title":"t","message":"m","buttons":"okCancel","acceptLabel":"确定","cancelLabel":"取消"})",
       "dialog.message t|m [确定|取消]"},
      {"dialog.open", R"({"title":"plain"})", "dialog.open plain"},
  };
  std::vector<std::string> want;
  for (const Case& c : cases) {
    EXPECT_EQ(invoke("main", c.command, c.body).status, 200) << c.command;
    want.push_back(c.call);
  }
  // Comparing the whole list also catches a dialog that was opened twice or in the wrong order.
  EXPECT_EQ(backend->shell_calls(), want);
}

TEST_F(BridgeTest, APageMayBroadcastTheSettingsOnly) {
  EXPECT_EQ(invoke("main", "event.emit", R"({"event":"config-changed","payload":{"theme":"dark"}})").status, 200);
  EXPECT_EQ(invoke("main", "event.emit", R"({"event":"notes-changed"})").status, 400);
  auto emitted = backend->emitted();
  // Has to be an ASSERT, because the next lines index the first element and would read past the
  // end of an empty list. The count of one also shows that the refused event never reached the
  // backend.
  ASSERT_EQ(emitted.size(), 1u);
  EXPECT_EQ(emitted[0].event, "config-changed");
  EXPECT_EQ(json::to_string(emitted[0].payload), R"({"theme":"dark"})");
}

TEST_F(BridgeTest, PagesComeFromTheEmbeddedAssetsWithTheirPolicy) {
  // The query must not take part in the lookup of the embedded file. The bare "/" further down has
  // to give the same body.
  WebResponse page = get("/index.html?view=tile&noteId=n1");
  ASSERT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("<html"), std::string::npos);
  std::string csp = header(page, "content-security-policy");
  // The hash is the one SetUp put into the options, and the address on the next line repeats the
  // host header that get() sends. The policy is therefore put together from the options and the
  // request.
  EXPECT_NE(csp.find("script-src 'self' 'sha256-abc='"), std::string::npos) << csp;
  EXPECT_NE(csp.find("connect-src 'self' data: blob: ws://127.0.0.1:4000;"), std::string::npos) << csp;
  EXPECT_NE(csp.find("img-src 'self' data: blob: zindle-img: http: https:;"), std::string::npos) << csp;
  EXPECT_EQ(csp.find("unsafe-eval"), std::string::npos);
  EXPECT_EQ(get("/").body, page.body);
  // Paths that match nothing get a 404 and not the index page.
  EXPECT_EQ(get("/assets/none.js").status, 404);
  EXPECT_EQ(get("/__zv/unknown").status, 404);
}

TEST_F(BridgeTest, TheAssetProtocolServesOnlyTheScope) {
  // Encodes each byte of the path, the slashes included, so "/a" becomes "%2F%61" and the whole
  // path travels as one segment. The loop variable is unsigned because a byte above 0x7F in a
  // signed char would be formatted as a negative number.
  auto encoded = [](const fs::path& p) {
    std::string out;
    for (unsigned char c : p.string()) out += fmt::format("%{:02X}", c);
    return "/__zv/asset/" + out;
  };
  WebResponse ok = get(encoded(dir / "images/n1/a.png"));
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.body, "PNGDATA");
  EXPECT_EQ(header(ok, "content-type"), "image/png");
  EXPECT_EQ(get(encoded(dir / "secret.txt")).status, 403);
  // The path begins inside the allowed directory, but its two ".." steps lead back to secret.txt.
  // A comparison of the unresolved text would let it through.
  EXPECT_EQ(get(encoded(dir / "images/n1/../../secret.txt")).status, 403);
  // Inside the scope but absent, so the answer is 404 and not 403.
  EXPECT_EQ(get(encoded(dir / "images/n1/gone.png")).status, 404);

  // The route answers on the main thread: a pipe in a picture's place is not
  // found at once, as an unreadable file is.
  const fs::path pipe = dir / "images/n1/pipe.png";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  // Opening a pipe for reading normally blocks until a writer appears, and none does here. The
  // helper returns no value if the request was still held up, so a blocked route fails the test
  // instead of hanging it.
  const auto piped = test_support::unless_held_by_pipe(pipe, [&] { return get(encoded(pipe)); });
  ASSERT_TRUE(piped.has_value()) << "the asset route still waited for the pipe after 20 s";
  EXPECT_EQ(piped->status, 404);
  // Answering must not remove the pipe or put a regular file in its place.
  EXPECT_EQ(fs::symlink_status(pipe).type(), fs::file_type::fifo);
}

// A picture that arrived with a synced note may hold script. Served on the pages' own
// origin, it runs none when a window is made to open it as a page (a picture dropped
// on another window, say): its documents are sandboxed and allow no script.
TEST_F(BridgeTest, TheAssetProtocolServesFilesThatRunNoScript) {
  const std::pair<const char*, const char*> files[] = {
      {"s.svg", R"(<svg xmlns="http://www.w3.org/2000/svg"><script>fetch('/__zv/invoke/notes_list')</script></svg>)"},
      {"p.html", "<script>fetch('/__zv/invoke/notes_list')</script>"},
      {"a.png", "PNGDATA"},
  };
  // The plain picture is in the list to show that the policy goes with each served file and not
  // just with types that can hold script.
  for (const auto& [name, body] : files) {
    // The temporary stream closes at the end of the statement, so the content is on disk before
    // the request asks for it. For a.png it replaces the file that SetUp wrote.
    std::ofstream(dir / "images/n1" / name) << body;
    std::string encoded;
    for (unsigned char c : (dir / "images/n1" / name).string()) encoded += fmt::format("%{:02X}", c);
    WebResponse r = get("/__zv/asset/" + encoded);
    ASSERT_EQ(r.status, 200) << name;
    // Tells the browser to keep to the declared content type and not to guess one from the bytes.
    EXPECT_EQ(header(r, "x-content-type-options"), "nosniff") << name;
    const std::string csp = header(r, "content-security-policy");
    EXPECT_NE(csp.find("sandbox"), std::string::npos) << name << ": " << csp;
    EXPECT_NE(csp.find("script-src 'none'"), std::string::npos) << name << ": " << csp;
    EXPECT_NE(csp.find("default-src 'none'"), std::string::npos) << name << ": " << csp;
  }
}

TEST_F(BridgeTest, CustomSchemesGoToTheirHandler) {
  WebRequest r;
  r.method = "GET";
  r.scheme = "zindle-img";
  // The encoded slash has to reach the scheme's handler unchanged, so decoding is left to that
  // handler.
  r.target = "/%2Fx.png";
  EXPECT_EQ(request(r).body, "img /%2Fx.png");
  r.scheme = "other";
  EXPECT_EQ(request(r).status, 404);
}

// A pasted picture of many megabytes arrives as the request's body: the
// invocation takes that buffer itself, and a JSON body's text goes once parsed.
TEST(InvocationFromRequest, TakesTheBodyInsteadOfCopyingIt) {
  WebRequest raw;
  raw.method = "POST";
  raw.headers["content-type"] = "application/octet-stream";
  // The size is 4,194,304 bytes, far above what a string stores inside its own object. Such a
  // short string would be copied even by a move, and the address check below would mean nothing.
  raw.body = std::string(std::size_t{4} << 20, '\x89');
  const char* delivered = raw.body.data();
  // The request is passed as an lvalue and is changed by the call: its body is empty afterwards.
  auto bytes = invocation_from_request(raw, "images_save");
  ASSERT_TRUE(bytes);
  const auto* payload = std::get_if<std::string>(&bytes->payload);
  ASSERT_NE(payload, nullptr);
  EXPECT_EQ(payload->size(), std::size_t{4} << 20);
  // The same address means the same buffer, so no second copy of the picture existed.
  EXPECT_EQ(payload->data(), delivered);
  EXPECT_TRUE(raw.body.empty());

  WebRequest text;
  text.method = "POST";
  text.headers["content-type"] = "application/json";
  text.body = R"({"noteId":"n1","ext":"png","dataBase64":"iVBORw=="})";
  auto parsed = invocation_from_request(text, "images_save");
  ASSERT_TRUE(parsed);
  const auto* args = std::get_if<json::Value>(&parsed->payload);
  ASSERT_NE(args, nullptr);
  EXPECT_EQ(args->find("dataBase64")->as_string(), "iVBORw==");
  // Here the text cannot be handed over, because the payload is a parsed value. The body still has
  // to be emptied, so that text and value are not both kept.
  EXPECT_TRUE(text.body.empty());
}

// The label "tile-" is granted with nothing after the hyphen while "tiles" is not, so the hyphen
// is part of the prefix. The label "main" has to match whole and in lower case. The right to
// listen must agree with the capability for each label.
TEST(Permissions, CapabilityByLabel) {
  struct Case {
    const char* label;
    bool granted;
  } cases[] = {{"main", true},
               {"tile-todo", true},
               {"tile-", true},
               {"notepad-1", true},
               {"calendar-todo-editor", true},
               {"reminder-picker", true},
               {"reminder-popup", true},
               {"Main", false},
               {"mainx", false},
               {"tiles", false},
               {"", false}};
  for (const Case& c : cases) {
    EXPECT_EQ(window_has_capability(c.label), c.granted) << c.label;
    EXPECT_EQ(framework_access(c.label, "event.listen") == FrameworkAccess::granted, c.granted) << c.label;
  }
  // Refused means the command is known but not granted, even to the main window. Unknown means
  // there is no such name. The handler tests above see the same difference as 403 and 404.
  EXPECT_EQ(framework_access("main", "window.destroy"), FrameworkAccess::refused);
  EXPECT_EQ(framework_access("main", "autostart.enable"), FrameworkAccess::refused);
  EXPECT_EQ(framework_access("main", "nope.nope"), FrameworkAccess::unknown);
  for (auto [url, ok] : {std::pair{"https://a.b", true},
                         {"HTTP://a", true},
                         {"mailto:x@y", true},
                         {"tel:1", true},
                         {"ms-windows-store://x", true},
                         {"file:///etc", false},
                         {"javascript:alert(1)", false},
                         {"no-scheme", false}}) {
    EXPECT_EQ(opener_url_allowed(url), ok) << url;
  }
}

}  // namespace
}  // namespace zv::app
