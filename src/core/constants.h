#pragma once
#include <string>
#include <string_view>

namespace vesperly {

inline constexpr std::string_view kProductName = "Vesperly Desktop";
inline constexpr std::string_view kAppVersion = "0.5.0";
inline constexpr std::string_view kAppIdentifier = "com.vesperly.desktop";

// The cloud every request goes to. The shipped program has no way to change it.
inline constexpr std::string_view kBuiltinCloudBaseUrl = "https://cloud.vesperly.app";
// The platform whose favourites are captured, and its registered domain.
inline constexpr std::string_view kBuiltinPlatformOrigin = "https://www.douyin.com";
inline constexpr std::string_view kBuiltinPlatformDomain = "douyin.com";

#if defined(_WIN32)
inline constexpr std::string_view kPlatformName = "windows";
#else
inline constexpr std::string_view kPlatformName = "linux";
#endif

// Endpoints in effect. They are the built-in ones; only the test build replaces them, once,
// before anything else runs (stand-in servers on 127.0.0.1).
struct Endpoints {
  std::string cloud_base_url{kBuiltinCloudBaseUrl};
  std::string platform_origin{kBuiltinPlatformOrigin};
  std::string platform_domain{kBuiltinPlatformDomain};
  std::string extra_ca_file;      // PEM CA the cloud clients trust besides the system store
  std::string trusted_cert_file;  // PEM server certificate the login window accepts
};

const Endpoints& endpoints();
void replace_endpoints_for_tests(Endpoints e);

}  // namespace vesperly
