// The tile layers between two devices through a real Apache mod_dav server,
// with the desktop's reader handed to the sync as the application does.
#include <gtest/gtest.h>

#include <string>

#include "desktop/tiles/tile_files.h"
#include "services/sync/run.h"
#include "support/apache_dav.h"
#include "support/file_text.h"
#include "support/temp_dir.h"

namespace zv::desktop::tiles {
namespace {

using test_support::read_text;
using test_support::write_text;

struct Device {
  explicit Device(std::string name) : dir("tile-sync-" + name) {
    config = sync::default_sync_config();
    config.device_name = std::move(name);
    config.account = test_support::ApacheDav::kUser;
    config.kdf_iterations = 2;
  }
  test_support::TempDir dir;
  sync::SyncConfig config;
};

// The desk, on a newer build, keeps a layer this build has no word for: the
// laptop does not take the file in (it would read every layer as the
// default, and its next change of a layer would send a file of that one
// entry over the desk's). The laptop goes on with its own layers, and the
// desk keeps its file as written.
TEST(TileLayersSyncOnApache, AFileThisBuildCannotReadIsNotTakenInAndTheDeskKeepsItsLayers) {
  test_support::ApacheDav server;
  ASSERT_TRUE(server.ok()) << server.why_not();
  Device desk("desk"), laptop("laptop");
  for (Device* d : {&desk, &laptop}) {
    d->config.server_url = server.url();
    d->config.remote_dir = "素舟-layers";
  }
  auto sync = [&](const Device& d) {
    sync::SyncRequest request{d.dir.path(),
                              d.config,
                              test_support::ApacheDav::kPassword,
                              "correct horse battery",
                              [](const sync::SyncProgress&) {},
                              std::make_shared<TileLayersFileReader>()};
    auto r = sync::run_sync(request);
    EXPECT_TRUE(r) << d.config.device_name << ": " << (r ? "" : r.error().message);
    std::vector<std::string> told;
    if (r) {
      for (const sync::SyncConflict& c : r->conflicts) told.push_back(c.path);
    }
    return told;
  };
  auto set = [](const Device& d, const std::string& key, TileLayer layer) {
    ASSERT_TRUE(update_tile_layers(d.dir.path(), [&](TileLayerMap& m) {
      m[key] = layer;
      return true;
    }));
  };
  set(laptop, "todo", TileLayer::top);
  const std::string newer = R"({"layers":{"calendar-window":"bottom","n1":"middle","todo":"top"}})";
  write_text(desk.dir.path() / "tile-layers.json", newer);
  EXPECT_EQ(sync(desk), std::vector<std::string>{});

  EXPECT_EQ(sync(laptop), std::vector<std::string>{"tile-layers.json"}) << "not merged in";
  set(laptop, "n2", TileLayer::bottom);
  EXPECT_EQ(sync(laptop), std::vector<std::string>{"tile-layers.json"}) << "told again";
  EXPECT_EQ(load_tile_layers(laptop.dir.path()), (TileLayerMap{{"n2", TileLayer::bottom}, {"todo", TileLayer::top}}));

  sync(desk);
  EXPECT_EQ(read_text(desk.dir.path() / "tile-layers.json"), newer) << "the desk keeps its layers";
}

}  // namespace
}  // namespace zv::desktop::tiles
