/*
 * Adapts calls from a page to the functions that talk to the cloud. Each command first makes sure
 * the shared client record exists, then hands its arguments on and returns the outcome it gets. An
 * API request that carries an id is also entered in the record's proxy_requests under a key made
 * from the calling page and that id, and the cancel command builds the same key to find it.
 */
#include "commands/cloud_commands.h"

#include "cloud/event_stream.h"
#include "cloud/pairing.h"
#include "cloud/proxies.h"

namespace vesperly {

namespace {

constexpr std::string_view kNoSyncClient = "cloud client is not available";

std::string text_arg(const CommandCall& call, std::string_view key) { return call.args.text(key).value_or(""); }

// The page's id under its own window and page serial: no other page can reach the call.
Result<ProxyRequestKey> request_key(const CommandCall& call, std::string id) {
  // Length is counted in bytes, and an id of exactly kMaxProxyRequestIdLength passes.
  if (id.empty() || id.size() > kMaxProxyRequestIdLength) return make_error(std::string(kInvalidRequestId));
  return ProxyRequestKey{call.caller.label, call.caller.document, std::move(id)};
}

}  // namespace

Task<CommandOutcome> pair_device_with_code_command(CommandCall call) {
  if (!call.app->sync_client) co_return make_error(std::string(kNoSyncClient));
  // deviceName is passed on as an optional, so a missing name stays distinct from an empty one.
  co_return co_await pair_device_with_code(*call.app, *call.app->sync_client, text_arg(call, "code"),
                                           call.args.text("deviceName"));
}

CommandOutcome disconnect_device_command(CommandCall& call) {
  if (!call.app->sync_client) return make_error(std::string(kNoSyncClient));
  return disconnect_device(*call.app, *call.app->sync_client);
}

Task<CommandOutcome> desktop_api_request_command(CommandCall call) {
  if (!call.app->sync_client) co_return make_error(std::string(kNoSyncClient));
  SyncClientState& client = *call.app->sync_client;
  // Without an id the call cannot be stopped, as before ids existed.
  const auto id = call.args.text("requestId");
  // Only a missing or null id takes this path; an empty string goes on to request_key and is
  // refused there.
  if (!id) {
    co_return co_await desktop_api_request(*call.app, client, text_arg(call, "method"), text_arg(call, "path"),
                                           call.args.text("body"));
  }
  auto key = request_key(call, *id);
  if (!key) co_return make_error(key.error());
  // Held until the call ends, so the id is free again then and a late cancel finds nothing.
  auto entry = client.proxy_requests->begin(*key);
  // Two running calls under one key would leave a cancel unable to tell them apart, so the second
  // is turned away.
  if (!entry) co_return make_error(std::string(kRequestIdInUse));
  // Awaiting here keeps entry alive in this coroutine's frame for the whole request; its cancel
  // handle is what links the request to the cancel command.
  co_return co_await desktop_api_request(*call.app, client, text_arg(call, "method"), text_arg(call, "path"),
                                         call.args.text("body"), entry->cancel());
}

CommandOutcome cancel_desktop_api_request_command(CommandCall& call) {
  if (!call.app->sync_client) return make_error(std::string(kNoSyncClient));
  auto key = request_key(call, text_arg(call, "requestId"));
  if (!key) return make_error(key.error());
  // Finding no call is a normal answer, since the request may end just before the cancel arrives.
  // Errors are kept for a missing client or a bad id.
  return OJson(call.app->sync_client->proxy_requests->cancel(*key));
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
