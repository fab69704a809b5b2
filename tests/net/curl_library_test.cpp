// libcurl is opened at the program's first libcurl call, not at its start.
// The check runs in a process of its own (a death test in the style that
// starts the test program again), so no earlier test has opened it yet.
#include "net/curl_library.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace zv::net {
namespace {

bool libcurl_mapped() {
  std::ifstream maps("/proc/self/maps");
  std::stringstream text;
  text << maps.rdbuf();
  return text.str().find("/libcurl.so") != std::string::npos;
}

[[noreturn]] void fail(const char* why) {
  std::fprintf(stderr, "%s\n", why);
  std::_Exit(1);
}

TEST(CurlLibrary, IsOpenedAtTheFirstCallAndForwardsTheArguments) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        if (libcurl_mapped() || curl_library_opened()) fail("libcurl was mapped before any libcurl call");
        CURL* curl = curl_easy_init();
        if (curl == nullptr) fail("no easy handle");
        if (!libcurl_mapped() || !curl_library_opened()) fail("libcurl is not mapped after the first call");
        // A pointer in through the variadic setter, and out through the variadic getter.
        int mark = 0;
        if (curl_easy_setopt(curl, CURLOPT_PRIVATE, &mark) != CURLE_OK) fail("CURLOPT_PRIVATE refused");
        void* back = nullptr;
        if (curl_easy_getinfo(curl, CURLINFO_PRIVATE, &back) != CURLE_OK || back != &mark) fail("CURLINFO_PRIVATE");
        // A long and a curl_off_t: a bad value of each is refused, a good one taken.
        if (curl_easy_setopt(curl, CURLOPT_MAXREDIRS, -2L) != CURLE_BAD_FUNCTION_ARGUMENT) fail("long -2 taken");
        if (curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L) != CURLE_OK) fail("long refused");
        if (curl_easy_setopt(curl, CURLOPT_MAX_RECV_SPEED_LARGE, curl_off_t{-1}) != CURLE_BAD_FUNCTION_ARGUMENT) {
          fail("curl_off_t -1 taken");
        }
        if (curl_easy_setopt(curl, CURLOPT_MAX_RECV_SPEED_LARGE, curl_off_t{1} << 40) != CURLE_OK) {
          fail("curl_off_t refused");
        }
        curl_easy_cleanup(curl);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace zv::net
