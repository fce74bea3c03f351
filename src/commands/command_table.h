#pragma once
#include <vector>

#include "commands/dispatcher.h"

namespace vesperly {

// The commands, in the order in which the dispatcher tests their names.
std::vector<CommandSpec> command_table();

// A command whose body is not in this build yet answers this text.
CommandOutcome not_built_yet(std::string_view command);

}  // namespace vesperly
