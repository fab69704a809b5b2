/*
 * Forwards libcurl calls to a copy of the library opened at run time. One macro list names the
 * functions; it is expanded once to declare the pointers in Library and once to fill them. Each
 * extern "C" function asks library() for its pointer, which opens libcurl on the first call from
 * whichever thread comes first, then passes its arguments on. Without the pointer it returns a
 * value that callers already read as a failure. A function added here needs both an entry in the
 * list and a forwarder below.
 */
#include "net/curl_library.h"

// The definitions below are the functions themselves, not the type-checking
// macros that <curl/curl.h> puts over some of them.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>
#include <dlfcn.h>

#include <atomic>
#include <cstdarg>
#include <string>

#include "core/log.h"

// clang-format off
#define ZV_CURL_FUNCTIONS(X)                                                                                 \
  X(curl_global_init)                                                                                        \
  X(curl_easy_init) X(curl_easy_setopt) X(curl_easy_perform) X(curl_easy_getinfo) X(curl_easy_reset)        \
  X(curl_easy_cleanup) X(curl_easy_strerror) X(curl_free) X(curl_slist_append) X(curl_slist_free_all)       \
  X(curl_share_init) X(curl_share_setopt) X(curl_multi_init) X(curl_multi_add_handle)                      \
  X(curl_multi_remove_handle) X(curl_multi_perform) X(curl_multi_poll) X(curl_multi_info_read)              \
  X(curl_multi_cleanup) X(curl_url) X(curl_url_set) X(curl_url_get) X(curl_url_cleanup) X(curl_url_strerror)
// clang-format on

namespace {

// The library's file name as the dynamic linker knows it (its soname).
constexpr const char* kLibrary = "libcurl.so.4";
constexpr const char* kUnavailable = "the HTTP library (libcurl) could not be opened";

// Atomic because curl_library_opened() may be asked on one thread while another is inside
// library(). Asking does not itself open the library.
std::atomic<bool> opened{false};

// Each member takes its type from the declaration in curl/curl.h, so pointer and forwarder cannot
// disagree on a signature. Inside the struct the member hides the global function, hence the :: in
// the macro.
struct Library {
#define ZV_CURL_POINTER(name) decltype(&::name) name = nullptr;
  ZV_CURL_FUNCTIONS(ZV_CURL_POINTER)
#undef ZV_CURL_POINTER
};

// The library's functions, all of them or none.
const Library& library() {
  // Initialising a function-local static runs the lambda once, and threads arriving meanwhile wait
  // for it. The outcome is final: after a failed opening, later calls get the same null pointers
  // and no second attempt is made.
  static const Library lib = [] {
    Library found;
    // RTLD_NOW resolves the library's symbols here, so an unresolvable one fails at this call
    // rather than in the middle of a request. The handle is never closed, which keeps the pointers
    // valid until the process ends.
    void* handle = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* why = dlerror();
      zv::core::log_line(std::string(kUnavailable) + ": " + (why ? why : kLibrary));
      return found;
    }
    // Filled separately from found, which stays all null as the answer for an incomplete library.
    Library all;
    bool complete = true;
// Looking the name up through the handle matters: it yields the library's function, not the
// forwarder of the same name in this program, which would call itself. A missing name does not
// stop the loop, so the log lists all that are lacking.
#define ZV_CURL_LOOK_UP(name)                                              \
  all.name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name));    \
  if (all.name == nullptr) {                                               \
    zv::core::log_line(std::string(kUnavailable) + ": it lacks " + #name); \
    complete = false;                                                      \
  }
    ZV_CURL_FUNCTIONS(ZV_CURL_LOOK_UP)
#undef ZV_CURL_LOOK_UP
    opened.store(true);
    // With one function missing, none is used. Otherwise a caller could get a handle from
    // curl_easy_init and then find no function to run or free it.
    return complete ? all : found;
  }();
  return lib;
}

using AnyFunction = void (*)();

}  // namespace

namespace zv::net {

bool curl_library_opened() { return opened.load(); }

}  // namespace zv::net

extern "C" {

// CURLE_FAILED_INIT is also what libcurl itself reports when its set-up fails, so callers need no
// extra case.
CURLcode curl_global_init(long flags) {
  const auto f = library().curl_global_init;
  return f ? f(flags) : CURLE_FAILED_INIT;
}

CURL* curl_easy_init() {
  const auto f = library().curl_easy_init;
  return f ? f() : nullptr;
}

// The argument's type follows from the option's number, as libcurl reads it.
CURLcode curl_easy_setopt(CURL* curl, CURLoption option, ...) {
  const auto f = library().curl_easy_setopt;
  if (!f) return CURLE_FAILED_INIT;
  va_list args;
  va_start(args, option);
  CURLcode rc;
  // Option numbers are a type base plus an index, and the bases rise in steps of 10000, so the
  // first bound above the number gives the type. CURLOPT_TIMEOUT (13) is read as long, CURLOPT_URL
  // (10002) as a pointer, CURLOPT_WRITEFUNCTION (20011) as a function and
  // CURLOPT_POSTFIELDSIZE_LARGE (30120) as curl_off_t. The caller must pass exactly that type, 1L
  // and not 1, because va_arg cannot convert.
  if (option < CURLOPTTYPE_OBJECTPOINT) {
    rc = f(curl, option, va_arg(args, long));
  } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
    rc = f(curl, option, va_arg(args, void*));
  } else if (option < CURLOPTTYPE_OFF_T) {
    rc = f(curl, option, va_arg(args, AnyFunction));
  } else if (option < CURLOPTTYPE_BLOB) {
    rc = f(curl, option, va_arg(args, curl_off_t));
  } else {
    rc = f(curl, option, va_arg(args, void*));
  }
  va_end(args);
  return rc;
}

