#include "services/images/image_scheme.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <thread>

#include <fmt/format.h>

#include "support/file_text.h"
#include "support/pipe_reads.h"
#include "support/temp_dir.h"

namespace zv::services {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kOrigin = "zv://localhost";

// Encodes every byte but the unreserved ones, as encodeURIComponent does.
std::string uri_component(std::string_view text) {
  std::string out;
  for (const char ch : text) {
    const auto b = static_cast<unsigned char>(ch);
    if (std::isalnum(b) || ch == '-' || ch == '_' || ch == '.' || ch == '~') {
      out.push_back(ch);
    } else {
      out += fmt::format("%{:02X}", b);
    }
  }
  return out;
}

std::optional<std::string> header(const platform::WebResponse& r, std::string_view name) {
  for (const auto& [k, v] : r.headers) {
    if (k == name) return v;
  }
  return std::nullopt;
}

struct SchemeFixture : ::testing::Test {
  test_support::TempDir tmp{"scheme"};
  fs::path root = tmp.path();
  config::AppPaths paths{root / "config", root / "data"};
  void SetUp() override {
    put("data/images/n1/pic.png", "PNGDATA");
    put("data/images/n1/PIC2.PNG", "UPPER");
    put("data/images/n1/a.heif", "H");
    put("data/images/n1/a.avif", "A");
    put("data/images/n1/v.svg", "<svg/>");
    put("data/secret.txt", "top secret");
    put("data/images-old/x.png", "beside");
    put("outside/o.png", "outside");
    fs::create_directories(paths.data_dir / "images" / "n1" / "folder");
  }
  void put(const fs::path& relative, std::string_view bytes) {
    const fs::path p = root / relative;
    test_support::write_text(p, bytes);
  }
  platform::WebResponse get(std::string_view target) {
    platform::WebRequest request;
    request.method = "GET";
    request.scheme = std::string(kImageScheme);
    request.target = std::string(target);
    return handle_img_request(request, kOrigin, [this]() -> core::Result<config::AppPaths> { return paths; });
  }
  std::string encoded(const fs::path& p) { return "/" + uri_component(p.string()); }
};

struct ServeCase {
  const char* label;
  const char* relative;  // below the temporary root, as the page builds it
  int status;
  const char* content_type;  // for 200
  const char* body;          // for 200
};

class ImageSchemeRequests : public SchemeFixture, public ::testing::WithParamInterface<ServeCase> {};

TEST_P(ImageSchemeRequests, AnswerByTheCanonicalTarget) {
  const ServeCase& c = GetParam();
  const platform::WebResponse r = get(encoded(root / c.relative));
  ASSERT_EQ(r.status, c.status) << c.label;
  if (c.status != 200) {
    EXPECT_TRUE(r.headers.empty()) << c.label;
    EXPECT_TRUE(r.body.empty()) << c.label;
    return;
  }
  EXPECT_EQ(r.body, c.body);
  EXPECT_EQ(header(r, "content-type"), std::optional<std::string>(c.content_type));
  EXPECT_EQ(header(r, "cache-control"), std::optional<std::string>("no-cache"));
  EXPECT_EQ(header(r, "access-control-allow-origin"), std::optional<std::string>(kOrigin)) << "never *";
  EXPECT_EQ(header(r, "x-content-type-options"), std::optional<std::string>("nosniff"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ImageSchemeRequests,
    ::testing::Values(ServeCase{"picture in a note folder", "data/images/n1/pic.png", 200, "image/png", "PNGDATA"},
                      ServeCase{"upper-case extension", "data/images/n1/PIC2.PNG", 200, "image/png", "UPPER"},
                      ServeCase{"heif is served as heic", "data/images/n1/a.heif", 200, "image/heic", "H"},
                      ServeCase{"avif is unknown", "data/images/n1/a.avif", 200, "application/octet-stream", "A"},
                      ServeCase{"climb out of images", "data/images/n1/../../secret.txt", 403, nullptr, nullptr},
                      ServeCase{"climb out and back in", "data/images/../images/n1/pic.png", 200, "image/png",
                                "PNGDATA"},
                      ServeCase{"folder beside images", "data/images-old/x.png", 403, nullptr, nullptr},
                      ServeCase{"outside the data directory", "outside/o.png", 403, nullptr, nullptr},
                      ServeCase{"missing file", "data/images/n1/none.png", 404, nullptr, nullptr},
                      ServeCase{"a folder inside images", "data/images/n1/folder", 404, nullptr, nullptr}),
    [](const auto& info) {
      std::string name = info.param.label;
      for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return name;
    });

TEST_F(SchemeFixture, SvgIsServedUnderAPolicyThatRunsNoScript) {
  const platform::WebResponse r = get(encoded(paths.data_dir / "images/n1/v.svg"));
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(header(r, "content-type"), std::optional<std::string>("image/svg+xml"));
  const auto policy = header(r, "content-security-policy");
  ASSERT_TRUE(policy);
  EXPECT_NE(policy->find("script-src 'none'"), std::string::npos);
  EXPECT_NE(policy->find("sandbox"), std::string::npos);
  EXPECT_FALSE(header(get(encoded(paths.data_dir / "images/n1/pic.png")), "content-security-policy"));
}

TEST_F(SchemeFixture, LinksAreJudgedByWhereTheyLead) {
  fs::create_symlink(root / "outside" / "o.png", paths.data_dir / "images" / "n1" / "link.png");
  fs::create_symlink(paths.data_dir / "secret.txt", paths.data_dir / "images" / "n1" / "secret.png");
  fs::create_symlink(paths.data_dir / "images" / "n1" / "pic.png", root / "outside" / "in.png");
  EXPECT_EQ(get(encoded(paths.data_dir / "images/n1/link.png")).status, 403);
  EXPECT_EQ(get(encoded(paths.data_dir / "images/n1/secret.png")).status, 403);
  EXPECT_EQ(get(encoded(root / "outside/in.png")).status, 200) << "a link from outside into images is inside";
}

TEST_F(SchemeFixture, DecodingQueriesAndUnresolvableStores) {
  EXPECT_EQ(get("/%FF").status, 400);
  EXPECT_EQ(get("/%2Ftmp%2F%C3").status, 400);
  const platform::WebResponse with_query = get(encoded(paths.data_dir / "images/n1/pic.png") + "?v=3#frag");
  EXPECT_EQ(with_query.status, 200);
  EXPECT_EQ(with_query.body, "PNGDATA");
  const platform::WebResponse full_uri = get("zindle-img://localhost" + encoded(paths.data_dir / "images/n1/pic.png"));
  EXPECT_EQ(full_uri.status, 200);
  EXPECT_EQ(get("/").status, 404);

  platform::WebRequest request;
  request.target = encoded(paths.data_dir / "images/n1/pic.png");
  const auto unavailable = handle_img_request(request, kOrigin, []() -> core::Result<config::AppPaths> {
    return std::unexpected(core::new_app_error("path", "no data"));
  });
  EXPECT_EQ(unavailable.status, 403);
  EXPECT_TRUE(unavailable.headers.empty());
}

TEST_F(SchemeFixture, BackgroundsAreServedAndTheirAbsenceDoesNotMatter) {
  EXPECT_EQ(get(encoded(paths.data_dir / "images/n1/pic.png")).status, 200) << "no backgrounds folder yet";
  put("data/backgrounds/bg-1.jpg", "JPG");
  const platform::WebResponse r = get(encoded(paths.data_dir / "backgrounds/bg-1.jpg"));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(header(r, "content-type"), std::optional<std::string>("image/jpeg"));
}

// The route answers on the web engine's thread: a picture that another
// program swaps for a pipe, also between the route's look at it and its read,
// is answered at once. The picture's name takes the picture's and a pipe's
// file in turn while it is asked for again and again.
TEST_F(SchemeFixture, APictureSwappedForAPipeIsAnsweredAtOnce) {
  using namespace std::chrono_literals;
  const fs::path folder = paths.data_dir / "images" / "n1";
  const fs::path pipe = folder / "pipe.png";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const fs::path served = folder / "swapped.png";
  fs::copy_file(folder / "pic.png", served);
  const fs::path picture = folder / "kept.png";
  fs::create_hard_link(served, picture);

  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    std::error_code ec;
    while (!stop) {
      for (const fs::path* from : {&pipe, &picture}) {
        fs::create_hard_link(*from, folder / "next", ec);
        fs::rename(folder / "next", served, ec);
      }
    }
  });
  const auto statuses = test_support::unless_held_by_pipe(pipe, [&] {
    // Until both were served and 500 requests made, or 10 s: on a busy machine
    // the swapper may not run during the first requests.
    std::set<int> seen;
    const auto begun = std::chrono::steady_clock::now();
    for (int i = 0; (i < 500 || seen.size() < 2) && std::chrono::steady_clock::now() - begun < 10s; ++i) {
      const auto started = std::chrono::steady_clock::now();
      seen.insert(get(encoded(served)).status);
      if (std::chrono::steady_clock::now() - started > 5s) break;  // held by the pipe, then let go
    }
    return seen;
  });
  stop = true;
  swapper.join();
  ASSERT_TRUE(statuses.has_value()) << "a request still waited for the pipe after 20 s";
  EXPECT_EQ(*statuses, (std::set<int>{200, 404})) << "the picture is served, the pipe not found";
}

TEST(ImageSchemePaths, TakeThePathOfTheTarget) {
  EXPECT_EQ(img_request_path("/%2Fa%2Fb.png?x=1"), "%2Fa%2Fb.png");
  EXPECT_EQ(img_request_path("zindle-img://localhost/%2Fa.png#f"), "%2Fa.png");
  EXPECT_EQ(img_request_path("http://zindle-img.localhost/x?y"), "x");
  EXPECT_EQ(img_request_path("/"), "");
  EXPECT_EQ(img_request_path("//x"), "/x") << "one leading slash only";
}

}  // namespace
}  // namespace zv::services
