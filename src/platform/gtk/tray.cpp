/*
 * Puts the application's icon and menu in the desktop's tray, by an indicator or by a
 * GtkStatusIcon. The public calls go through on_main, so the state is touched on the main thread
 * alone. create picks the kind of icon and then builds the menu; with the status icon in use, a
 * name watch waits for a StatusNotifier host and on_watcher_appeared moves the icon over. A chosen
 * menu item travels from on_item through a posted task to the callback.
 */
#include "platform/gtk/tray.h"

#include <gtk/gtk.h>
#if defined(ZV_HAVE_APPINDICATOR)
#include <libayatana-appindicator/app-indicator.h>
#endif

#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "platform/gtk/app_icon.h"
#include "platform/gtk/errors.h"
#include "platform/gtk/gobject_ptr.h"

namespace zv::platform::gtk {

namespace {

// Asks the session bus whether a StatusNotifier watcher owns its name. No bus, an error or no
// answer within 2000 ms counts as no, so create falls back to the status icon. The call blocks the
// main thread, hence the limit.
bool watcher_running() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    g_clear_error(&error);
    return false;
  }
  GVariant* reply =
      g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                  "NameHasOwner", g_variant_new("(s)", "org.kde.StatusNotifierWatcher"),
                                  G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
  g_object_unref(bus);
  if (!reply) {
    g_clear_error(&error);
    return false;
  }
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned != FALSE;
}

// Either status_icon_ or indicator_ carries the tray once create has run; both are set only for a
// moment while on_watcher_appeared changes over. created_ guards the calls that need an icon.
class GtkTrayImpl final : public Tray {
 public:
  GtkTrayImpl(GtkMainThread& main, std::string identifier) : main_(main), identifier_(std::move(identifier)) {}
  ~GtkTrayImpl() override {
    // The watch carries a raw pointer to this object, so it ends before anything its callback
    // would use.
    if (watch_ != 0) g_bus_unwatch_name(watch_);
    if (menu_) gtk_widget_destroy(GTK_WIDGET(menu_));
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    if (status_icon_) g_object_unref(status_icon_);
    G_GNUC_END_IGNORE_DEPRECATIONS
#if defined(ZV_HAVE_APPINDICATOR)
    if (indicator_) g_object_unref(indicator_);
#endif
  }

  core::Status create(std::string_view id, std::string_view tooltip, std::vector<TrayMenuEntry> menu,
                      TrayCallbacks callbacks) override {
    return on_main([&]() -> core::Status {
      // A second create fails before it changes anything: the first one's callbacks, tooltip and
      // menu stay.
      if (created_) return std::unexpected(framework_error("the tray icon exists already"));
      callbacks_ = std::move(callbacks);
      tooltip_ = std::string(tooltip);
      auto icon = GObjectPtr<GdkPixbuf>::adopt(load_app_icon(identifier_, 16));
#if defined(ZV_HAVE_APPINDICATOR)
      if (watcher_running()) {
        // A failure here, such as a cache folder that cannot be written, is not passed on; the
        // status icon below takes over.
        if (auto made = create_indicator(std::string(id), icon.get()); made) {
          created_ = true;
          return set_menu_on_main(std::move(menu));
        }
      }
#endif
      G_GNUC_BEGIN_IGNORE_DEPRECATIONS
      status_icon_ = gtk_status_icon_new_from_pixbuf(icon.get());
      gtk_status_icon_set_name(status_icon_, std::string(id).c_str());
      gtk_status_icon_set_title(status_icon_, tooltip_.c_str());
      gtk_status_icon_set_tooltip_text(status_icon_, tooltip_.c_str());
      G_GNUC_END_IGNORE_DEPRECATIONS
      g_signal_connect(status_icon_, "activate", G_CALLBACK(&GtkTrayImpl::on_activate), this);
      g_signal_connect(status_icon_, "popup-menu", G_CALLBACK(&GtkTrayImpl::on_popup), this);
      created_ = true;
#if defined(ZV_HAVE_APPINDICATOR)
      // Kept for on_watcher_appeared, which makes the indicator long after `id` is gone.
      id_ = std::string(id);
      // GLib reports the name from the main loop, also when it is owned already, so an indicator
      // that failed above gets another try.
      watch_ = g_bus_watch_name(G_BUS_TYPE_SESSION, "org.kde.StatusNotifierWatcher", G_BUS_NAME_WATCHER_FLAGS_NONE,
                                &GtkTrayImpl::on_watcher_appeared, nullptr, this, nullptr);
#endif
      return set_menu_on_main(std::move(menu));
    });
  }

