#include "app/startup.h"

#include <cstdio>

namespace zv::app {

// Replaced by the application assembly once the window layer lands.
int run(const std::vector<std::string>& /*args*/) {
  std::fputs("zindle-vellix: this build has no window backend yet\n", stderr);
  return 101;
}

}  // namespace zv::app
