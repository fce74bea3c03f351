#pragma once
// The request proxy's calls still in flight that their page may stop. A page names a call by
// an id of its own; the key adds the window and the page's serial, so an id can only ever
// reach a call of the page that gave it: a reloaded or newly loaded page has a new serial, and
// its ids never meet the old page's calls.
//
// A call is registered when its task starts on the pool, while a cancel is answered on the
// thread that dispatches it, so a page that stops a call at once can be heard before its call
// is there. Such a cancel is kept, and the call that then begins under its key begins stopped.
// A cancel for a call that has already ended keeps nothing. Both memories are bounded.
//
// Threads: every member may be called from any thread.
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <tuple>

#include "ports/http_client.h"

namespace vesperly {

struct ProxyRequestKey {
  std::string window;
  std::uint64_t document = 0;
  std::string id;
  auto operator<=>(const ProxyRequestKey&) const = default;
};

// The longest id a page may give (an id is a handle, not a payload).
inline constexpr std::size_t kMaxProxyRequestIdLength = 128;

class ProxyRequests {
 public:
  class Entry;
  // Takes the key for a new call: the call's cancel and a hold that gives the key back when it
  // goes. Null when a call of that page is already in flight under that id.
  std::unique_ptr<Entry> begin(const ProxyRequestKey& key);
  // Stops the call in flight under that key; false when there is none (not begun yet, or
  // ended). A key not seen yet is kept, so its call begins stopped.
  bool cancel(const ProxyRequestKey& key);
  std::size_t in_flight() const;

  class Entry {
   public:
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;
    ~Entry();
    const std::shared_ptr<HttpCancel>& cancel() const { return cancel_; }

   private:
    friend class ProxyRequests;
    Entry(std::shared_ptr<ProxyRequests> owner, ProxyRequestKey key, std::shared_ptr<HttpCancel> cancel)
        : owner_(std::move(owner)), key_(std::move(key)), cancel_(std::move(cancel)) {}
    std::shared_ptr<ProxyRequests> owner_;
    ProxyRequestKey key_;
    std::shared_ptr<HttpCancel> cancel_;
  };

  // Made only as a shared object: an entry keeps its registry alive.
  static std::shared_ptr<ProxyRequests> make();

 private:
  ProxyRequests() = default;
  std::weak_ptr<ProxyRequests> self_;
  mutable std::mutex m_;
  std::map<ProxyRequestKey, std::shared_ptr<HttpCancel>> calls_;
  std::deque<ProxyRequestKey> ended_;        // the most recent keys whose call ended
  std::deque<ProxyRequestKey> stopped_early_;  // cancels heard before their call began
};

}  // namespace vesperly
