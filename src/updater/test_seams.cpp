/*
 * Keeps one process-wide set of seams, null until installed; installing again destroys the earlier
 * set and ends the life of pointers to it.
 */
#include "updater/test_seams.h"

#include <memory>

namespace zv::updater {

namespace {

std::unique_ptr<const UpdateTestSeams>& installed() {
  static std::unique_ptr<const UpdateTestSeams> seams;
  return seams;
}

}  // namespace

void install_update_test_seams(UpdateTestSeams seams) {
  installed() = std::make_unique<const UpdateTestSeams>(std::move(seams));
}

const UpdateTestSeams* update_test_seams() { return installed().get(); }

}  // namespace zv::updater
