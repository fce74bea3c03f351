#pragma once
// The device token in the Secret Service (GNOME Keyring, KWallet's bridge, ...) through
// libsecret: one item in the default collection, found by its service and user name whatever
// program wrote it. A locked keyring or a missing Secret Service is an error, never "no token".
//
// Threads: the calls are synchronous D-Bus round trips (a locked keyring may even wait on an
// unlock prompt); callers keep them away from the state lock.
#include <memory>

#include "ports/token_store.h"

namespace vesperly {

std::shared_ptr<DeviceTokenStore> make_secret_service_token_store();

}  // namespace vesperly
