/*
 * Builds a flat menu of libdbusmenu items under one root, publishes it at an object path and turns
 * an item's activation into a call with that item's id. The constructor does all the building;
 * afterwards only the tick state of check items changes. Signal handlers hold raw pointers into
 * Parts, so Parts has to stay at its address and outlive the items.
 */
#include "platform/linux/dbusmenu.menu.hpp"

#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>

#include <utility>

namespace charvex::linux_desktop {

// Owns one reference to the server and one to the root; the pointers in checks are borrowed, and
// the root keeps those items alive.
struct DbusMenu::Parts {
  DbusmenuServer* server = nullptr;
  DbusmenuMenuitem* root = nullptr;
  std::function<void(const std::string&)> on_choice;
  // One per item, handed to the item's signal; owned here so they outlive the items.
  std::vector<std::unique_ptr<std::string>> ids;
  // The check items, by id.
  std::vector<std::pair<std::string, DbusmenuMenuitem*>> checks;
};

namespace {

struct Choice {
  DbusMenu* menu;
  std::string id;
};

}  // namespace

DbusMenu::DbusMenu(const char* object_path, const std::vector<platform::TrayMenuItem>& items,
                   std::function<void(const std::string&)> on_choice)
    : m_parts(std::make_unique<Parts>()) {
  m_parts->on_choice = std::move(on_choice);
  m_parts->server = dbusmenu_server_new(object_path);
  m_parts->root = dbusmenu_menuitem_new();
  for (const platform::TrayMenuItem& item : items) {
    DbusmenuMenuitem* entry = dbusmenu_menuitem_new();
    dbusmenu_menuitem_property_set(entry, DBUSMENU_MENUITEM_PROP_LABEL, item.text.c_str());
    dbusmenu_menuitem_property_set_bool(entry, DBUSMENU_MENUITEM_PROP_ENABLED, item.enabled);
    // checked is optional: empty makes a plain item, while false still makes a check item, shown
    // unticked.
    if (item.checked) {
      dbusmenu_menuitem_property_set(entry, DBUSMENU_MENUITEM_PROP_TOGGLE_TYPE,
                                     DBUSMENU_MENUITEM_TOGGLE_CHECK);
      dbusmenu_menuitem_property_set_int(entry, DBUSMENU_MENUITEM_PROP_TOGGLE_STATE,
                                         *item.checked ? DBUSMENU_MENUITEM_TOGGLE_STATE_CHECKED
                                                       : DBUSMENU_MENUITEM_TOGGLE_STATE_UNCHECKED);
      m_parts->checks.emplace_back(item.id, entry);
    }
    // Each string has its own allocation, so its address holds when the vector grows; the signal
    // gets that address, not a copy.
    auto& id = m_parts->ids.emplace_back(std::make_unique<std::string>(item.id));
    // The handler finds the callback through the parts, which live as long as the items.
    g_object_set_data(G_OBJECT(entry), "charvex-parts", m_parts.get());
    g_signal_connect(entry, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED,
                     G_CALLBACK(+[](DbusmenuMenuitem* chosen, guint, gpointer data) {
                       auto* parts = static_cast<Parts*>(g_object_get_data(G_OBJECT(chosen), "charvex-parts"));
                       if (parts != nullptr && parts->on_choice) {
                         parts->on_choice(*static_cast<std::string*>(data));
                       }
                     }),
                     id.get());
    dbusmenu_menuitem_child_append(m_parts->root, entry);
    // The root took its own reference on append, so this drops the one from creation.
    g_object_unref(entry);
  }
  dbusmenu_server_set_root(m_parts->server, m_parts->root);
}

void DbusMenu::set_checked(const std::string& id, bool checked) {
  for (auto& [check_id, entry] : m_parts->checks) {
    if (check_id != id) continue;
    dbusmenu_menuitem_property_set_int(entry, DBUSMENU_MENUITEM_PROP_TOGGLE_STATE,
                                       checked ? DBUSMENU_MENUITEM_TOGGLE_STATE_CHECKED
                                               : DBUSMENU_MENUITEM_TOGGLE_STATE_UNCHECKED);
  }
}

DbusMenu::~DbusMenu() {
  // This body runs before m_parts is destroyed, so the ids and the callback still exist while
  // these references are dropped.
  g_object_unref(m_parts->root);
  g_object_unref(m_parts->server);
}

}  // namespace charvex::linux_desktop
