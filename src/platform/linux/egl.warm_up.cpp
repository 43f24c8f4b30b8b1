#include "platform/linux/egl.warm_up.hpp"

#include <dlfcn.h>

#include <system_error>

namespace charvex::linux_desktop {

namespace {

// From EGL/egl.h and EGL/eglext.h: the library is opened at run time, so that the program
// neither links it nor needs its headers.
using EglDisplay = void*;
using EglGetPlatformDisplay = EglDisplay (*)(unsigned platform, void* native_display,
                                             const long* attributes);
using EglInitialize = unsigned (*)(EglDisplay display, int* major, int* minor);
constexpr unsigned egl_platform_surfaceless_mesa = 0x31DD;

void load_egl_driver() {
  // Never closed: the driver stays loaded for WebKit.
  void* library = dlopen("libEGL.so.1", RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return;
  auto get_display =
      reinterpret_cast<EglGetPlatformDisplay>(dlsym(library, "eglGetPlatformDisplay"));
  auto initialize = reinterpret_cast<EglInitialize>(dlsym(library, "eglInitialize"));
  if (get_display == nullptr || initialize == nullptr) return;
  // A surfaceless display needs no connection to the X server, which is GDK's alone while
  // it starts; it loads the same driver as WebKit's display does.
  EglDisplay display = get_display(egl_platform_surfaceless_mesa, nullptr, nullptr);
  if (display == nullptr) return;
  int major = 0;
  int minor = 0;
  initialize(display, &major, &minor);
}

}  // namespace

std::jthread start_egl_warm_up() {
  try {
    return std::jthread(load_egl_driver);
  } catch (const std::system_error&) {
    return {};  // WebKit loads the driver itself, as without the warm-up
  }
}

}  // namespace charvex::linux_desktop
