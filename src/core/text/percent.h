// Percent-coding (RFC 3986 and application/x-www-form-urlencoded): one
// encoder whose callers say which bytes besides ASCII letters and digits they
// keep, and one decoder. Pure functions on bytes; any thread may call them.
#pragma once

#include <string>
#include <string_view>

namespace zv::core {

// The unreserved marks of RFC 3986: with the letters and digits, what a path
// segment or a query value keeps, every reserved byte escaped.
inline constexpr std::string_view kUnreservedMarks = "-._~";

// How an encoding writes a space: as "%20", or as "+" (form values).
enum class SpaceAs { escape, plus };

// Every byte but ASCII letters, digits and the bytes of `keep` as %XX with
// upper-case hexadecimal digits; a space as "+" when space is SpaceAs::plus
// (and ' ' is not in keep).
std::string percent_encode(std::string_view bytes, std::string_view keep = kUnreservedMarks,
                           SpaceAs space = SpaceAs::escape);

// Every "%" followed by two hexadecimal digits (either case) as the byte they
// name; every other byte, a "%" without two digits after it and "+" included,
// as it is. The result is bytes: it need not be UTF-8.
std::string percent_decode(std::string_view text);

}  // namespace zv::core
