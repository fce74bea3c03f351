#pragma once
// Binding this device to a cloud account with a 6-character pairing code, and undoing it.
#include <optional>
#include <string>
#include <string_view>

#include "cloud/sync_client.h"
#include "core/app.h"
#include "core/state.h"
#include "shell/permissions.h"
#include "shell/shell.h"

namespace vesperly {

inline constexpr std::string_view kPairCodeInvalidText = "请输入 6 位设备互授权短码";
// The default label names the system the program runs on: the account's device list shows it,
// and a user with several machines tells them apart by it.
#if defined(_WIN32)
inline constexpr std::string_view kDefaultDeviceLabel = "Windows · 晓笺桌面端";
#elif defined(__APPLE__)
inline constexpr std::string_view kDefaultDeviceLabel = "macOS · 晓笺桌面端";
#else
inline constexpr std::string_view kDefaultDeviceLabel = "Linux · 晓笺桌面端";
#endif
inline constexpr std::string_view kPairedLogLine = "已完成 6 位短码设备互授权，凭据已存入系统凭据库。";
inline constexpr std::string_view kDisconnectedLogLine = "已解除本机授权并从系统凭据库移除凭据。";

// Drops Unicode white space and "-", upper-cases ASCII letters, keeps everything else.
std::string normalize_pair_code(std::string_view code);
// The normalised code when it is exactly six ASCII letters or digits.
Result<std::string> validate_pair_code(std::string_view code);
// `deviceName` when it is not blank (untrimmed), else the default label.
std::string device_label(const std::optional<std::string>& device_name);

// The body of `pair_device_with_code`: the PairSuccessSummary, or an error text.
Task<CommandOutcome> pair_device_with_code(App& app, SyncClientState& client, std::string code,
                                           std::optional<std::string> device_name);
// The body of `disconnect_device`: the snapshot after the change, or the store's error text.
CommandOutcome disconnect_device(App& app, SyncClientState& client);

// Forgets the pairing: the three device fields, the daily issue and the pending quote.
// Call with the state lock held.
void clear_pairing(AppStateInner& state);

}  // namespace vesperly
