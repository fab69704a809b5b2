// libcurl, the HTTP client library of sync, the cloud account and the
// updater, is opened the first time the program calls one of its functions,
// not when the program starts. Opening it maps the libraries it links (the
// TLS stacks, LDAP, RTMP, SSH) and runs their set-up, which a start that
// makes no request, such as the desktop's first screen, has no use for.
//
// curl_library.cpp defines the libcurl functions this program calls under
// libcurl's own names and signatures, so callers include <curl/curl.h> and
// call them as usual; each one opens the library once (thread-safe) and
// forwards to the library's own. When the library cannot be opened, the
// functions that make a handle answer null, the others CURLE_FAILED_INIT (or
// a URL error), and the ones that free do nothing: every caller already
// treats a null handle as "no client".
#pragma once

namespace zv::net {

// Whether libcurl has been opened in this process.
bool curl_library_opened();

}  // namespace zv::net
