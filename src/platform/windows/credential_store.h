#pragma once
// The device token in the Windows Credential Manager: one generic credential of the current
// user, target "com.vesperly.desktop.device_token/primary_device_bearer". Compiled only on
// Windows.
#include <memory>

#include "ports/token_store.h"

namespace vesperly {

std::shared_ptr<DeviceTokenStore> make_windows_credential_store();

}  // namespace vesperly
