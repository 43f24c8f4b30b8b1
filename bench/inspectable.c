/* Preloaded by bench/desktop_latency.py into a release build of charvex: keeps the web
 * view's developer extras on whatever the program asks, so that WebKit's remote inspector
 * (WEBKIT_INSPECTOR_HTTP_SERVER) can time the page from inside. The program itself carries
 * nothing for the benchmark. */
#define _GNU_SOURCE
#include <dlfcn.h>

typedef struct _WebKitSettings WebKitSettings;

void webkit_settings_set_enable_developer_extras(WebKitSettings* settings, int enabled) {
  static void (*real)(WebKitSettings*, int) = 0;
  (void)enabled;
  if (!real) real = (void (*)(WebKitSettings*, int))dlsym(
      RTLD_NEXT, "webkit_settings_set_enable_developer_extras");
  if (real) real(settings, 1);
}
