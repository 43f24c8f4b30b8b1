#pragma once
// The commands the page calls, behind one dispatcher.
#include <functional>
#include <string>

#include "app/app.hpp"

namespace charvex {

// The command handler: runs a command by name with its JSON arguments and answers once on
// the UI thread. Call on the UI thread; "search" goes to the worker pool.
void invoke(App& app, const std::string& name, const std::string& args_json,
            std::function<void(platform::CommandReply)> reply);

// Writes the sheets' part of the boot answer ahead of the page's call (UI thread).
void prepare_boot_answer(App& app);

}  // namespace charvex
