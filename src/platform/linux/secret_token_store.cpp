/*
 * Saves, reads and deletes the device token as a secret found by two attributes, service and user
 * name. The libsecret calls block, and their GError goes straight into an owning pointer before it
 * is turned into an error text. Because the schema ignores its own name when matching, saving also
 * tries to clear away items that carry the same attributes under another schema. Reading and
 * deleting share one lock check: reading makes it only after a lookup that found nothing, deleting
 * before it removes anything.
 */
#include "platform/linux/secret_token_store.h"

#include <libsecret/secret.h>

#include <string>

namespace vesperly {

namespace {

// One schema named after the target. DONT_MATCH_NAME: an entry with the same service and
// user name written by another program (secret-tool, for one) is found too.
const SecretSchema* token_schema() {
  // The schema keeps a bare pointer into this string, so the string must be static too and be
  // initialised first.
  static const std::string name = credential_target();
  static const SecretSchema schema = {
      name.c_str(),
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {
          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"username", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &schema;
}

const std::string kService(kTokenService);
const std::string kUser(kTokenUserName);

struct ErrorDeleter {
  void operator()(GError* e) const { g_error_free(e); }
};
struct ValueDeleter {
  void operator()(SecretValue* v) const { secret_value_unref(v); }
};
struct ObjectDeleter {
  void operator()(gpointer o) const { g_object_unref(o); }
};
struct HashDeleter {
  void operator()(GHashTable* h) const { g_hash_table_unref(h); }
};
struct ListDeleter {
  // Frees the list nodes and drops the reference held on each item.
  void operator()(GList* l) const { g_list_free_full(l, g_object_unref); }
};
struct CharDeleter {
  void operator()(gchar* s) const { g_free(s); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorDeleter>;
using ValuePtr = std::unique_ptr<SecretValue, ValueDeleter>;
template <class T>
using ObjectPtr = std::unique_ptr<T, ObjectDeleter>;
using HashPtr = std::unique_ptr<GHashTable, HashDeleter>;
using ItemList = std::unique_ptr<GList, ListDeleter>;
using CharPtr = std::unique_ptr<gchar, CharDeleter>;

// `what` is the operation's word: "写入" with no error object gives "系统凭据库写入失败 (unknown)".
std::string store_error(std::string_view what, const GError* e) {
  return "系统凭据库" + std::string(what) + "失败 (" + std::string(e && e->message ? e->message : "unknown") + ")";
}

HashPtr token_attributes() {
  // The closing nullptr ends the variable argument list; without it libsecret would read on past
  // the last pair.
  return HashPtr(secret_attributes_build(token_schema(), "service", kService.c_str(), "username", kUser.c_str(), nullptr));
}

// Every item with our service and user name, locked ones included.
Result<ItemList> matching_items(SecretService* service, std::string_view what) {
  GError* raw = nullptr;
  auto attrs = token_attributes();
  // SECRET_SEARCH_ALL alone asks for every match, not just the first, and neither unlocks items
  // nor loads their secrets, so this search raises no prompt.
  GList* items = secret_service_search_sync(service, token_schema(), attrs.get(), SECRET_SEARCH_ALL, nullptr, &raw);
  ErrorPtr err(raw);
  // A null list is a valid answer meaning no match, so failure is judged by the error and not by
  // the pointer.
  if (err) return make_error(store_error(what, err.get()));
  return ItemList(items);
}

Result<ObjectPtr<SecretService>> service_for(std::string_view what) {
  GError* raw = nullptr;
  SecretService* s = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &raw);
  ErrorPtr err(raw);
  if (!s) return make_error(store_error(what, err.get()));
  return ObjectPtr<SecretService>(s);
}

class SecretServiceTokenStore final : public DeviceTokenStore {
 protected:
  Status save_bytes(std::string_view token) override {
    // The length is passed along, so the token need not end with a NUL.
    ValuePtr value(secret_value_new(token.data(), static_cast<gssize>(token.size()), "text/plain"));
    GError* raw = nullptr;
    const std::string label = credential_target();
    const gboolean stored = secret_password_store_binary_sync(token_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                              value.get(), nullptr, &raw, "service", kService.c_str(),
                                                              "username", kUser.c_str(), nullptr);
    ErrorPtr err(raw);
    if (!stored || err) return make_error(store_error("写入", err.get()));
    // An entry of another program with the same names is a second item: remove it, so that
    // a later lookup can only find what was just written.
    auto service = service_for("写入");
    // From here on the token is already stored, so a failed search or delete does not turn the
    // save into an error.
    if (!service) return ok_status();
    auto items = matching_items(service->get(), "写入");
    if (!items) return ok_status();
    for (GList* l = items->get(); l; l = l->next) {
      auto* item = static_cast<SecretItem*>(l->data);
      CharPtr schema(secret_item_get_schema_name(item));
      // Items under our own schema name stay, the one just written among them. An item with
      // another schema name, or with none at all, goes on to be deleted.
      if (schema && std::string_view(schema.get()) == token_schema()->name) continue;
      GError* del_raw = nullptr;
      secret_item_delete_sync(item, nullptr, &del_raw);
      ErrorPtr del_err(del_raw);
    }
    return ok_status();
  }

  Result<std::optional<std::string>> load_bytes() override {
    GError* raw = nullptr;
    ValuePtr value(secret_password_lookup_binary_sync(token_schema(), nullptr, &raw, "service", kService.c_str(),
                                                      "username", kUser.c_str(), nullptr));
    ErrorPtr err(raw);
    if (err) return make_error(store_error("读取", err.get()));
    if (value) {
      gsize len = 0;
      const gchar* bytes = secret_value_get(value.get(), &len);
      // The bytes are copied by length before `value` releases them. A stored empty token comes
      // back as an empty string, which differs from the empty optional returned when there is no
      // entry.
      return std::optional<std::string>(std::string(bytes ? bytes : "", bytes ? len : 0));
    }
    // A lookup in a locked keyring finds nothing, just like an empty one: tell them apart.
    auto locked = is_locked("读取");
    if (!locked) return Error{locked.error()};
    if (*locked) return make_error("系统凭据库读取失败 (已锁定)");
    return std::optional<std::string>{};
  }

  Status delete_entry() override {
    // Clearing a locked item would wait on an unlock prompt; report the lock instead.
    auto locked = is_locked("删除");
    if (!locked) return Error{locked.error()};
    if (*locked) return make_error("系统凭据库删除失败 (已锁定)");
    GError* raw = nullptr;
    secret_password_clear_sync(token_schema(), nullptr, &raw, "service", kService.c_str(), "username", kUser.c_str(),
                               nullptr);
    ErrorPtr err(raw);
    // Only an error counts as failure: when nothing matched, the clear call returns false without
    // setting one, so deleting an absent entry succeeds.
    if (err) return make_error(store_error("删除", err.get()));
    return ok_status();
  }

 private:
  // Whether the default collection or an item with our names is locked.
  static Result<bool> is_locked(std::string_view what) {
    auto service = service_for(what);
    if (!service) return Error{service.error()};
    auto items = matching_items(service->get(), what);
    if (!items) return Error{items.error()};
    // One locked match is enough, whichever collection holds it; the default collection is asked
    // only when no match is locked.
    for (GList* l = items->get(); l; l = l->next) {
      if (secret_item_get_locked(static_cast<SecretItem*>(l->data))) return true;
    }
    GError* raw = nullptr;
    ObjectPtr<SecretCollection> collection(
        secret_collection_for_alias_sync(service->get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &raw));
    ErrorPtr err(raw);
    if (err) return make_error(store_error(what, err.get()));
    // With no default collection and no error the pointer is null, which counts as not locked;
    // load_bytes then reports that there is no token.
    return collection && secret_collection_get_locked(collection.get());
  }
};

}  // namespace

std::shared_ptr<DeviceTokenStore> make_secret_service_token_store() {
  return std::make_shared<SecretServiceTokenStore>();
}

}  // namespace vesperly
