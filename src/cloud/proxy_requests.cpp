#include "cloud/proxy_requests.h"

#include <algorithm>

namespace vesperly {

namespace {

// Ids are the page's own and never repeat within a page load, so a short memory is enough:
// the call and its cancel are sent one after the other.
constexpr std::size_t kEndedKept = 256;
constexpr std::size_t kEarlyKept = 64;

// Takes the key out of the list; true when it was there.
bool take(std::deque<ProxyRequestKey>& keys, const ProxyRequestKey& key) {
  auto it = std::find(keys.begin(), keys.end(), key);
  if (it == keys.end()) return false;
  keys.erase(it);
  return true;
}

void keep(std::deque<ProxyRequestKey>& keys, const ProxyRequestKey& key, std::size_t most) {
  take(keys, key);
  keys.push_back(key);
  if (keys.size() > most) keys.pop_front();
}

}  // namespace

std::shared_ptr<ProxyRequests> ProxyRequests::make() {
  std::shared_ptr<ProxyRequests> r(new ProxyRequests());
  r->self_ = r;
  return r;
}

std::unique_ptr<ProxyRequests::Entry> ProxyRequests::begin(const ProxyRequestKey& key) {
  auto cancel = std::make_shared<HttpCancel>();
  {
    std::lock_guard g(m_);
    if (!calls_.try_emplace(key, cancel).second) return nullptr;
    take(ended_, key);
    if (take(stopped_early_, key)) cancel->cancel();
  }
  return std::unique_ptr<Entry>(new Entry(self_.lock(), key, std::move(cancel)));
}

bool ProxyRequests::cancel(const ProxyRequestKey& key) {
  std::shared_ptr<HttpCancel> found;
  {
    std::lock_guard g(m_);
    auto it = calls_.find(key);
    if (it == calls_.end()) {
      if (std::find(ended_.begin(), ended_.end(), key) == ended_.end()) keep(stopped_early_, key, kEarlyKept);
      return false;
    }
    found = it->second;
  }
  // Outside the lock: the backend's hook wakes its transfer thread.
  found->cancel();
  return true;
}

std::size_t ProxyRequests::in_flight() const {
  std::lock_guard g(m_);
  return calls_.size();
}

ProxyRequests::Entry::~Entry() {
  std::lock_guard g(owner_->m_);
  auto it = owner_->calls_.find(key_);
  if (it != owner_->calls_.end() && it->second == cancel_) {
    owner_->calls_.erase(it);
    keep(owner_->ended_, key_, kEndedKept);
  }
}

}  // namespace vesperly
