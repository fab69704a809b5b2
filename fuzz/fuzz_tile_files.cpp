// The three tile files (tile-windows.json, tile-capsules.json, tile-layers.json):
// any text reads as a map (empty when one record is bad), and what a map is
// saved as reads back as the same map.
#include <unistd.h>
#include <filesystem>
#include <string>

#include "desktop/tiles/tile_files.h"
#include "fuzz_input.h"

namespace {

// A folder of this run's own, removed when the run ends.
struct ScratchDir {
  std::filesystem::path path;
  ScratchDir() {
    // Memory-backed when the system has it: every save flushes to disk.
    std::filesystem::path base = std::filesystem::is_directory("/dev/shm") ? std::filesystem::path("/dev/shm")
                                                                           : std::filesystem::temp_directory_path();
    path = base / ("zv-fuzz-tiles-" + std::to_string(::getpid()));
    std::filesystem::create_directories(path);
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

const std::filesystem::path& scratch_dir() {
  static const ScratchDir dir;
  return dir.path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zv;
  auto text = fuzz::text_of(data, size);
  const auto& dir = scratch_dir();

  auto windows = desktop::tiles::parse_tile_windows(text);
  fuzz::require(desktop::tiles::save_tile_windows(dir, windows).has_value());
  fuzz::require(desktop::tiles::load_tile_windows(dir) == windows);

  auto capsules = desktop::tiles::parse_tile_capsules(text);
  fuzz::require(desktop::tiles::save_tile_capsules(dir, capsules).has_value());
  fuzz::require(desktop::tiles::load_tile_capsules(dir) == capsules);

  auto layers = desktop::tiles::parse_tile_layers(text);
  auto read = desktop::tiles::read_tile_layers(text);
  fuzz::require(read ? *read == layers : layers.empty());
  fuzz::require(desktop::tiles::save_tile_layers(dir, layers).has_value());
  fuzz::require(desktop::tiles::load_tile_layers(dir) == layers);
  return 0;
}
