#include "platform/linux/selection_targets.hpp"

#include <algorithm>
#include <array>
#include <string_view>

namespace charvex::linux_desktop {
namespace {

// From the ICCCM (section 2.6.2) and the clipboard managers' SAVE_TARGETS convention.
constexpr std::array<std::string_view, 7> requests = {
    "TARGETS", "MULTIPLE", "TIMESTAMP", "DELETE", "INSERT_SELECTION", "INSERT_PROPERTY", "SAVE_TARGETS",
};

// The ICCCM's text targets, and every MIME text type (text/plain, text/html, text/uri-list).
bool is_text(std::string_view target) {
  return target == "UTF8_STRING" || target == "STRING" || target == "TEXT" ||
         target == "COMPOUND_TEXT" || target.starts_with("text/");
}

}  // namespace

std::vector<std::string> targets_to_save(const std::vector<std::string>& offered) {
  std::vector<std::string> text, other;
  for (const std::string& target : offered) {
    if (target.empty() || std::ranges::find(requests, target) != requests.end()) continue;
    std::vector<std::string>& group = is_text(target) ? text : other;
    if (std::ranges::find(text, target) != text.end() || std::ranges::find(other, target) != other.end()) continue;
    group.push_back(target);
  }
  text.insert(text.end(), other.begin(), other.end());
  return text;
}

}  // namespace charvex::linux_desktop
