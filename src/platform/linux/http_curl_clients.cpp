/*
 * Builds two libcurl clients, one with the sync settings and one with the stream settings, and
 * joins them with a device token store into one shared state.
 */
#include "platform/linux/http_curl_clients.h"

#include "core/constants.h"
#include "platform/linux/http_curl.h"
#include "platform/linux/secret_token_store.h"

namespace vesperly {

Result<std::shared_ptr<SyncClientState>> curl_sync_client_state(std::shared_ptr<DeviceTokenStore> store) {
  // Only the test build ever sets a CA of its own.
  const std::string& ca = endpoints().extra_ca_file;
  auto sync = make_curl_http_client(sync_http_settings(), ca);
  // The first client that fails ends the build, so no state is ever made with only one client.
  if (!sync) return make_error("failed to build sync HTTP client: " + sync.error());
  auto stream = make_curl_http_client(stream_http_settings(), ca);
  if (!stream) return make_error("failed to build stream HTTP client: " + stream.error());
  return std::make_shared<SyncClientState>(SyncClientState{*sync, *stream, std::move(store)});
}

Result<std::shared_ptr<SyncClientState>> default_sync_client_state() {
  return curl_sync_client_state(make_secret_service_token_store());
}

}  // namespace vesperly
