#pragma once
// The body of ingest_xhr_capture: turns the page hook's messages into the progress of the run.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "capture/hook_payload.h"
#include "core/app.h"
#include "core/snapshot.h"
#include "core/state.h"
#include "shell/permissions.h"
#include "shell/shell.h"

namespace vesperly {

inline constexpr std::size_t kMaxCaptureBodyBytes = 2097152;
inline constexpr std::size_t kMaxCapturePathBytes = 512;
// A raw message from the login window larger than this is refused before it is parsed, so a
// remote page cannot make the UI thread parse an arbitrarily large text. The message carries
// the invoke call JSON-encoded up to twice, and escaping makes a character at most seven bytes
// long ("\u0001" encoded again), so no body or path within the limits above is ever refused
// here; the exact limits are checked after parsing.
inline constexpr std::size_t kMaxRawIngestMessageBytes = 7 * (kMaxCaptureBodyBytes + kMaxCapturePathBytes) + 64 * 1024;
inline constexpr std::size_t kMaxItemsPerPage = 60;
inline constexpr std::size_t kMaxEndpointKeys = 32;
// Reasons taken from platform text are cut here, so a page cannot grow the state, the
// snapshot and the export with an arbitrarily long message.
inline constexpr std::size_t kMaxRiskReasonChars = 512;
inline constexpr std::string_view kListPageMarker = "listcollection";

inline constexpr std::string_view kCapturePayloadTooLarge = "CAPTURE_PAYLOAD_TOO_LARGE";

namespace ingest_texts {
inline constexpr std::string_view kSyncingTitle = "已连接抖音，正在安静同步最近 30 条收藏…";
inline constexpr std::string_view kAuthSubtitle = "扫码窗已自动收起，正在后台整理你的收藏清单，完成后先报价再精读。";
inline constexpr std::string_view kAuthLog = "已确认抖音登录态，自动隐藏窗口。";
inline constexpr std::string_view kSliderReason = "抖音弹出安全滑块，等待人工确认";
inline constexpr std::string_view kSliderTitle = "抖音需要安全滑块确认，已临时唤起窗口";
inline constexpr std::string_view kSliderSubtitle = "请亲自完成一次滑块确认，通过后窗口会自动收起并继续同步。";
inline constexpr std::string_view kSliderLog = "检测到抖音安全验证，已暂停并唤起确认窗口。";
inline constexpr std::string_view kClearedSubtitle = "窗口已重新收起，正在后台继续整理收藏…";
inline constexpr std::string_view kClearedLog = "验证已通过，窗口重新收起。";
inline constexpr std::string_view kEmptyBodyReason = "EMPTY_RESPONSE_BODY";
inline constexpr std::string_view kNonJsonReason = "NON_JSON_OR_VERIFY_RESPONSE";
inline constexpr std::string_view kRefusedTitle = "抖音需要安全确认，已为你自动暂停";
inline constexpr std::string_view kRefusedSubtitle =
    "为保护账号，已暂停翻页并保存已收齐的收藏。请打开确认窗检查后再继续。";
inline constexpr std::string_view kProgressSubtitle = "全程在后台安静翻阅收藏，你可以照常使用电脑。";
}  // namespace ingest_texts

// What one message asks for once the lock is released.
struct IngestOutcome {
  enum class WindowAction { none, show, hide };
  bool publish = false;  // false: the message changed nothing (no event)
  WindowAction window = WindowAction::none;
  bool show_main = true;
  bool start_registration = false;
  std::optional<std::string> next_cursor;  // request the next page with this cursor
  std::uint64_t generation = 0;
  std::string trigger;
};

// Whether an address is an https page of the platform: the platform's registered domain or a
// subdomain of it, on the platform origin's port. Parsed, never compared by prefix.
bool is_platform_page_address(std::string_view url);

// Steps 2 to 6 of one message, with the lock held by the caller.
IngestOutcome ingest_locked(AppStateInner& state, const HookPayload& payload, std::string_view captured_at);

// The command body (inline, on the UI thread).
CommandOutcome ingest_xhr_capture(App& app, const CallerInfo& caller, const HookPayload& payload);

}  // namespace vesperly
