#pragma once
// The program's one SyncClientState on the real backends: libcurl clients and the Secret
// Service token store. Built once by the start-up.
#include <memory>

#include "cloud/sync_client.h"
#include "core/result.h"

namespace vesperly {

// Errors: "failed to build sync HTTP client: ..." or "failed to build stream HTTP client: ...".
Result<std::shared_ptr<SyncClientState>> default_sync_client_state();
// The same clients over any token store (the platform tests use it).
Result<std::shared_ptr<SyncClientState>> curl_sync_client_state(std::shared_ptr<DeviceTokenStore> store);

}  // namespace vesperly
