// The application with the updater's test seams (support/update_env_seams.h):
// the executable the helper tests start. Never installed, never run by the
// run script.
#include <string>
#include <vector>

#include "app/entry.h"
#include "support/update_env_seams.h"

int main(int argc, char** argv) {
  zv::test_support::install_update_env_seams();
  std::vector<std::string> args(argv, argv + argc);
  return zv::app::app_main(args);
}
