#pragma once
// One copy at a time where there is no session bus: the running copy listens on a Unix
// socket in the user's runtime folder ($XDG_RUNTIME_DIR/<identifier>.socket) and holds a
// lock on a file beside it (<identifier>.lock) for as long as it runs. The lock says who
// owns the socket's path: the kernel lets go of it when the owner ends however it ends, so
// a socket left by a killed copy is known to be stale and is replaced, and of two copies
// starting at once only the one that got the lock listens.
#include <memory>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "platform/desktop.hpp"

namespace charvex::linux_desktop {

// Whether `folder` may hold the socket: an absolute path of a folder that belongs to this
// user and that neither its group nor others may write to (anyone who could would be able
// to put their own socket in its place).
Status check_runtime_folder(const std::string& folder);

// A channel over the socket in `folder`. claim() and send() check the folder first and fail
// when it is unfit. The requests are served by the GLib main context that is the thread's
// default where claim() runs (the UI thread's loop in the program), and reach the handler
// on that context's thread.
std::unique_ptr<platform::InstanceChannel> create_socket_instance_channel(
    std::string folder, std::string_view identifier);

}  // namespace charvex::linux_desktop
