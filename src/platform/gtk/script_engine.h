// How soon the web processes' JavaScript engine compiles and optimises the
// interface's code.
//
// JavaScriptCore runs a function in its interpreter, compiles it with its
// baseline JIT once its execution count (about 15 a call, 1 a loop turn)
// reaches 500, and optimises it further (the DFG and FTL compilers) once it
// has run about a thousand times. At start-up
// the interface runs much code that often only while it builds its first
// screen and seldom again; compiling it costs the web process memory that
// stays (machine code, its data, the compilers' own) and buys nothing later.
// The web processes inherit the engine's options from the environment of this
// process (`JSC_` + the option's name), so before WebKit starts they are told
// (`kScriptEngineDefaults`) to compile with the baseline JIT only code that
// has run about forty times as often (a count of 20000: some 1,300 calls, or
// a loop of 20,000 turns), and to optimise only code that has run about two
// hundred times as often (a count of 200000). The first optimising compile
// alone maps some 3.5 MiB of the compiler's own code; at 10000 the start-up's
// small helpers (the translation library's, the HTML sanitiser's, React's)
// were optimised before the first screen had settled, at 200000 none is.
// Code that stays hot, such as the editor's and the preview's work on every
// key in a big note, is compiled on the first keys and still reaches the
// optimising compilers. A value the user set is kept.
#pragma once

#include <span>
#include <string_view>

namespace zv::platform::gtk {

struct EnvDefault {
  std::string_view name;
  std::string_view value;
};

inline constexpr EnvDefault kScriptEngineDefaults[] = {
    {"JSC_thresholdForJITAfterWarmUp", "20000"},
    {"JSC_thresholdForJITSoon", "4000"},
    {"JSC_thresholdForOptimizeAfterWarmUp", "200000"},
    {"JSC_thresholdForOptimizeSoon", "200000"},
};

// Sets each variable to its value unless the environment already has it.
void set_env_defaults(std::span<const EnvDefault> defaults);

// Applies kScriptEngineDefaults for this process; call before WebKit starts
// (before the first web context). Idempotent.
void choose_script_engine_options();

}  // namespace zv::platform::gtk
