// The update helper mode of the executable.
#pragma once

#include <string>
#include <vector>

namespace zv::updater {

// The arguments after --update-helper, unconverted; returns the process exit status.
int update_helper_main(const std::vector<std::string>& args);

}  // namespace zv::updater
