/*
 * Plays the desktop panel for a status item over D-Bus. A thread with its own GLib main loop
 * serves the watcher object and records the bus name and object path of the item that registers
 * last. The test's thread waits for that registration, then asks the item for its menu path, reads
 * the layout and sends clicks with calls of its own on the same connection. The recorded name and
 * path are shared between the two threads and guarded by one lock, which is released before any
 * call to the item.
 */
#include "tests/engine/menu_bar/panel.hpp"

#include <cstdlib>

#include "tests/support/eventually.hpp"

namespace menu_bar_test {

namespace {

constexpr const char* WATCHER_NAME = "org.kde.StatusNotifierWatcher";
// GDBus passes on only the methods and properties declared here, so the handlers below can treat
// whatever they do not test for by name as the remaining declared member.
constexpr const char* WATCHER_XML = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
  </interface>
</node>)";

// Takes ownership of the error: the message is copied before the error is freed, and a null error
// still gives a text.
std::string take_error(GError* error) {
  std::string text = error ? error->message : "unknown error";
  if (error) g_error_free(error);
  return text;
}

// Reads one (id, properties, children) item. A menu may leave out properties that have their
// default value, so a missing one keeps the default in MenuEntry: visible, enabled, not a
// separator. The "&s" strings point into props and must be copied before it is released.
MenuEntry entry_of(GVariant* item) {
  MenuEntry entry;
  GVariant* props = nullptr;
  GVariant* children = nullptr;
  g_variant_get(item, "(i@a{sv}@av)", &entry.id, &props, &children);
  const gchar* text = nullptr;
  if (g_variant_lookup(props, "label", "&s", &text)) entry.label = text;
  gboolean flag = TRUE;
  if (g_variant_lookup(props, "visible", "b", &flag)) entry.visible = flag;
  if (g_variant_lookup(props, "enabled", "b", &flag)) entry.enabled = flag;
  if (g_variant_lookup(props, "type", "&s", &text)) entry.separator = std::string(text) == "separator";
  g_variant_unref(props);
  g_variant_unref(children);
  return entry;
}

}  // namespace

Panel::Panel() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!address) {
    error_ = "no session bus";
    return;
  }
  context_ = g_main_context_new();
  loop_ = g_main_loop_new(context_, FALSE);
  std::promise<std::string> ready;
  auto started = ready.get_future();
  thread_ = std::jthread([this, &ready, address = std::string(address)] {
    // Has to come before the object is registered: GDBus runs the handlers in the context that is
    // the thread's default at registration, and this is the one the loop below runs.
    g_main_context_push_thread_default(context_);
    GError* error = nullptr;
    bus_ = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!bus_) return ready.set_value("cannot reach the session bus: " + take_error(error));
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(WATCHER_XML, nullptr);
    static const GDBusInterfaceVTable vtable{on_call, on_property, nullptr, {}};
    const guint object = g_dbus_connection_register_object(
        bus_, "/StatusNotifierWatcher", node->interfaces[0], &vtable, this, nullptr, &error);
    g_dbus_node_info_unref(node);
    if (object == 0) return ready.set_value("cannot serve the watcher: " + take_error(error));
    // The name is requested after the object is registered, so an item that reacts to the name
    // appearing finds the object already there.
    GVariant* reply = g_dbus_connection_call_sync(
        bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", WATCHER_NAME, 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
        &error);
    if (!reply) return ready.set_value("cannot own the watcher's name: " + take_error(error));
    g_variant_unref(reply);
    ready.set_value("");
    g_main_loop_run(loop_);
    g_dbus_connection_unregister_object(bus_, object);
    g_main_context_pop_thread_default(context_);
  });
  // Blocks until the thread reports an error or an empty string, so error() has its final value
  // once the constructor returns.
  error_ = started.get();
}

Panel::~Panel() {
  if (loop_) g_main_loop_quit(loop_);
  // The thread uses the connection, loop and context, so it must have ended before they are
  // released. Without a bus address there is no thread, and the pointers are null.
  if (thread_.joinable()) thread_.join();
  if (bus_) {
    g_dbus_connection_close_sync(bus_, nullptr, nullptr);
    g_object_unref(bus_);
  }
  if (loop_) g_main_loop_unref(loop_);
  if (context_) g_main_context_unref(context_);
}

