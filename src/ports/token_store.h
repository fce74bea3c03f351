#pragma once
// The device token store: where the bearer token the cloud handed to this device lives. The
// program writes it nowhere else, never hands it to a page, and reads it afresh for every
// request that carries it.
//
// The public members hold the rules every backend shares (trim, empty, 2048 bytes on save;
// empty entry and UTF-8 on load) and then call the backend: the Secret Service on Linux, the
// Credential Manager on Windows, a map in unit tests.
//
// Threads: the operations are synchronous and keep no lock of their own; a backend may do a
// D-Bus round trip, so never call them with the state lock held.
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace vesperly {

inline constexpr std::string_view kTokenService = "com.vesperly.desktop.device_token";
inline constexpr std::string_view kTokenUserName = "primary_device_bearer";
inline constexpr std::size_t kMaxTokenBytes = 2048;

inline constexpr std::string_view kTokenEmptyText = "设备凭据不能为空";
inline constexpr std::string_view kTokenNotUtf8Text = "凭据数据非合法 UTF-8";
#if defined(_WIN32)
inline constexpr std::string_view kTokenTooLongText = "设备凭据超过 Windows 凭据管理器长度上限";
#else
inline constexpr std::string_view kTokenTooLongText = "设备凭据超过系统凭据库长度上限";
#endif

// "com.vesperly.desktop.device_token/primary_device_bearer"
std::string credential_target();

class DeviceTokenStore {
 public:
  virtual ~DeviceTokenStore() = default;

  // Stores the trimmed token, replacing any stored one.
  Status save(std::string_view token);
  // The stored token exactly as its bytes decode (untrimmed), or none.
  Result<std::optional<std::string>> load();
  // Removes the stored token; removing an absent one succeeds.
  Status delete_token();

 protected:
  // `token` is trimmed, not empty, at most 2048 bytes.
  virtual Status save_bytes(std::string_view token) = 0;
  // The entry's raw bytes; none when there is no entry.
  virtual Result<std::optional<std::string>> load_bytes() = 0;
  virtual Status delete_entry() = 0;
};

// True only when `load` gives a token that is not blank after trimming.
bool has_device_token(DeviceTokenStore& store);
Status delete_device_token(DeviceTokenStore& store);

// The in-memory store of unit tests. `put_raw` stands in for an entry written by another
// program (any bytes); `fail_*` make the next operations fail with the text.
class MemoryTokenStore final : public DeviceTokenStore {
 public:
  void put_raw(std::optional<std::string> bytes);
  std::optional<std::string> raw() const;
  void fail_load(std::optional<std::string> error);
  void fail_save(std::optional<std::string> error);
  void fail_delete(std::optional<std::string> error);
  int load_calls() const;

 protected:
  Status save_bytes(std::string_view token) override;
  Result<std::optional<std::string>> load_bytes() override;
  Status delete_entry() override;

 private:
  mutable std::mutex m_;
  std::optional<std::string> value_;
  std::optional<std::string> load_error_, save_error_, delete_error_;
  int load_calls_ = 0;
};

}  // namespace vesperly
