#pragma once
// The CLIPBOARD (or PRIMARY) selection through GTK. The selection is owned from the GTK main loop;
// calls from other threads are marshalled there and wait for the answer.
#include <functional>
#include <memory>

#include <gdk/gdk.h>

#include "platform/desktop.hpp"

namespace charvex::linux_desktop {

using UiThreadRunner = std::function<void(std::function<void()>)>;

// `run_on_ui_thread` posts work to the GTK main loop (from any thread); `selection` is
// GDK_SELECTION_CLIPBOARD or GDK_SELECTION_PRIMARY.
std::unique_ptr<platform::Clipboard> create_gtk_clipboard(UiThreadRunner run_on_ui_thread,
                                                          GdkAtom selection);

}  // namespace charvex::linux_desktop