  // Carries the yes or no as a Status so that it can use on_main; a main loop that has ended
  // therefore reads as no icon.
  bool exists() override {
    return on_main([&]() -> core::Status {
             if (!created_) return std::unexpected(framework_error("no tray icon"));
             return {};
           })
        .has_value();
  }

  core::Status set_menu(std::vector<TrayMenuEntry> menu) override {
    return on_main([&] { return set_menu_on_main(std::move(menu)); });
  }

  core::Status set_tooltip(std::string_view tooltip) override {
    return on_main([&]() -> core::Status {
      if (!created_) return std::unexpected(framework_error("no tray icon"));
      // Kept as well as shown: an indicator made later takes its title from here.
      tooltip_ = std::string(tooltip);
      G_GNUC_BEGIN_IGNORE_DEPRECATIONS
      if (status_icon_) {
        gtk_status_icon_set_tooltip_text(status_icon_, tooltip_.c_str());
        gtk_status_icon_set_title(status_icon_, tooltip_.c_str());
      }
      G_GNUC_END_IGNORE_DEPRECATIONS
#if defined(ZV_HAVE_APPINDICATOR)
      if (indicator_) app_indicator_set_title(indicator_, tooltip_.c_str());
#endif
      return {};
    });
  }

  // True only when a tray really displays the icon: the status icon is embedded in one, or the
  // indicator is connected to its host. An icon that was created but has no tray to sit in gives
  // false.
  bool is_shown() override {
    return on_main([&]() -> core::Status {
             G_GNUC_BEGIN_IGNORE_DEPRECATIONS
             if (status_icon_ && gtk_status_icon_is_embedded(status_icon_)) return {};
             G_GNUC_END_IGNORE_DEPRECATIONS
#if defined(ZV_HAVE_APPINDICATOR)
             if (indicator_) {
               gboolean connected = FALSE;
               g_object_get(indicator_, "connected", &connected, nullptr);
               if (connected) return {};
             }
#endif
             return std::unexpected(framework_error("not shown"));
           })
        .has_value();
  }

 private:
  // Runs `work` at once on the main thread, else has it run there and waits, which is why the
  // callers' lambdas may capture by reference. `out` starts as the loop-ended error, so that is
  // the answer if the work never runs.
  core::Status on_main(const std::function<core::Status()>& work) {
    if (main_.is_main_thread()) return work();
    core::Status out = std::unexpected(loop_ended());
    main_.call([&] { out = work(); });
    return out;
  }

#if defined(ZV_HAVE_APPINDICATOR)
  // The indicator takes its icon by name from a folder, not as pixels, so the pixbuf is first
  // written there as a PNG. On failure indicator_ stays null and the caller keeps or makes the
  // status icon.
  core::Status create_indicator(const std::string& id, GdkPixbuf* icon) {
    std::filesystem::path folder = std::filesystem::path(g_get_user_cache_dir()) / identifier_ / "icons";
    std::error_code ec;
    // The error is not looked at here: without the folder, the save below fails and reports it.
    std::filesystem::create_directories(folder, ec);
    const std::string name = "zindle-vellix-tray";
    std::string file = (folder / (name + ".png")).string();
    if (!gdk_pixbuf_save(icon, file.c_str(), "png", nullptr, nullptr)) {
      return std::unexpected(framework_error("cannot write the tray icon"));
    }
    indicator_ = app_indicator_new_with_path(id.c_str(), name.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                             folder.string().c_str());
    app_indicator_set_title(indicator_, tooltip_.c_str());
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
    return {};
  }
#endif

