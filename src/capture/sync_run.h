#pragma once
// One synchronisation run: its start, the login wait, the pacing of further pages, and the
// bodies of start_auto_sync, cancel_sync and stop_or_focus_login.
//
// Every task carries the generation of its run and checks it before it acts. The state lock
// is never held across a wait, a window call or an event.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/app.h"
#include "core/json_strict.h"
#include "core/runtime.h"

namespace vesperly {

inline constexpr std::string_view kLoginWindowLabel = "douyin-login";
inline constexpr std::string_view kLoginWindowTitle = "晓笺 · 抖音安全连接（登录成功自动收起）";
inline constexpr int kLoginWindowWidth = 980;
inline constexpr int kLoginWindowHeight = 740;
inline constexpr std::string_view kFavouritesPagePath = "/user/self?from_tab_name=main&showTab=favorite_collection";
inline constexpr std::string_view kFavouritesPageMarker = "favorite_collection";
inline constexpr std::array<std::string_view, 5> kLoginCookieNames = {"sessionid", "sessionid_ss", "sid_guard", "uid_tt",
                                                                     "sid_tt"};
inline constexpr int kFirstPageCount = 20;
inline constexpr int kFurtherPageCount = 18;

// Built on the platform origin in effect (endpoints()).
std::string favourites_page_url();
std::string login_check_url();

// The page hook script that the login window runs at document start.
std::string_view page_hook_script();

// Starts sync_flow_task detached and returns at once.
void spawn_sync_flow(App& app, std::string trigger);

Task<void> sync_flow_task(App& app, std::string trigger);
void spawn_login_wait(App& app, std::uint64_t generation, std::string trigger);
Task<void> login_wait_task(App& app, std::uint64_t generation, std::string trigger);
Task<void> fetch_next_page_task(App& app, std::string cursor, std::uint64_t generation);
// Sends the page request again while no list page follows it; ends the run when the page stays
// silent after kPageRequestRetries repeats. `seen` is list_pages_seen before the first request.
Task<void> page_request_watch_task(App& app, std::string cursor, int count, std::uint64_t generation,
                                   std::uint64_t seen);

// The run's login window went away (closed by the user, or by anything else the run did not
// ask for). Ends the run when the window was the current run's and paging is not finished.
void on_login_window_gone(App& app, std::uint64_t window_generation);

// Command bodies.
Task<void> start_auto_sync(App& app, std::string trigger);
Task<OJson> cancel_sync(App& app);
Task<void> stop_or_focus_login(App& app);

// Texts of the run.
namespace sync_texts {
inline constexpr std::string_view kCheckingTitle = "正在静默确认抖音连接…";
inline constexpr std::string_view kCheckingSubtitle =
    "若本机已保持登录，全程不弹出任何网页；若需扫码仅弹出一次并在登录后立即隐藏。";
inline constexpr std::string_view kBuildFailedTitle = "无法打开抖音连接窗口";
inline constexpr std::string_view kBuildFailedErrorPrefix = "无法打开抖音连接窗口：";
inline constexpr std::string_view kExpiredTitle = "抖音连接已过期，等待重新扫码";
inline constexpr std::string_view kExpiredSubtitle =
    "定时同步检测到登录已失效，请点击主界面「同步抖音收藏」重新扫码一次。";
inline constexpr std::string_view kQrTitle = "请用手机抖音扫码，成功后自动收起";
inline constexpr std::string_view kQrSubtitle =
    "扫码确认瞬间，登录窗口会自动隐藏并切回晓笺主界面，账号信息仅保存在本机。";
inline constexpr std::string_view kQrLog = "未检测到本机登录态，已打开独立扫码窗。";
inline constexpr std::string_view kSyncingTitle = "已连接抖音，正在安静同步最近 30 条收藏…";
inline constexpr std::string_view kLoginFoundSubtitle =
    "登录窗口已自动收起，正在后台整理你的收藏清单，完成后先报价再精读。";
inline constexpr std::string_view kCancelTitle = "已取消本次同步";
inline constexpr std::string_view kCancelSubtitle = "随时可以再次点击同步抖音收藏。";
inline constexpr std::string_view kCancelLog = "用户已取消当前同步任务。";
inline constexpr std::string_view kWindowClosedTitle = "抖音连接窗口已关闭，本次同步已结束";
inline constexpr std::string_view kWindowClosedSubtitle = "已收到的收藏仍然保留；随时可以再次点击同步抖音收藏。";
inline constexpr std::string_view kWindowClosedLog = "抖音连接窗口被手动关闭，已结束本次同步。";
inline constexpr std::string_view kStalledTitle = "抖音收藏页没有继续加载，本次同步已结束";
inline constexpr std::string_view kStalledSubtitle = "已收到的收藏仍然保留；随时可以再次点击同步抖音收藏。";
inline constexpr std::string_view kStalledErrorPrefix = "抖音收藏页多次翻页没有回应，已保留收到的 ";
inline constexpr std::string_view kStalledLog = "翻页请求多次没有回应，已结束本次同步并保留已收到的收藏。";
}  // namespace sync_texts

}  // namespace vesperly
