// The device token store against the real Secret Service. scripts/test.d/30-keyring.sh runs
// this program under dbus-run-session with a throwaway gnome-keyring, and again with the
// keyring locked and with no Secret Service at all (VESPERLY_KEYRING_MODE tells which).
#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "cloud/token_store_contract.h"
#include "platform/linux/secret_token_store.h"
#include "ports/token_store.h"

namespace vesperly::testing {
namespace {

// An unset variable gives an empty string, which SetUp reads as a run started by hand.
std::string mode() {
  const char* m = std::getenv("VESPERLY_KEYRING_MODE");
  return m ? m : "";
}

bool have_session_bus() { return std::getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr; }

// Runs a program with `input` on its standard input; gives its exit code and standard output.
std::pair<int, std::string> run_program(const std::vector<std::string>& argv, const std::string& input) {
  // Index 0 is the reading end and 1 the writing end; in_pipe feeds the child, out_pipe brings its
  // output back.
  int in_pipe[2], out_pipe[2];
  if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0) return {-1, {}};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in_pipe[0], 0);
    dup2(out_pipe[1], 1);
    // The child must drop its own copy of the writing end, or its standard input would never reach
    // end of file.
    close(in_pipe[1]);
    close(out_pipe[0]);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // Reached only if execvp fails. _exit skips the exit handlers and stream buffers the child got
    // through fork.
    _exit(127);
  }
  close(in_pipe[0]);
  // While the parent held this end open, the read loop below would never see end of file.
  close(out_pipe[1]);
  [[maybe_unused]] auto w = write(in_pipe[1], input.data(), input.size());
  close(in_pipe[1]);
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = read(out_pipe[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  close(out_pipe[0]);
  int status = 0;
  // Waits only after the output is drained, since a child blocked on a full pipe cannot exit.
  waitpid(pid, &status, 0);
  // A child ended by a signal gives -1, the same code as pipes that could not be made.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

const std::vector<std::string> kAttrs = {"service", std::string(kTokenService), "username", std::string(kTokenUserName)};

// Puts `extra` between the verb and the attributes, so a label for "store" comes before the
// service and username pairs.
std::vector<std::string> secret_tool(std::string verb, std::vector<std::string> extra = {}) {
  std::vector<std::string> a = {"secret-tool", std::move(verb)};
  a.insert(a.end(), extra.begin(), extra.end());
  a.insert(a.end(), kAttrs.begin(), kAttrs.end());
  return a;
}

// Pairs the store under test with secret-tool, so that entries can be planted and read back
// without going through the store's own code. In the unlocked mode it starts by clearing the
// entry.
struct SecretServiceEnv {
  std::shared_ptr<DeviceTokenStore> s = make_secret_service_token_store();
  SecretServiceEnv() {
    if (mode() != "unlocked") return;
    run_program(secret_tool("clear"), "");
  }
  std::shared_ptr<DeviceTokenStore> store() {
    if (mode() != "unlocked") {
      // Records a failure but still returns the store: the ASSERT macros return without a value,
      // so they cannot be used here.
      ADD_FAILURE() << "needs VESPERLY_KEYRING_MODE=unlocked (scripts/test.d/30-keyring.sh)";
    }
    return s;
  }
  // Written as another program would: secret-tool, schema org.freedesktop.Secret.Generic.
  void write_foreign(const std::string& bytes) {
    run_program(secret_tool("clear"), "");
    auto [code, out] = run_program(secret_tool("store", {"--label=written by secret-tool"}), bytes);
    ASSERT_EQ(code, 0) << "secret-tool store failed";
  }
  std::optional<std::string> stored_bytes() {
    auto [code, out] = run_program(secret_tool("lookup"), "");
    // Any non-zero exit counts as no entry, including 127 when secret-tool could not be started.
    if (code != 0) return std::nullopt;
    return out;
  }
};

class KeyringStore : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skips only when both are missing. With a mode set, a missing bus does not hide the tests.
    if (!have_session_bus() && mode().empty()) GTEST_SKIP() << "no session bus (run by hand)";
  }
};

using Envs = ::testing::Types<SecretServiceEnv>;
INSTANTIATE_TYPED_TEST_SUITE_P(Keyring, TokenStoreContract, Envs);

