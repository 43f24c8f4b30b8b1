#pragma once
// Which targets of an X selection are kept when its contents are saved to be offered again.
#include <string>
#include <vector>

namespace charvex::linux_desktop {

// The targets worth asking for, in the order to ask: the text targets first (small, and
// what most pastes want), then the others in the owner's order, each once. Targets that
// are requests rather than data are left out: TARGETS, MULTIPLE and TIMESTAMP, which GTK
// answers itself, and DELETE, INSERT_SELECTION, INSERT_PROPERTY and SAVE_TARGETS, which
// ask the owner to act (DELETE would delete the user's selection).
std::vector<std::string> targets_to_save(const std::vector<std::string>& offered);

}  // namespace charvex::linux_desktop
