#include "updater/helper.h"

#include <cstdio>

namespace zv::updater {

int update_helper_main(const std::vector<std::string>& /*args*/) {
  // The helper's apply, test and watchdog modes are not part of this build;
  // every invocation is refused as invalid arguments.
  std::fputs("update helper: this build has no update helper\n", stderr);
  return 2;
}

}  // namespace zv::updater
