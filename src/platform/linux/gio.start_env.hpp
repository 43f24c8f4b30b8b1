#pragma once
// The environment that GTK and WebKit read at start-up, settled before either starts.

namespace charvex::linux_desktop {

// Call first thing, before GTK is initialised and before any thread exists (it changes
// the process environment, which WebKit's helper processes inherit).
void prepare_start_environment();

}  // namespace charvex::linux_desktop
