/*
 * Holds the token rules that the backends share: save and load check the text around the virtual
 * save_bytes and load_bytes, while deletion passes straight through. The in-memory store keeps its
 * value, its injected errors and its load count under one mutex.
 */
#include "ports/token_store.h"

#include "core/text.h"

namespace vesperly {

std::string credential_target() {
  std::string t(kTokenService);
  t += '/';
  t += kTokenUserName;
  return t;
}

Status DeviceTokenStore::save(std::string_view token) {
  const std::string_view trimmed = trim_unicode(token);
  if (trimmed.empty()) return make_error(std::string(kTokenEmptyText));
  // The limit counts bytes after trimming, so surrounding white space never makes a token too
  // long.
  if (trimmed.size() > kMaxTokenBytes) return make_error(std::string(kTokenTooLongText));
  return save_bytes(trimmed);
}

Result<std::optional<std::string>> DeviceTokenStore::load() {
  auto raw = load_bytes();
  if (!raw) return Error{raw.error()};
  // A missing entry and an empty one both read as "no token", not as an error.
  if (!raw->has_value() || (*raw)->empty()) return std::optional<std::string>{};
  if (!is_valid_utf8(**raw)) return make_error(std::string(kTokenNotUtf8Text));
  return std::move(raw.value());
}

Status DeviceTokenStore::delete_token() { return delete_entry(); }

// A failed load also answers false. So does a value of white space alone, which load itself hands
// back untrimmed.
bool has_device_token(DeviceTokenStore& store) {
  auto t = store.load();
  return t.ok() && t->has_value() && !trim_unicode(**t).empty();
}

Status delete_device_token(DeviceTokenStore& store) { return store.delete_token(); }

// Skips the checks of save, so load can be given bytes that save would refuse, such as invalid
// UTF-8.
void MemoryTokenStore::put_raw(std::optional<std::string> bytes) {
  std::lock_guard g(m_);
  value_ = std::move(bytes);
}
std::optional<std::string> MemoryTokenStore::raw() const {
  std::lock_guard g(m_);
  return value_;
}
void MemoryTokenStore::fail_load(std::optional<std::string> error) {
  std::lock_guard g(m_);
  load_error_ = std::move(error);
}
void MemoryTokenStore::fail_save(std::optional<std::string> error) {
  std::lock_guard g(m_);
  save_error_ = std::move(error);
}
void MemoryTokenStore::fail_delete(std::optional<std::string> error) {
  std::lock_guard g(m_);
  delete_error_ = std::move(error);
}
int MemoryTokenStore::load_calls() const {
  std::lock_guard g(m_);
  return load_calls_;
}

Status MemoryTokenStore::save_bytes(std::string_view token) {
  std::lock_guard g(m_);
  if (save_error_) return make_error(*save_error_);
  value_ = std::string(token);
  return ok_status();
}

Result<std::optional<std::string>> MemoryTokenStore::load_bytes() {
  std::lock_guard g(m_);
  // Counted before the injected error is looked at, so failed loads count too.
  ++load_calls_;
  if (load_error_) return make_error(*load_error_);
  return value_;
}

Status MemoryTokenStore::delete_entry() {
  std::lock_guard g(m_);
  // An injected failure leaves the stored value in place.
  if (delete_error_) return make_error(*delete_error_);
  value_.reset();
  return ok_status();
}

}  // namespace vesperly
