#pragma once
// The system's EGL driver, loaded on a thread of its own while GTK starts.
#include <thread>

namespace charvex::linux_desktop {

// WebKit sets up an EGL display in the UI process before it starts the page's web process,
// also when the page is drawn on the CPU, and the first EGL display of a process loads the
// driver: on a machine without a GPU Mesa's software driver with LLVM, about 130 ms of
// relocations and page faults on the UI thread, all before the web process exists. The
// thread started here loads it beside gtk_init and the panel window instead, so that
// WebKit finds it loaded. Its display stays open (a fraction of a MiB): closing it would
// unload the driver again. Without libEGL or a surfaceless EGL platform it does nothing.
//
// Start it once the environment and the locale are settled, which the driver reads and
// which no thread may read while they change. The returned thread is joined when it is
// destroyed; it is empty when no thread could be started.
std::jthread start_egl_warm_up();

}  // namespace charvex::linux_desktop
