#include "platform/linux/wkg.webview.hpp"

namespace charvex::linux_desktop {

// The page bridge's transport in WebKit (see ui/bridge.js). A call goes to the "charvex"
// script message handler as the text {"name", "args"}; the reply is the text
// {"ok": bool, "value": ...}, so that a failed command reaches the page as its own error
// text rather than as the Error object WebKit makes of a reply error. Events come as calls
// of window.charvexEvent (WebKitPanelView::emit), which the page cannot replace.
const std::string_view transport_script = R"js((() => {
  "use strict";
  const channel = window.webkit.messageHandlers.charvex;
  window.charvexTransport = {
    call(name, args) {
      return channel.postMessage(JSON.stringify({ name, args })).then((text) => JSON.parse(text));
    },
    events(emit) {
      Object.defineProperty(window, "charvexEvent", { value: emit });
    },
  };
})();
)js";

}  // namespace charvex::linux_desktop
