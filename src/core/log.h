// The application's diagnostic lines: one sink for the whole process,
// standard error unless a test has put another in its place.
//
// log_line writes one line; the default sink writes it and a newline to
// standard error in one write, without holding a lock. Any thread may call
// both functions: a lock serialises the lines given to a sink that was set and
// the swap, so once set_log_sink has returned no line goes to the sink it
// replaced. A sink must not call log_line itself.
#pragma once

#include <functional>
#include <string_view>

namespace zv::core {

using LogSink = std::function<void(std::string_view line)>;

// Hands one line (without its newline) to the sink.
void log_line(std::string_view line);

// Puts `sink` in place (an empty one restores standard error) and returns the
// sink it replaced.
LogSink set_log_sink(LogSink sink);

// A sink for one scope: set in the constructor, the one before restored in
// the destructor.
class ScopedLogSink {
 public:
  explicit ScopedLogSink(LogSink sink) : previous_(set_log_sink(std::move(sink))) {}
  ~ScopedLogSink() { set_log_sink(std::move(previous_)); }
  ScopedLogSink(const ScopedLogSink&) = delete;
  ScopedLogSink& operator=(const ScopedLogSink&) = delete;

 private:
  LogSink previous_;
};

}  // namespace zv::core
