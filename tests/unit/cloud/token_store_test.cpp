/*
 * Runs the shared token store contract against the in-memory store, then checks what that contract
 * has no means to provoke: load and delete failures, and the fixed credential name.
 */
#include <gtest/gtest.h>

#include "ports/token_store.h"
#include "token_store_contract.h"

namespace vesperly::testing {
namespace {

struct MemoryEnv {
  // One shared object backs all three methods, so bytes written as foreign are what the tested
  // store loads.
  std::shared_ptr<MemoryTokenStore> s = std::make_shared<MemoryTokenStore>();
  std::shared_ptr<DeviceTokenStore> store() { return s; }
  void write_foreign(const std::string& bytes) { s->put_raw(bytes); }
  std::optional<std::string> stored_bytes() { return s->raw(); }
};

using Envs = ::testing::Types<MemoryEnv>;
INSTANTIATE_TYPED_TEST_SUITE_P(Memory, TokenStoreContract, Envs);

TEST(TokenStore, FailingBackendIsAnErrorButNeverATokenForHasDeviceToken) {
  MemoryTokenStore s;
  ASSERT_TRUE(s.save("t").ok());
  s.fail_load("系统凭据库读取失败 (已锁定)");
  auto r = s.load();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "系统凭据库读取失败 (已锁定)");
  // The token "t" is still stored, yet a failed load counts as having none.
  EXPECT_FALSE(has_device_token(s));
  s.fail_delete("系统凭据库删除失败 (x)");
  EXPECT_EQ(delete_device_token(s).error(), "系统凭据库删除失败 (x)");
}

TEST(TokenStore, TargetName) { EXPECT_EQ(credential_target(), "com.vesperly.desktop.device_token/primary_device_bearer"); }

}  // namespace
}  // namespace vesperly::testing
