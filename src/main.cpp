/*
 * Copies the command line into strings and hands them to app_main.
 */
#include <string>
#include <vector>

#include "app/entry.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  return zv::app::app_main(args);
}
