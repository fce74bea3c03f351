#include "cloud/proxy_requests.h"

namespace vesperly {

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
  }
  return std::unique_ptr<Entry>(new Entry(self_.lock(), key, std::move(cancel)));
}

bool ProxyRequests::cancel(const ProxyRequestKey& key) {
  std::shared_ptr<HttpCancel> found;
  {
    std::lock_guard g(m_);
    auto it = calls_.find(key);
    if (it == calls_.end()) return false;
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
  if (it != owner_->calls_.end() && it->second == cancel_) owner_->calls_.erase(it);
}

}  // namespace vesperly