CURLcode curl_easy_perform(CURL* curl) {
  const auto f = library().curl_easy_perform;
  return f ? f(curl) : CURLE_FAILED_INIT;
}

// Every piece of information is written through a pointer.
CURLcode curl_easy_getinfo(CURL* curl, CURLINFO info, ...) {
  const auto f = library().curl_easy_getinfo;
  if (!f) return CURLE_FAILED_INIT;
  va_list args;
  va_start(args, info);
  // Whether the caller passed a long*, a char** or another object pointer, the address goes on
  // unchanged, and libcurl picks the type to write from info.
  void* out = va_arg(args, void*);
  va_end(args);
  return f(curl, info, out);
}

void curl_easy_reset(CURL* curl) {
  if (const auto f = library().curl_easy_reset) f(curl);
}

void curl_easy_cleanup(CURL* curl) {
  if (const auto f = library().curl_easy_cleanup) f(curl);
}

const char* curl_easy_strerror(CURLcode code) {
  const auto f = library().curl_easy_strerror;
  // The text is a constant, so the result is never null and, like libcurl's own, must not be
  // freed.
  return f ? f(code) : kUnavailable;
}

void curl_free(void* p) {
  if (const auto f = library().curl_free) f(p);
}

curl_slist* curl_slist_append(curl_slist* list, const char* text) {
  const auto f = library().curl_slist_append;
  return f ? f(list, text) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
  if (const auto f = library().curl_slist_free_all) f(list);
}

CURLSH* curl_share_init() {
  const auto f = library().curl_share_init;
  return f ? f() : nullptr;
}

// What is shared is a curl_lock_data (an int), the lock functions are
// functions, the user data a pointer.
CURLSHcode curl_share_setopt(CURLSH* share, CURLSHoption option, ...) {
  const auto f = library().curl_share_setopt;
  if (!f) return CURLSHE_NOT_BUILT_IN;
  va_list args;
  va_start(args, option);
  CURLSHcode rc;
  // A curl_lock_data passed through the ellipsis arrives as an int. Function pointers are read as
  // one generic function type, which keeps them apart from object pointers.
  if (option == CURLSHOPT_SHARE || option == CURLSHOPT_UNSHARE) {
    rc = f(share, option, va_arg(args, int));
  } else if (option == CURLSHOPT_LOCKFUNC || option == CURLSHOPT_UNLOCKFUNC) {
    rc = f(share, option, va_arg(args, AnyFunction));
  } else {
    rc = f(share, option, va_arg(args, void*));
  }
  va_end(args);
  return rc;
}

CURLM* curl_multi_init() {
  const auto f = library().curl_multi_init;
  return f ? f() : nullptr;
}

CURLMcode curl_multi_add_handle(CURLM* multi, CURL* curl) {
  const auto f = library().curl_multi_add_handle;
  // Without the library curl_multi_init has returned null, so there is no valid multi handle and
  // this code describes the situation.
  return f ? f(multi, curl) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* curl) {
  const auto f = library().curl_multi_remove_handle;
  return f ? f(multi, curl) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_perform(CURLM* multi, int* running) {
  const auto f = library().curl_multi_perform;
  return f ? f(multi, running) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_poll(CURLM* multi, curl_waitfd extra[], unsigned int extra_count, int timeout_ms, int* ready) {
  const auto f = library().curl_multi_poll;
  return f ? f(multi, extra, extra_count, timeout_ms, ready) : CURLM_BAD_HANDLE;
}

CURLMsg* curl_multi_info_read(CURLM* multi, int* left) {
  const auto f = library().curl_multi_info_read;
  // Null also means "no more messages", so a loop that drains the queue simply ends.
  return f ? f(multi, left) : nullptr;
}

CURLMcode curl_multi_cleanup(CURLM* multi) {
  const auto f = library().curl_multi_cleanup;
  return f ? f(multi) : CURLM_BAD_HANDLE;
}

CURLU* curl_url() {
  const auto f = library().curl_url;
  return f ? f() : nullptr;
}

CURLUcode curl_url_set(CURLU* url, CURLUPart part, const char* text, unsigned int flags) {
  const auto f = library().curl_url_set;
  return f ? f(url, part, text, flags) : CURLUE_BAD_HANDLE;
}

CURLUcode curl_url_get(CURLU* url, CURLUPart part, char** text, unsigned int flags) {
  const auto f = library().curl_url_get;
  return f ? f(url, part, text, flags) : CURLUE_BAD_HANDLE;
}

void curl_url_cleanup(CURLU* url) {
  if (const auto f = library().curl_url_cleanup) f(url);
}

const char* curl_url_strerror(CURLUcode code) {
  const auto f = library().curl_url_strerror;
  return f ? f(code) : kUnavailable;
}

}  // extern "C"