void Panel::on_call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                    GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
  auto& panel = *static_cast<Panel*>(self);
  if (std::string(method) == "RegisterStatusNotifierItem") {
    const gchar* service = nullptr;
    g_variant_get(parameters, "(&s)", &service);
    std::lock_guard held(panel.lock_);
    // An item names either its object path (on the caller's connection) or its bus name.
    if (service[0] == '/') {
      // For example, "/Item" sent by ":1.7" is stored as ":1.7" and "/Item", while
      // "org.example.Item" is stored with the default path. Both strings change under one lock, so
      // a reader never pairs an old name with a new path.
      panel.item_bus_ = sender;
      panel.item_path_ = service;
    } else {
      panel.item_bus_ = service;
      panel.item_path_ = "/StatusNotifierItem";
    }
    panel.changed_.notify_all();
  }
  // Both declared methods return nothing, so a host registration also gets this empty reply and
  // its caller is not left waiting.
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* Panel::on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                             const gchar* property, GError**, gpointer self) {
  auto& panel = *static_cast<Panel*>(self);
  const std::string name = property;
  if (name == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
  if (name == "ProtocolVersion") return g_variant_new_int32(0);
  // The remaining property is the item list: the name and path joined, such as ":1.7/Item", or an
  // empty list before any registration.
  GVariantBuilder items;
  g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
  std::lock_guard held(panel.lock_);
  if (!panel.item_bus_.empty())
    g_variant_builder_add(&items, "s", (panel.item_bus_ + panel.item_path_).c_str());
  return g_variant_builder_end(&items);
}

bool Panel::registered(std::chrono::milliseconds limit) {
  std::unique_lock held(lock_);
  // The condition is checked before waiting, so an item that registered earlier gives true at
  // once; false means the limit passed.
  return changed_.wait_for(held, limit, [&] { return !item_bus_.empty(); });
}

std::optional<std::string> Panel::menu_path() {
  std::string bus, path;
  {
    // Copied so that the lock is free during the call below, which can block for up to five
    // seconds while on_call needs the lock.
    std::lock_guard held(lock_);
    bus = item_bus_;
    path = item_path_;
  }
  if (bus.empty()) return std::nullopt;
  GVariant* reply =
      g_dbus_connection_call_sync(bus_, bus.c_str(), path.c_str(), "org.freedesktop.DBus.Properties", "Get",
                                  g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Menu"),
                                  G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  if (!reply) return std::nullopt;
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  std::optional<std::string> menu;
  // A Menu property of any other type counts as no menu.
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH)) menu = g_variant_get_string(value, nullptr);
  g_variant_unref(value);
  g_variant_unref(reply);
  return menu;
}

std::vector<MenuEntry> Panel::menu() {
  const auto path = menu_path();
  if (!path) return {};
  std::string bus;
  {
    std::lock_guard held(lock_);
    bus = item_bus_;
  }
  const gchar* none[] = {nullptr};
  // Asks for the tree from root id 0 at full depth, and the empty name list requests all
  // properties. Only the root's direct children are used. A failed call gives the same empty list
  // as an item without a menu.
  GVariant* reply =
      g_dbus_connection_call_sync(bus_, bus.c_str(), path->c_str(), "com.canonical.dbusmenu", "GetLayout",
                                  g_variant_new("(ii^as)", 0, -1, none), G_VARIANT_TYPE("(u(ia{sv}av))"),
                                  G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  if (!reply) return {};
  GVariant* root = g_variant_get_child_value(reply, 1);
  GVariant* children = g_variant_get_child_value(root, 2);
  std::vector<MenuEntry> entries;
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    // Each child comes wrapped in a variant, so it is unboxed before entry_of; both steps return a
    // reference that is released here.
    GVariant* boxed = g_variant_get_child_value(children, i);
    GVariant* item = g_variant_get_variant(boxed);
    entries.push_back(entry_of(item));
    g_variant_unref(item);
    g_variant_unref(boxed);
  }
  g_variant_unref(children);
  g_variant_unref(root);
  g_variant_unref(reply);
  return entries;
}

bool Panel::click(const std::string& label) {
  const auto path = menu_path();
  if (!path) return false;
  // The layout is fetched anew for each click, so the id sent is the one the item uses now. The
  // first entry with the label is taken, whether or not it is visible or enabled.
  for (const MenuEntry& entry : menu()) {
    if (entry.label != label) continue;
    std::string bus;
    {
      std::lock_guard held(lock_);
      bus = item_bus_;
    }
    // No reply is awaited: the item's confirmation holds its process until it is answered.
    g_dbus_connection_call(bus_, bus.c_str(), path->c_str(), "com.canonical.dbusmenu", "Event",
                           g_variant_new("(isvu)", entry.id, "clicked", g_variant_new_int32(0), 0u), nullptr,
                           G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
    // True means the click was sent, not that the item acted on it; callers have to watch for the
    // effect.
    return true;
  }
  return false;
}

}  // namespace menu_bar_test
