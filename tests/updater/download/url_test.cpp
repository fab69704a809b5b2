#include "updater/download/url.h"

#include <gtest/gtest.h>

namespace zv::updater::download {
namespace {

DownloadHostPolicy test_policy() {
  return DownloadHostPolicy{"github.test", "127.0.0.1", "assets.github.test", "mirror.test", "www.mirror.test"};
}

TEST(DownloadUrlPolicy, OnlyHttpsAddressesOnTheReleaseHostsPass) {
  struct Case {
    const char* text;
    const char* code;  // "" passes
    const char* message;
    const char* url_detail;  // nullptr: no detail
  };
  const Case cases[] = {
      {"https://127.0.0.1/pkg.exe", "", "", nullptr},
      {"https://WWW.Mirror.Test/x", "", "", nullptr},
      {"https://a.b.mirror.test/x", "", "", nullptr},
      {"https://user:pw@127.0.0.1:8443/p/a.exe?token=1#f", "", "", nullptr},
      {"http://127.0.0.1/pkg.exe?sig=2", "updateDownloadUrlInvalid", "下载地址必须使用 HTTPS",
       "http://127.0.0.1/pkg.exe"},
      {"ftp://127.0.0.1/pkg.exe", "updateDownloadUrlInvalid", "下载地址必须使用 HTTPS", "ftp://127.0.0.1/pkg.exe"},
      {"https://api.github.test/x", "updateDownloadUrlNotAllowed", "下载地址不在允许列表中",
       "https://api.github.test/x"},
      {"https://evilmirror.test/x", "updateDownloadUrlNotAllowed", "下载地址不在允许列表中",
       "https://evilmirror.test/x"},
      {"https://user:secret@evil.example:99/p?key=k", "updateDownloadUrlNotAllowed", "下载地址不在允许列表中",
       "https://evil.example/p"},
      {"not a url?key=secret", "updateDownloadUrlInvalid", nullptr, "not a url"},
  };
  for (const Case& c : cases) {
    auto r = validate_download_url(c.text, test_policy());
    if (c.code[0] == '\0') {
      EXPECT_TRUE(r) << c.text << ": " << (r ? "" : core::to_debug_string(r.error()));
      continue;
    }
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().code, c.code) << c.text;
    if (c.message != nullptr) {
      EXPECT_EQ(r.error().message, c.message) << c.text;
    } else {
      EXPECT_TRUE(r.error().message.starts_with("下载地址格式无效：")) << r.error().message;
    }
    ASSERT_TRUE(r.error().details.contains("url")) << c.text;
    EXPECT_EQ(r.error().details.at("url"), c.url_detail) << c.text;
  }
}

TEST(DownloadUrlPolicy, RecordedAddressesAreMatchedToTheirSource) {
  struct Case {
    const char* text;
    UpdateSource source;
    bool matches;
  };
  const Case cases[] = {
      {"https://api.github.test/x", UpdateSource::github, true},  // a subdomain of the site host
      {"https://127.0.0.1/x", UpdateSource::github, true},
      {"http://ASSETS.github.test/x", UpdateSource::github, true},  // the scheme is not looked at
      {"https://www.mirror.test/x", UpdateSource::github, false},
      {"https://cdn.mirror.test/x", UpdateSource::mirror_chyan, true},
      {"https://xmirror.test/x", UpdateSource::mirror_chyan, false},
      {"no address", UpdateSource::github, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(download_url_matches_source(c.text, c.source, test_policy()), c.matches) << c.text;
  }
  // A recorded subdomain of the site host counts for GitHub but is no download host.
  EXPECT_EQ(validate_download_url("https://api.github.test/x", test_policy()).error().code,
            "updateDownloadUrlNotAllowed");
}

}  // namespace
}  // namespace zv::updater::download
