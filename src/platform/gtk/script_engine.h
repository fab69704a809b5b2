// How far the web processes' JavaScript engine optimises the interface's code.
//
// JavaScriptCore runs a function in its interpreter, then its baseline JIT,
// and optimises it further (the DFG and FTL compilers) once it has run about a
// thousand times. At start-up the interface runs much code that often only
// while it builds its first screen and seldom again; optimising it costs the
// web process several MiB that stay (compiler data and the optimised code)
// and buys nothing later. The web processes inherit the engine's options from
// the environment of this process (`JSC_` + the option's name), so before
// WebKit starts they are told to optimise only code that has run about ten
// times as often (`kScriptEngineDefaults`); code that stays hot, such as the
// editor's and the preview's work on every key in a big note, still reaches
// the optimising compilers. A value the user set is kept.
#pragma once

#include <span>
#include <string_view>

namespace zv::platform::gtk {

struct EnvDefault {
  std::string_view name;
  std::string_view value;
};

inline constexpr EnvDefault kScriptEngineDefaults[] = {
    {"JSC_thresholdForOptimizeAfterWarmUp", "10000"},
    {"JSC_thresholdForOptimizeSoon", "10000"},
};

// Sets each variable to its value unless the environment already has it.
void set_env_defaults(std::span<const EnvDefault> defaults);

// Applies kScriptEngineDefaults for this process; call before WebKit starts
// (before the first web context). Idempotent.
void choose_script_engine_options();

}  // namespace zv::platform::gtk
