#pragma once
// The contract every device token store keeps, as a typed test suite. A program instantiates
// it with an environment type that provides:
//   std::shared_ptr<DeviceTokenStore> store();    // the store under test, empty at the start
//   void write_foreign(const std::string& bytes);  // an entry written by another program
//   std::optional<std::string> stored_bytes();     // the entry's bytes as another program sees them
#include <gtest/gtest.h>

#include <string>

#include "ports/token_store.h"

namespace vesperly::testing {

template <class Env>
class TokenStoreContract : public ::testing::Test {
 protected:
  Env env;
};

TYPED_TEST_SUITE_P(TokenStoreContract);

TYPED_TEST_P(TokenStoreContract, SaveTrimsAndLoadReturnsTheStoredText) {
  auto store = this->env.store();
  ASSERT_TRUE(store->save("  abc  ").ok());
  EXPECT_EQ(this->env.stored_bytes(), std::optional<std::string>("abc"));
  auto loaded = store->load();
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_EQ(*loaded, std::optional<std::string>("abc"));
  EXPECT_TRUE(has_device_token(*store));
  // A second save replaces the first.
  ASSERT_TRUE(store->save("\u3000second\n").ok());
  EXPECT_EQ(*store->load(), std::optional<std::string>("second"));
}

TYPED_TEST_P(TokenStoreContract, LengthLimitCountsTrimmedBytes) {
  auto store = this->env.store();
  const std::string exact(2048, 'x');
  ASSERT_TRUE(store->save("  " + exact + "\t").ok());
  EXPECT_EQ(*store->load(), std::optional<std::string>(exact));
  // Multi-byte characters count by their bytes: 683 three-byte characters are 2049 bytes.
  std::string too_long;
  for (int i = 0; i < 683; ++i) too_long += "字";
  for (const std::string& bad : {std::string(2049, 'y'), too_long}) {
    auto r = store->save(bad);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), kTokenTooLongText);
  }
  EXPECT_EQ(*store->load(), std::optional<std::string>(exact)) << "a refused save keeps the stored token";
}

TYPED_TEST_P(TokenStoreContract, BlankTokenIsRefusedAndKeepsThePreviousOne) {
  auto store = this->env.store();
  ASSERT_TRUE(store->save("keep").ok());
  for (const char* blank : {"", "   ", "\t\n \u3000"}) {
    auto r = store->save(blank);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), kTokenEmptyText);
  }
  EXPECT_EQ(*store->load(), std::optional<std::string>("keep"));
}

TYPED_TEST_P(TokenStoreContract, EmptyStoreAndDelete) {
  auto store = this->env.store();
  auto none = store->load();
  ASSERT_TRUE(none.ok()) << none.error();
  EXPECT_FALSE(none->has_value());
  EXPECT_FALSE(has_device_token(*store));
  EXPECT_TRUE(store->delete_token().ok()) << "deleting nothing succeeds";
  ASSERT_TRUE(store->save("t").ok());
  ASSERT_TRUE(delete_device_token(*store).ok());
  EXPECT_FALSE(store->load()->has_value());
  EXPECT_FALSE(this->env.stored_bytes().has_value());
}

TYPED_TEST_P(TokenStoreContract, ForeignEntries) {
  auto store = this->env.store();
  // Written by another program with blanks around it: returned untrimmed.
  this->env.write_foreign("  spaced-token \n");
  auto loaded = store->load();
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_EQ(*loaded, std::optional<std::string>("  spaced-token \n"));
  EXPECT_TRUE(has_device_token(*store));

  // Blank only: a token, but not one that counts.
  this->env.write_foreign("   ");
  EXPECT_FALSE(has_device_token(*store));

  // Not UTF-8.
  this->env.write_foreign(std::string("ab\xff\xfe", 4));
  auto bad = store->load();
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), kTokenNotUtf8Text);
  EXPECT_FALSE(has_device_token(*store));

  // Our own save replaces the foreign entry, and only one entry remains.
  ASSERT_TRUE(store->save("ours").ok());
  EXPECT_EQ(*store->load(), std::optional<std::string>("ours"));
  ASSERT_TRUE(store->delete_token().ok());
  EXPECT_FALSE(store->load()->has_value());
}

REGISTER_TYPED_TEST_SUITE_P(TokenStoreContract, SaveTrimsAndLoadReturnsTheStoredText, LengthLimitCountsTrimmedBytes,
                            BlankTokenIsRefusedAndKeepsThePreviousOne, EmptyStoreAndDelete, ForeignEntries);

}  // namespace vesperly::testing