  // `rebuild`: also when the entries are the ones shown (a new host takes the menu).
  core::Status set_menu_on_main(std::vector<TrayMenuEntry> entries, bool rebuild = false) {
    if (!created_) return std::unexpected(framework_error("no tray icon"));
    // The same entries keep the menu: one the user has open stays open (a
    // settings save that changes nothing in it would close it under the pointer).
    if (menu_ && !rebuild && entries == entries_) return {};
    GtkMenu* menu = GTK_MENU(gtk_menu_new());
    for (const TrayMenuEntry& e : entries) {
      GtkWidget* item = nullptr;
      switch (e.kind) {
        case TrayMenuEntry::Kind::separator:
          item = gtk_separator_menu_item_new();
          break;
        case TrayMenuEntry::Kind::check:
          item = gtk_check_menu_item_new_with_label(e.text.c_str());
          gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), e.checked ? TRUE : FALSE);
          // Remembers the state the entry was given, because GTK changes the item's own state on a
          // click; on_item reads this mark.
          if (e.checked) g_object_set_data(G_OBJECT(item), "zv-menu-checked", GINT_TO_POINTER(1));
          break;
        case TrayMenuEntry::Kind::item:
          item = gtk_menu_item_new_with_label(e.text.c_str());
          break;
      }
      if (e.kind != TrayMenuEntry::Kind::separator) {
        g_object_set_data_full(G_OBJECT(item), "zv-menu-id", g_strdup(e.id.c_str()), g_free);
        // Connected after the initial tick is set, so building a checked item does not count as a
        // choice.
        g_signal_connect(item, "activate", G_CALLBACK(&GtkTrayImpl::on_item), this);
      }
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    }
    gtk_widget_show_all(GTK_WIDGET(menu));
    // This reference keeps the menu alive for menu_, whichever icon uses it, until a later menu
    // replaces it.
    g_object_ref_sink(menu);
#if defined(ZV_HAVE_APPINDICATOR)
    if (indicator_) {
      // The indicator gets the new menu before the old one is destroyed below, so it is never left
      // with a dead one.
      app_indicator_set_menu(indicator_, menu);
      app_indicator_set_secondary_activate_target(indicator_, secondary_item(menu, entries));
    }
#endif
    if (menu_) gtk_widget_destroy(GTK_WIDGET(menu_));
    if (menu_) g_object_unref(menu_);
    menu_ = menu;
    entries_ = std::move(entries);
    return {};
  }

  // The menu's item of the entry marked for the secondary activation, or null.
  static GtkWidget* secondary_item(GtkMenu* menu, const std::vector<TrayMenuEntry>& entries) {
    // Items were appended in the order of the entries, separators included, so both are walked in
    // step: entry 2 belongs to the third child. If several entries are marked, the last wins.
    GList* items = gtk_container_get_children(GTK_CONTAINER(menu));
    GtkWidget* found = nullptr;
    std::size_t i = 0;
    for (GList* it = items; it && i < entries.size(); it = it->next, ++i) {
      if (entries[i].secondary_activate) found = GTK_WIDGET(it->data);
    }
    g_list_free(items);
    return found;
  }

  static void on_item(GtkMenuItem* item, gpointer data) {
    auto* self = static_cast<GtkTrayImpl*>(data);
    const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "zv-menu-id"));
    // GTK ticks or clears a check item as it is chosen. It keeps showing the
    // state it was given instead: a change the handler refuses leaves the
    // setting as it was, and one it makes comes with a new menu.
    if (GTK_IS_CHECK_MENU_ITEM(item)) {
      // The mark exists only on entries given as checked. One given checked and clicked is now
      // inactive, so TRUE differs from FALSE and it is ticked again.
      const bool given = g_object_get_data(G_OBJECT(item), "zv-menu-checked") != nullptr;
      auto* check = GTK_CHECK_MENU_ITEM(item);
      if (gtk_check_menu_item_get_active(check) != (given ? TRUE : FALSE)) {
        // Setting it back activates the item once more: that is no choice.
        g_signal_handlers_block_by_func(item, reinterpret_cast<gpointer>(&GtkTrayImpl::on_item), data);
        gtk_check_menu_item_set_active(check, given ? TRUE : FALSE);
        g_signal_handlers_unblock_by_func(item, reinterpret_cast<gpointer>(&GtkTrayImpl::on_item), data);
      }
    }
    if (!id || !self->callbacks_.on_item) return;
    // Later: the handler may replace this very menu.
    std::string chosen(id);
    // The id is captured as a copy, because the item's own string is freed with the item if the
    // menu is replaced before this runs.
    self->main_.post([self, chosen] {
      if (self->callbacks_.on_item) self->callbacks_.on_item(chosen);
    });
  }

