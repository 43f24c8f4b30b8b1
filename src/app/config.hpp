#pragma once
// The application's compiled-in configuration.
#include <cstdint>
#include <string_view>

namespace charvex::config {

inline constexpr std::string_view product_name = "Charvex";
// The project's version, from CMake's project() (CHARVEX_VERSION), its one place.
inline constexpr std::string_view version = CHARVEX_VERSION;
inline constexpr std::string_view identifier = "dev.charvex.app";
inline constexpr std::string_view state_file_name = "state.json";

inline constexpr std::string_view panel_label = "panel";
inline constexpr std::string_view panel_title = "Charvex";
inline constexpr std::string_view panel_page = "index.html";
inline constexpr std::int32_t panel_width = 620;   // logical pixels
inline constexpr std::int32_t panel_height = 460;
// The page's background (ui/style.css, --bg), which the window shows until the page paints.
inline constexpr std::uint32_t panel_background = 0x16161a;

inline constexpr std::string_view content_security_policy =
    "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:";

inline constexpr std::string_view panel_opened_event = "panel-opened";
// Sent after "panel-opened" when the panel opens on its settings view (the tray's
// "Settings…").
inline constexpr std::string_view open_settings_event = "open-settings";
// Sent when a tray starts or stops showing the icon, with {"shown": true or false}.
inline constexpr std::string_view tray_changed_event = "tray-changed";

}  // namespace charvex::config
