/*
 * Gathers the compiled-in settings into one ShellConfig value, and adds two callbacks for what is
 * only known at run time: a requested page file and a lost web view.
 */
#include "app/shell_config.hpp"

#include "app/app_icon.hpp"
#include "app/config.hpp"
#include "app/diagnostics.hpp"
#include "app/page_assets.hpp"

namespace charvex {

platform::ShellConfig shell_config() {
  platform::ShellConfig shell;
  shell.identifier = config::identifier;
  shell.panel_label = config::panel_label;
  shell.panel_title = config::panel_title;
  shell.panel_width = config::panel_width;
  shell.panel_height = config::panel_height;
  shell.panel_page = config::panel_page;
  shell.content_security_policy = config::content_security_policy;
  shell.panel_background = config::panel_background;
  // Captures nothing, so it needs no application state to exist when it is called.
  shell.on_view_lost = [] { report_error_line("the web view failed and could not be brought back"); };
  shell.icon_png = app_icon_png_32();
  // An unknown path gives nullopt rather than an empty PageFile, which keeps a missing file
  // distinct from one with no bytes.
  shell.find_page_file = [](std::string_view path) -> std::optional<platform::PageFile> {
    const auto asset = find_page_asset(path);
    if (!asset) return std::nullopt;
    return platform::PageFile{asset->bytes, asset->mime_type};
  };
  return shell;
}

}  // namespace charvex
