/*
 * Keeps the device token as one generic Windows credential, written, read and deleted through the
 * Win32 credential calls. DeviceTokenStore::save and load check the token's text and then call the
 * overrides here, which move raw bytes and turn Win32 failures into error texts. Save, load and
 * delete each build their target from credential_target(), so they meet on the same entry. The
 * store holds no state between calls.
 */
#include "platform/windows/credential_store.h"

#if defined(_WIN32)

#include <windows.h>
#include <wincred.h>

#include <string>
#include <vector>

namespace vesperly {

namespace {

constexpr DWORD kErrorNotFound = 1168;  // ERROR_NOT_FOUND

// UTF-8 to UTF-16 with one terminating NUL.
std::vector<wchar_t> to_wide_nul(std::string_view s) {
  // The first call only measures. With an explicit length the count has no NUL in it: "abc" gives
  // n = 3 and a vector of 4, while empty input gives n = 0 and just the NUL.
  const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::vector<wchar_t> out(static_cast<std::size_t>(n) + 1, L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
  return out;
}

std::string win32_error(std::string_view what, DWORD code) {
  return "Windows 凭据管理器" + std::string(what) + "失败 (Win32=" + std::to_string(code) + ")";
}

struct CredFreeDeleter {
  void operator()(PCREDENTIALW c) const { CredFree(c); }
};

class WindowsCredentialStore final : public DeviceTokenStore {
 protected:
  Status save_bytes(std::string_view token) override {
    // CREDENTIALW only points at these buffers, so both must live until CredWriteW returns.
    auto target = to_wide_nul(credential_target());
    auto user = to_wide_nul(kTokenUserName);
    CREDENTIALW cred{};
    cred.Flags = 0;
    cred.Type = CRED_TYPE_GENERIC;
    cred.TargetName = target.data();
    cred.Comment = nullptr;
    cred.CredentialBlobSize = static_cast<DWORD>(token.size());
    // The blob is counted bytes: the token goes in unconverted, without a NUL.
    cred.CredentialBlob = reinterpret_cast<LPBYTE>(const_cast<char*>(token.data()));
    cred.Persist = CRED_PERSIST_LOCAL_MACHINE;
    cred.AttributeCount = 0;
    cred.Attributes = nullptr;
    cred.TargetAlias = nullptr;
    cred.UserName = user.data();
    if (!CredWriteW(&cred, 0)) return make_error(win32_error("写入", GetLastError()));
    return ok_status();
  }

  Result<std::optional<std::string>> load_bytes() override {
    auto target = to_wide_nul(credential_target());
    PCREDENTIALW raw = nullptr;
    if (!CredReadW(target.data(), CRED_TYPE_GENERIC, 0, &raw)) {
      // Read first, before another call can overwrite the thread's last error.
      const DWORD code = GetLastError();
      if (code == kErrorNotFound) return std::optional<std::string>{};
      return make_error(win32_error("读取", code));
    }
    // Released with CredFree whatever the outcome.
    std::unique_ptr<CREDENTIALW, CredFreeDeleter> cred(raw);
    if (!cred->CredentialBlob || cred->CredentialBlobSize == 0) return std::optional<std::string>{};
    return std::optional<std::string>(
        std::string(reinterpret_cast<const char*>(cred->CredentialBlob), cred->CredentialBlobSize));
  }

  Status delete_entry() override {
    auto target = to_wide_nul(credential_target());
    if (CredDeleteW(target.data(), CRED_TYPE_GENERIC, 0)) return ok_status();
    const DWORD code = GetLastError();
    // An entry already gone counts as deleted, so repeating a delete succeeds.
    if (code == kErrorNotFound) return ok_status();
    return make_error(win32_error("删除", code));
  }
};

}  // namespace

std::shared_ptr<DeviceTokenStore> make_windows_credential_store() { return std::make_shared<WindowsCredentialStore>(); }

}  // namespace vesperly

#endif  // _WIN32
