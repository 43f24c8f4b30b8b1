#include "platform/fake/recording_clipboard.hpp"

namespace charvex::platform {

// The text alone, as the one format a fake selection holds after a write of text.
ClipboardContents text_contents(std::string text) {
  return {{ClipboardFormat{std::string(plain_text_target), {}, 8, std::move(text)}}};
}

std::optional<std::string> text_of(const ClipboardContents& contents) {
  for (const ClipboardFormat& format : contents.formats) {
    if (format.target == plain_text_target) return format.bytes;
  }
  return std::nullopt;
}

// "é" for the text alone; "é +text/html +image/png" with other formats; "+image/png" for a
// picture alone.
std::string describe(const ClipboardContents& contents) {
  std::string out = text_of(contents).value_or("");
  for (const ClipboardFormat& format : contents.formats) {
    if (format.target == plain_text_target) continue;
    if (!out.empty()) out += ' ';
    out += '+' + format.target;
  }
  return out;
}

}  // namespace charvex::platform