TEST_F(KeyringStore, EntryCarriesTheTargetAsLabelInTheDefaultCollection) {
  if (mode() != "unlocked") GTEST_SKIP() << "runs in the unlocked keyring";
  auto store = make_secret_service_token_store();
  ASSERT_TRUE(store->save("abc").ok());
  GError* err = nullptr;
  ::SecretService* service = secret_service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, &err);
  ASSERT_NE(service, nullptr);
  // The items must be loaded along with the collection, or secret_collection_get_items has none to
  // give.
  SecretCollection* def = secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT,
                                                           SECRET_COLLECTION_LOAD_ITEMS, nullptr, &err);
  ASSERT_NE(def, nullptr);
  GList* items = secret_collection_get_items(def);
  int found = 0;
  for (GList* l = items; l; l = l->next) {
    auto* item = static_cast<SecretItem*>(l->data);
    gchar* label = secret_item_get_label(item);
    if (credential_target() == label) {
      ++found;
      GHashTable* attrs = secret_item_get_attributes(item);
      // The values are spelled out instead of taken from the constants, so a changed constant
      // fails here.
      EXPECT_STREQ(static_cast<const char*>(g_hash_table_lookup(attrs, "service")), "com.vesperly.desktop.device_token");
      EXPECT_STREQ(static_cast<const char*>(g_hash_table_lookup(attrs, "username")), "primary_device_bearer");
      g_hash_table_unref(attrs);
    }
    g_free(label);
  }
  g_list_free_full(items, g_object_unref);
  g_object_unref(def);
  g_object_unref(service);
  // 0 would mean another label or collection, 2 a duplicate entry.
  EXPECT_EQ(found, 1);
  ASSERT_TRUE(store->delete_token().ok());
}

// Runs after everything else in the same keyring: locking cannot be undone without a prompt.
TEST_F(KeyringStore, LockedKeyringIsAnErrorNeverNoToken) {
  if (mode() != "locked") GTEST_SKIP() << "runs with VESPERLY_KEYRING_MODE=locked";
  auto store = make_secret_service_token_store();
  // Saved before locking, so that a token exists which the later load could wrongly report as
  // missing.
  ASSERT_TRUE(store->save("before-lock").ok());

  GError* err = nullptr;
  ::SecretService* service = secret_service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, &err);
  ASSERT_NE(service, nullptr);
  SecretCollection* def =
      secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &err);
  ASSERT_NE(def, nullptr);
  // The list only borrows `def`: g_list_free below frees the nodes, and the reference is dropped
  // at the end.
  GList* objects = g_list_append(nullptr, def);
  secret_service_lock_sync(service, objects, nullptr, nullptr, &err);
  ASSERT_EQ(err, nullptr) << err->message;
  g_list_free(objects);
  ASSERT_TRUE(secret_collection_get_locked(def));

  auto loaded = store->load();
  ASSERT_FALSE(loaded.ok()) << "a locked keyring must not read as no token";
  EXPECT_EQ(loaded.error(), "系统凭据库读取失败 (已锁定)");
  // The yes-or-no question answers no on an error; only load() tells a locked keyring from an
  // empty one.
  EXPECT_FALSE(has_device_token(*store));
  auto deleted = store->delete_token();
  ASSERT_FALSE(deleted.ok());
  EXPECT_EQ(deleted.error(), "系统凭据库删除失败 (已锁定)");
  g_object_unref(def);
  g_object_unref(service);
}

TEST_F(KeyringStore, NoSecretServiceIsAnError) {
  if (mode() != "absent") GTEST_SKIP() << "runs with VESPERLY_KEYRING_MODE=absent";
  auto store = make_secret_service_token_store();
  auto loaded = store->load();
  ASSERT_FALSE(loaded.ok());
  // Only the start is compared, leaving the reason in the parentheses open.
  EXPECT_TRUE(loaded.error().starts_with("系统凭据库读取失败 (")) << loaded.error();
  EXPECT_FALSE(has_device_token(*store));
  auto saved = store->save("x");
  ASSERT_FALSE(saved.ok());
  EXPECT_TRUE(saved.error().starts_with("系统凭据库写入失败 (")) << saved.error();
}

}  // namespace
}  // namespace vesperly::testing
