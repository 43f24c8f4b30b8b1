#include "platform/linux/wkg.webview.hpp"

namespace charvex::linux_desktop {

// window.charvex for the page. Every answer of the backend arrives as one JSON text
// {"ok": bool, "value": ...}, so that a failed command rejects with its error value itself
// (a plain string) rather than with the Error object WebKit makes of a reply error.
const std::string_view bridge_script = R"js((() => {
  "use strict";
  const channel = window.webkit.messageHandlers.charvex;
  const listeners = new Map();
  window.charvex = Object.freeze({
    invoke(name, args) {
      const message = JSON.stringify({ name, args: args === undefined ? {} : args });
      return channel.postMessage(message).then((text) => {
        const answer = JSON.parse(text);
        if (answer.ok) return answer.value;
        throw answer.value;
      });
    },
    listen(event, handler) {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event).add(handler);
      return () => listeners.get(event).delete(handler);
    },
    __emit(event, payload) {
      for (const handler of listeners.get(event) || []) {
        try {
          handler(payload);
        } catch (error) {
          console.error(error);
        }
      }
    },
  });
})();
)js";

}  // namespace charvex::linux_desktop
