#include "commands/cloud_commands.h"

#include "cloud/event_stream.h"
#include "cloud/pairing.h"
#include "cloud/proxies.h"

namespace vesperly {

namespace {

constexpr std::string_view kNoSyncClient = "cloud client is not available";

std::string text_arg(const CommandCall& call, std::string_view key) { return call.args.text(key).value_or(""); }

}  // namespace

Task<CommandOutcome> pair_device_with_code_command(CommandCall call) {
  if (!call.app->sync_client) co_return make_error(std::string(kNoSyncClient));
  co_return co_await pair_device_with_code(*call.app, *call.app->sync_client, text_arg(call, "code"),
                                           call.args.text("deviceName"));
}

CommandOutcome disconnect_device_command(CommandCall& call) {
  if (!call.app->sync_client) return make_error(std::string(kNoSyncClient));
  return disconnect_device(*call.app, *call.app->sync_client);
}

Task<CommandOutcome> desktop_api_request_command(CommandCall call) {
  if (!call.app->sync_client) co_return make_error(std::string(kNoSyncClient));
  co_return co_await desktop_api_request(*call.app, *call.app->sync_client, text_arg(call, "method"),
                                         text_arg(call, "path"), call.args.text("body"));
}

Task<CommandOutcome> desktop_auth_request_command(CommandCall call) {
  if (!call.app->sync_client) co_return make_error(std::string(kNoSyncClient));
  co_return co_await desktop_auth_request(*call.app, *call.app->sync_client, text_arg(call, "path"),
                                          call.args.text("body"));
}

Task<CommandOutcome> desktop_stream_single_link_command(CommandCall call) {
  if (!call.app->sync_client) co_return make_error(std::string(kNoSyncClient));
  co_return co_await relay_single_link(*call.app->sync_client, text_arg(call, "text"), call.args.channel());
}

}  // namespace vesperly
