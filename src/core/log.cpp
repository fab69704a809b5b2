/*
 * Routes diagnostic lines to a replaceable sink or, when none is set, to standard error. Both
 * public functions lock the mutex of the one process-wide Sink.
 */
#include "core/log.h"

#include <cstdio>
#include <mutex>
#include <string>
#include <utility>

namespace zv::core {

namespace {

struct Sink {
  std::mutex mutex;
  LogSink sink;
};

// Never destroyed: threads may still log while the process ends.
Sink& process_sink() {
  static Sink* const s = new Sink;
  return *s;
}

void write_to_stderr(std::string_view line) {
  // The newline is joined to the text first so that one fwrite call carries the whole line.
  std::string text(line);
  text.push_back('\n');
  std::fwrite(text.data(), 1, text.size(), stderr);
}

}  // namespace

void log_line(std::string_view line) {
  Sink& s = process_sink();
  {
    std::lock_guard lock(s.mutex);
    if (s.sink) {
      s.sink(line);
      return;
    }
  }
  write_to_stderr(line);
}

LogSink set_log_sink(LogSink sink) {
  Sink& s = process_sink();
  std::lock_guard lock(s.mutex);
  return std::exchange(s.sink, std::move(sink));
}

}  // namespace zv::core
