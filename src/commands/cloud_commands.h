#pragma once
// The cloud client's commands as the dispatcher's table calls them: each reads its arguments
// from the call and runs its body with the shared SyncClientState.
#include "commands/dispatcher.h"

namespace vesperly {

Task<CommandOutcome> pair_device_with_code_command(CommandCall call);
CommandOutcome disconnect_device_command(CommandCall& call);
Task<CommandOutcome> desktop_api_request_command(CommandCall call);
// Stops the page's request proxy call with that id: true when one was in flight, false when
// that page has none under that id (never given, or already ended).
CommandOutcome cancel_desktop_api_request_command(CommandCall& call);
Task<CommandOutcome> desktop_auth_request_command(CommandCall call);
Task<CommandOutcome> desktop_stream_single_link_command(CommandCall call);

}  // namespace vesperly
