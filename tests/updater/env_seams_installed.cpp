// The updater suites run with the environment's test seams installed, as the
// test host does.
#include "support/update_env_seams.h"

namespace {

[[maybe_unused]] const bool kInstalled = (zv::test_support::install_update_env_seams(), true);

}  // namespace
