#include "services/sync/url_text.h"

#include <curl/curl.h>

#include <algorithm>

#include "config/unicode_text.h"

namespace zv::sync {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

void append_escaped(std::string& out, unsigned char c) {
  out.push_back('%');
  out.push_back(kHex[c >> 4]);
  out.push_back(kHex[c & 15]);
}

// Bytes that cannot stand in a URL (non-ASCII, controls, space and a few others).
std::string encode_loose_bytes(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if (c <= 0x20 || c >= 0x7F || c == '"' || c == '<' || c == '>' || c == '`' || c == '{' || c == '}') {
      append_escaped(out, c);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

}  // namespace

std::optional<ParsedUrl> parse_absolute_url(std::string_view raw) {
  const std::string text = encode_loose_bytes(raw);
  CURLU* h = curl_url();
  if (h == nullptr) return std::nullopt;
  std::optional<ParsedUrl> out;
  if (curl_url_set(h, CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
    char *url = nullptr, *scheme = nullptr, *path = nullptr, *host = nullptr, *port = nullptr;
    if (curl_url_get(h, CURLUPART_URL, &url, 0) == CURLUE_OK &&
        curl_url_get(h, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(h, CURLUPART_PATH, &path, 0) == CURLUE_OK) {
      (void)curl_url_get(h, CURLUPART_HOST, &host, 0);
      (void)curl_url_get(h, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT);
      std::string host_text = host != nullptr ? std::string(host) : std::string();
      std::transform(host_text.begin(), host_text.end(), host_text.begin(),
                     [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
      out = ParsedUrl{url, scheme, path, std::move(host_text), port != nullptr ? std::string(port) : std::string()};
    }
    curl_free(url);
    curl_free(scheme);
    curl_free(path);
    curl_free(host);
    curl_free(port);
  }
  curl_url_cleanup(h);
  return out;
}

bool is_token_safe_address(const ParsedUrl& url) {
  if (url.scheme == "https") return true;
  if (url.scheme != "http") return false;
  if (url.host == "localhost" || url.host == "[::1]") return true;
  // 127.0.0.0/8 written as a dotted quad of decimal numbers.
  if (!url.host.starts_with("127.")) return false;
  int parts = 0;
  std::size_t i = 0;
  while (i <= url.host.size()) {
    const auto dot = url.host.find('.', i);
    const std::string_view part =
        std::string_view(url.host).substr(i, dot == std::string::npos ? std::string::npos : dot - i);
    if (part.empty() || part.size() > 3 ||
        !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return false;
    if (std::stoi(std::string(part)) > 255) return false;
    ++parts;
    if (dot == std::string::npos) break;
    i = dot + 1;
  }
  return parts == 4;
}

std::string percent_encode_segment(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    if (unreserved(c)) {
      out.push_back(static_cast<char>(c));
    } else {
      append_escaped(out, c);
    }
  }
  return out;
}

std::string form_encode(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    if (unreserved(c) && c != '~') {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      append_escaped(out, c);
    }
  }
  return out;
}

std::string percent_decode(std::string_view s) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2])));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return config::utf8_lossy(out);
}

bool is_header_value(std::string_view v) {
  return std::none_of(v.begin(), v.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return (c < 0x20 && c != '\t') || c == 0x7F;
  });
}

std::optional<std::string> response_etag_as_sent(const std::map<std::string, std::string>& headers) {
  auto it = headers.find("etag");
  if (it == headers.end() || it->second.empty()) return std::nullopt;
  for (unsigned char c : it->second) {
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return std::nullopt;
  }
  return it->second;
}

}  // namespace zv::sync