#if defined(ZV_HAVE_APPINDICATOR)
  // A StatusNotifier host that starts after the icon was made: the icon moves
  // to it, and the fallback status icon goes.
  static void on_watcher_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer data) {
    auto* self = static_cast<GtkTrayImpl*>(data);
    // The watcher may come and go several times; once there is an indicator, a later appearance
    // changes nothing.
    if (self->indicator_) return;
    auto icon = GObjectPtr<GdkPixbuf>::adopt(load_app_icon(self->identifier_, 16));
    // The indicator is made first, so if that fails the status icon stays in use.
    if (!self->create_indicator(self->id_, icon.get())) return;
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    if (self->status_icon_) {
      g_signal_handlers_disconnect_by_data(self->status_icon_, self);
      gtk_status_icon_set_visible(self->status_icon_, FALSE);
      g_object_unref(self->status_icon_);
      self->status_icon_ = nullptr;
    }
    // The entries are the ones already shown, so without `rebuild` the call would return early and
    // leave the new indicator with no menu. They are passed by value, so the move into entries_
    // cannot disturb its own source.
    G_GNUC_END_IGNORE_DEPRECATIONS(void) self->set_menu_on_main(self->entries_, true);
  }
#endif

  // Comes from the status icon alone. With the indicator, the nearest thing is the entry marked
  // for secondary activation.
  static void on_activate(GtkStatusIcon*, gpointer data) {
    auto* self = static_cast<GtkTrayImpl*>(data);
    if (self->callbacks_.on_activate) self->callbacks_.on_activate();
  }

  static void on_popup(GtkStatusIcon*, guint, guint, gpointer data) {
    auto* self = static_cast<GtkTrayImpl*>(data);
    if (self->menu_) gtk_menu_popup_at_pointer(self->menu_, nullptr);
  }

  // Held by reference, so the main thread object must outlive the tray.
  GtkMainThread& main_;
  std::string identifier_;
  // Main thread only.
  bool created_ = false;
  TrayCallbacks callbacks_;
  std::string tooltip_;
  GtkMenu* menu_ = nullptr;
  // The entries menu_ was built from; set_menu_on_main compares against them to leave an unchanged
  // menu alone.
  std::vector<TrayMenuEntry> entries_;
  GtkStatusIcon* status_icon_ = nullptr;
#if defined(ZV_HAVE_APPINDICATOR)
  AppIndicator* indicator_ = nullptr;
  std::string id_;
  // Zero when create made the indicator straight away, as there is then nothing to wait for.
  guint watch_ = 0;
#endif
};

}  // namespace

// Shows nothing yet: the icon appears with create, and until then the menu and tooltip calls
// return an error.
std::shared_ptr<Tray> make_gtk_tray(GtkMainThread& main, std::string identifier) {
  return std::make_shared<GtkTrayImpl>(main, std::move(identifier));
}

}  // namespace zv::platform::gtk
