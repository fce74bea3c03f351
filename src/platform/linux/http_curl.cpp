#include "core/constants.h"
#include "platform/linux/http_curl.h"

#include <curl/curl.h>
#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <chrono>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

namespace vesperly {

namespace {

using Clock = std::chrono::steady_clock;

// libcurl and the TLS, LDAP, SSH and other libraries under it take about a sixth of the
// program's time from exec to main to load and bind, and nothing needs them before the first
// cloud request. So they are loaded at run time, once, from the thread that first needs them or
// from `preload_http_library` once the main window is up.
#define VESPERLY_CURL_FUNCTIONS(X)                                                                              \
  X(global_init, curl_global_init) X(easy_init, curl_easy_init) X(easy_cleanup, curl_easy_cleanup)            \
  X(easy_setopt, curl_easy_setopt) X(easy_getinfo, curl_easy_getinfo) X(easy_strerror, curl_easy_strerror)    \
  X(slist_append, curl_slist_append) X(slist_free_all, curl_slist_free_all) X(multi_init, curl_multi_init)    \
  X(multi_cleanup, curl_multi_cleanup) X(multi_setopt, curl_multi_setopt)                                     \
  X(multi_add_handle, curl_multi_add_handle) X(multi_remove_handle, curl_multi_remove_handle)                 \
  X(multi_perform, curl_multi_perform) X(multi_info_read, curl_multi_info_read) X(multi_poll, curl_multi_poll) \
  X(multi_wakeup, curl_multi_wakeup)

struct CurlLibrary {
#define VESPERLY_CURL_MEMBER(member, symbol) decltype(&::symbol) member = nullptr;
  VESPERLY_CURL_FUNCTIONS(VESPERLY_CURL_MEMBER)
#undef VESPERLY_CURL_MEMBER
};

struct LoadedCurl {
  CurlLibrary functions;
  std::string error;  // empty when loaded
};

const LoadedCurl& load_curl() {
  static const LoadedCurl loaded = [] {
    LoadedCurl l;
    // Never unloaded: its handles live until the process ends.
    void* handle = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      const char* why = dlerror();
      l.error = std::string("the HTTP library libcurl.so.4 cannot be loaded: ") + (why ? why : "unknown reason");
      return l;
    }
#define VESPERLY_CURL_RESOLVE(member, symbol)                                                        \
  l.functions.member = reinterpret_cast<decltype(l.functions.member)>(dlsym(handle, #symbol));      \
  if (!l.functions.member && l.error.empty()) l.error = "the HTTP library libcurl.so.4 lacks " #symbol;
    VESPERLY_CURL_FUNCTIONS(VESPERLY_CURL_RESOLVE)
#undef VESPERLY_CURL_RESOLVE
    if (l.error.empty() && l.functions.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
      l.error = "the HTTP library libcurl.so.4 failed to initialise";
    }
    return l;
  }();
  return loaded;
}

// The library's functions; only called where a transfer exists, which needs it loaded.
const CurlLibrary& curl() { return load_curl().functions; }

struct EasyDeleter {
  void operator()(CURL* e) const { curl().easy_cleanup(e); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl().slist_free_all(l); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;

std::string describe(CURLcode code) { return curl().easy_strerror(code); }

bool has_header(const std::vector<HttpHeader>& headers, std::string_view name) {
  HttpReply r;
  r.headers = headers;
  return r.header(name).has_value();
}

// The pieces of one streamed reply, handed to one waiting `next` at a time.
class StreamQueue {
 public:
  void push(StreamPiece p) {
    std::function<void(StreamPiece)> waiter;
    {
      std::lock_guard g(m_);
      if (closed_) return;
      if (is_terminal(p.kind)) closed_ = true;
      if (waiter_) {
        waiter = std::move(waiter_);
        waiter_ = nullptr;
      } else {
        queue_.push_back(std::move(p));
        return;
      }
    }
    waiter(std::move(p));
  }
  void next(std::function<void(StreamPiece)> done) {
    StreamPiece p;
    {
      std::lock_guard g(m_);
      if (queue_.empty()) {
        if (!closed_) {
          waiter_ = std::move(done);
          return;
        }
        p.kind = StreamPiece::Kind::failed;
        p.error = "the stream has ended";
      } else {
        p = std::move(queue_.front());
        queue_.pop_front();
        // A reader that fell behind takes every waiting piece of the body at once: one hop
        // to its task instead of one per network read.
        while (p.kind == StreamPiece::Kind::data && !queue_.empty() &&
               queue_.front().kind == StreamPiece::Kind::data) {
          p.bytes += queue_.front().bytes;
          queue_.pop_front();
        }
      }
    }
    done(std::move(p));
  }

 private:
  static bool is_terminal(StreamPiece::Kind k) {
    return k == StreamPiece::Kind::end || k == StreamPiece::Kind::failed || k == StreamPiece::Kind::idle_timeout;
  }
  std::mutex m_;
  std::deque<StreamPiece> queue_;
  std::function<void(StreamPiece)> waiter_;
  bool closed_ = false;
};

class Engine;

struct Transfer {
  EasyHandle easy;
  HeaderList headers;
  HttpRequest request;
  // Whole replies.
  std::function<void(HttpOutcome)> done;
  HttpReply reply;
  // Streams.
  std::shared_ptr<StreamQueue> stream;
  std::vector<HttpHeader> head_headers;
  bool head_done = false;
  Clock::time_point last_activity{};
  // Shared with the stream object, so that cancelling never holds the transfer itself: the
  // last owner of a transfer is always the engine thread, which alone may clean up its handle.
  std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
};

size_t on_header(char* data, size_t size, size_t n, void* user) noexcept {
  auto* t = static_cast<Transfer*>(user);
  const size_t len = size * n;
  try {
    std::string_view line(data, len);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {
      t->head_headers.clear();  // a new head (after a 1xx) starts over
      return len;
    }
    if (line.empty()) {
      long code = 0;
      curl().easy_getinfo(t->easy.get(), CURLINFO_RESPONSE_CODE, &code);
      if (code >= 200 && !t->head_done) {
        t->head_done = true;
        t->last_activity = Clock::now();
        const auto status = static_cast<std::uint16_t>(code);
        if (t->stream) {
          StreamPiece p;
          p.kind = StreamPiece::Kind::head;
          p.status = status;
          p.headers = t->head_headers;
          t->stream->push(std::move(p));
        } else {
          t->reply.status = status;
          t->reply.headers = t->head_headers;
        }
      }
      return len;
    }
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return len;
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    t->head_headers.push_back({std::string(line.substr(0, colon)), std::string(value)});
    return len;
  } catch (...) {
    return 0;  // aborts the transfer
  }
}

size_t on_body(char* data, size_t size, size_t n, void* user) noexcept {
  auto* t = static_cast<Transfer*>(user);
  const size_t len = size * n;
  try {
    t->last_activity = Clock::now();
    if (t->stream) {
      StreamPiece p;
      p.kind = StreamPiece::Kind::data;
      p.bytes.assign(data, len);
      t->stream->push(std::move(p));
    } else {
      t->reply.body.append(data, len);
    }
    return len;
  } catch (...) {
    return 0;
  }
}

// One thread per client runs its transfers. The client is made during start-up, before the
// library is loaded: the thread makes its multi handle when the first transfer arrives (which
// has loaded the library to be prepared) and until then waits on a condition instead.
class Engine {
 public:
  Engine() = default;
  ~Engine() {
    {
      std::lock_guard g(m_);
      stopping_ = true;
      if (multi_) curl().multi_wakeup(multi_);
    }
    ready_.notify_all();
    if (thread_.joinable()) thread_.join();
    for (auto& [easy, t] : active_) {
      curl().multi_remove_handle(multi_, easy);
      finish(*t, CURLE_ABORTED_BY_CALLBACK, "the HTTP client has shut down");
    }
    for (auto& t : incoming_) finish(*t, CURLE_ABORTED_BY_CALLBACK, "the HTTP client has shut down");
    if (multi_) curl().multi_cleanup(multi_);
  }

  void start() { thread_ = std::thread([this] { loop(); }); }

  void add(std::shared_ptr<Transfer> t) {
    {
      std::lock_guard g(m_);
      incoming_.push_back(std::move(t));
      if (multi_) curl().multi_wakeup(multi_);
    }
    ready_.notify_all();
  }
  void wake() {
    std::lock_guard g(m_);
    if (multi_) curl().multi_wakeup(multi_);
  }

 private:
  static void finish(Transfer& t, CURLcode code, std::string_view override_text = {}) {
    const std::string cause = override_text.empty() ? describe(code) : std::string(override_text);
    if (t.stream) {
      StreamPiece p;
      if (code == CURLE_OK) {
        p.kind = StreamPiece::Kind::end;
      } else {
        p.kind = StreamPiece::Kind::failed;
        p.error = cause;
      }
      t.stream->push(std::move(p));
      return;
    }
    if (!t.done) return;
    auto done = std::move(t.done);
    t.done = nullptr;
    if (code == CURLE_OK) {
      done(HttpOutcome(std::move(t.reply)));
    } else if (t.head_done) {
      t.reply.body_error = cause;
      done(HttpOutcome(std::move(t.reply)));
    } else {
      done(make_error(cause));
    }
  }

  // Waits for the first transfer, then makes the multi handle; false when stopping first, or
  // when the handle cannot be made (every transfer then fails at once).
  bool make_multi() {
    std::unique_lock g(m_);
    ready_.wait(g, [this] { return stopping_ || !incoming_.empty(); });
    if (stopping_) return false;
    CURLM* multi = curl().multi_init();
    if (multi) {
      // A page may start hundreds of calls at once. A few kept-alive connections per host
      // serve them in turn; one TLS handshake per call (each loading the CA bundle) on this
      // one thread left most of a burst of 1,000 calls to run out of time.
      curl().multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, 8L);
      multi_ = multi;
      return true;
    }
    for (;;) {
      for (auto& t : incoming_) finish(*t, CURLE_FAILED_INIT, "curl_multi_init failed");
      incoming_.clear();
      ready_.wait(g, [this] { return stopping_ || !incoming_.empty(); });
      if (stopping_) return false;
    }
  }

  void loop() {
    if (!make_multi()) return;
    for (;;) {
      std::vector<std::shared_ptr<Transfer>> fresh;
      {
        std::lock_guard g(m_);
        if (stopping_) return;
        fresh.swap(incoming_);
      }
      for (auto& t : fresh) {
        if (t->cancelled->load()) {  // stopped before it ever left
          finish(*t, CURLE_ABORTED_BY_CALLBACK, kHttpCancelled);
          continue;
        }
        if (curl().multi_add_handle(multi_, t->easy.get()) != CURLM_OK) {
          finish(*t, CURLE_FAILED_INIT);
          continue;
        }
        active_[t->easy.get()] = t;
      }
      int running = 0;
      curl().multi_perform(multi_, &running);
      int left = 0;
      while (CURLMsg* msg = curl().multi_info_read(multi_, &left)) {
        if (msg->msg != CURLMSG_DONE) continue;
        auto it = active_.find(msg->easy_handle);
        if (it == active_.end()) continue;
        auto t = it->second;
        const CURLcode code = msg->data.result;
        curl().multi_remove_handle(multi_, t->easy.get());
        active_.erase(it);
        finish(*t, code);
      }
      sweep();
      int fds = 0;
      curl().multi_poll(multi_, nullptr, 0, 200, &fds);
    }
  }

  // Cancelled transfers and replies that went quiet for longer than their idle limit.
  void sweep() {
    const auto now = Clock::now();
    for (auto it = active_.begin(); it != active_.end();) {
      auto& t = *it->second;
      const bool idle = t.request.idle_timeout && t.head_done && now - t.last_activity > *t.request.idle_timeout;
      const bool cancelled = t.cancelled->load();
      if (!cancelled && !idle) {
        ++it;
        continue;
      }
      curl().multi_remove_handle(multi_, t.easy.get());
      auto keep = it->second;
      it = active_.erase(it);
      // Removing a transfer that has not ended closes its connection (never put back for
      // reuse), so the server sees the client hang up.
      if (cancelled) {
        finish(t, CURLE_ABORTED_BY_CALLBACK, kHttpCancelled);
      } else if (t.stream) {
        StreamPiece p;
        p.kind = StreamPiece::Kind::idle_timeout;
        t.stream->push(std::move(p));
      } else {
        finish(t, CURLE_OPERATION_TIMEDOUT, "no data for longer than the idle limit");
      }
    }
  }

  CURLM* multi_ = nullptr;  // set once, under m_, by the engine thread
  std::thread thread_;
  std::mutex m_;
  std::condition_variable ready_;
  bool stopping_ = false;
  std::vector<std::shared_ptr<Transfer>> incoming_;
  std::map<CURL*, std::shared_ptr<Transfer>> active_;  // only the engine thread touches it
};

class CurlStream final : public HttpStream {
 public:
  CurlStream(std::shared_ptr<StreamQueue> q, std::shared_ptr<std::atomic<bool>> cancelled, std::shared_ptr<Engine> e)
      : queue_(std::move(q)), cancelled_(std::move(cancelled)), engine_(std::move(e)) {}
  ~CurlStream() override { cancel(); }
  void next(std::function<void(StreamPiece)> done) override { queue_->next(std::move(done)); }
  void cancel() override {
    if (!cancelled_->exchange(true)) engine_->wake();
  }

 private:
  std::shared_ptr<StreamQueue> queue_;
  std::shared_ptr<std::atomic<bool>> cancelled_;
  std::shared_ptr<Engine> engine_;
};

std::string read_whole_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Where a client's trust store comes from. From a file, libcurl keeps the store it has read
// with its multi handle and gives it to every later connection. From memory (a blob) or from a
// folder of hashed certificates it reads the whole system store again for every connection:
// some 150 certificates, 40 ms and more on a busy machine, and a burst of calls that opens
// several connections waits for each in turn on the client's one transfer thread.
struct TrustStore {
  std::string file;           // CAINFO; empty: the library's own settings
  bool keep_folder = false;   // leave the library's certificate folder on (no system file to use)
  std::string blob;           // CAINFO_BLOB, only when no file could be made for the test CA
  int memory_file = -1;       // holds `file` when it is the test bundle; open until the end
};

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The system roots (the library's own bundle file) and, in the test build, the test CA beside
// them in a file of our own that lives only in memory, so nothing is left on disk.
TrustStore trust_store_with(const std::string& extra_ca, const std::string& system_file) {
  TrustStore t;
  if (extra_ca.empty()) {
    t.file = system_file;
    return t;
  }
  const std::string bundle = (system_file.empty() ? std::string() : read_whole_file(system_file)) + "\n" + extra_ca;
  t.keep_folder = system_file.empty();
  const int fd = memfd_create("vesperly-ca-bundle", MFD_CLOEXEC);
  if (fd >= 0 && write_all(fd, bundle)) {
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    if (::access(path.c_str(), R_OK) == 0) {
      t.file = path;
      t.memory_file = fd;
      return t;
    }
  }
  if (fd >= 0) ::close(fd);
  t.blob = bundle;
  return t;
}

class CurlHttpClient final : public HttpClient {
 public:
  // `extra_ca` (the text of a test CA, or empty) joins the system roots when the first request
  // is prepared: where those live is the library's to say.
  CurlHttpClient(HttpClientSettings settings, std::string extra_ca)
      : settings_(settings), extra_ca_(std::move(extra_ca)) {
    engine_->start();
  }

 protected:
  void send_impl(HttpRequest request, std::function<void(HttpOutcome)> done) override {
    auto t = prepare(std::move(request));
    if (!t) {
      done(make_error(t.error()));
      return;
    }
    (*t)->done = std::move(done);
    if (auto cancel = (*t)->request.cancel) {
      // The hook holds the flag and the engine, never the transfer: the engine thread stays
      // the last owner of every transfer and alone cleans up its handle.
      cancel->on_cancel([flag = (*t)->cancelled, engine = std::weak_ptr<Engine>(engine_)] {
        flag->store(true);
        if (auto e = engine.lock()) e->wake();
      });
    }
    engine_->add(std::move(*t));
  }

  // Connects and shakes hands, then stops. Such a connection never carries a transfer, but the
  // trust store read for it stays with the multi handle and the host's address in its cache, so
  // the first request's own handshake is short.
  void prepare_for(std::string base_url) override {
    HttpRequest r;
    r.method = "GET";
    r.url = std::move(base_url);
    auto t = prepare(std::move(r));
    if (!t) return;
    if (curl().easy_setopt((*t)->easy.get(), CURLOPT_CONNECT_ONLY, 1L) != CURLE_OK) return;
    (*t)->done = [](HttpOutcome) {};
    engine_->add(std::move(*t));
  }

  std::shared_ptr<HttpStream> open_stream_impl(HttpRequest request) override {
    auto t = prepare(std::move(request));
    if (!t) return failed_stream(t.error());
    auto queue = std::make_shared<StreamQueue>();
    (*t)->stream = queue;
    auto cancelled = (*t)->cancelled;
    engine_->add(std::move(*t));
    return std::make_shared<CurlStream>(queue, std::move(cancelled), engine_);
  }

 private:
  Result<std::shared_ptr<Transfer>> prepare(HttpRequest request) {
    if (const auto& loaded = load_curl(); !loaded.error.empty()) return make_error(loaded.error);
    std::call_once(trust_once_, [this] { trust_ = trust_store_with(extra_ca_, system_ca_file()); });
    auto t = std::make_shared<Transfer>();
    t->easy.reset(curl().easy_init());
    if (!t->easy) return make_error("curl_easy_init failed");
    CURL* e = t->easy.get();
    t->request = std::move(request);
    const HttpRequest& r = t->request;

    // Only what the call gives: curl's own Accept and Expect are removed.
    curl_slist* list = nullptr;
    auto append = [&](const std::string& line) {
      curl_slist* n = curl().slist_append(list, line.c_str());
      if (n) list = n;
      return n != nullptr;
    };
    bool appended = true;
    for (const auto& h : r.headers) {
      // "Name;" sends a header with an empty value ("Name:" would remove it).
      appended &= h.value.empty() ? append(h.name + ";") : append(h.name + ": " + h.value);
    }
    if (!has_header(r.headers, "Accept")) appended &= append("Accept:");
    appended &= append("Expect:");
    if (r.body && !has_header(r.headers, "Content-Type")) appended &= append("Content-Type:");
    t->headers.reset(list);
    if (!appended) return make_error("out of memory");

    CURLcode c = CURLE_OK;
    auto set = [&](CURLoption o, auto v) {
      if (c == CURLE_OK) c = curl().easy_setopt(e, o, v);
    };
    set(CURLOPT_URL, r.url.c_str());
    // The path goes out exactly as the rules judged it: curl would otherwise resolve "." and
    // ".." segments itself and send a path nobody checked.
    set(CURLOPT_PATH_AS_IS, 1L);
    set(CURLOPT_PROTOCOLS_STR, "https");
    set(CURLOPT_REDIR_PROTOCOLS_STR, "https");
    set(CURLOPT_FOLLOWLOCATION, 0L);
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings_.connect_timeout.count()));
    if (settings_.total_timeout) set(CURLOPT_TIMEOUT_MS, static_cast<long>(settings_.total_timeout->count()));
    set(CURLOPT_HTTPHEADER, t->headers.get());
    if (r.method == "GET" && !r.body) {
      set(CURLOPT_HTTPGET, 1L);
    } else if (r.method == "HEAD") {
      set(CURLOPT_NOBODY, 1L);
    } else {
      set(CURLOPT_CUSTOMREQUEST, r.method.c_str());
    }
    if (r.body) {
      set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body->size()));
      set(CURLOPT_POSTFIELDS, r.body->data());  // t->request keeps the bytes alive
    }
    if (!trust_.file.empty()) {
      set(CURLOPT_CAINFO, trust_.file.c_str());
      if (!trust_.keep_folder) set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    } else if (!trust_.blob.empty()) {
      curl_blob blob{trust_.blob.data(), trust_.blob.size(), CURL_BLOB_COPY};
      set(CURLOPT_CAINFO_BLOB, &blob);
    }
    set(CURLOPT_HEADERFUNCTION, on_header);
    set(CURLOPT_HEADERDATA, t.get());
    set(CURLOPT_WRITEFUNCTION, on_body);
    set(CURLOPT_WRITEDATA, t.get());
    if (c != CURLE_OK) return make_error(describe(c));
    return t;
  }

  // The library's own bundle of system roots, or empty when it is built without one.
  static std::string system_ca_file() {
    EasyHandle probe(curl().easy_init());
    char* path = nullptr;
    if (probe) curl().easy_getinfo(probe.get(), CURLINFO_CAINFO, &path);
    return path ? path : "";
  }

  HttpClientSettings settings_;
  std::string extra_ca_;
  std::once_flag trust_once_;
  TrustStore trust_;  // written once, before the first transfer is prepared
  // Shared with the open streams; its thread stops before the bundle it reads goes.
  std::shared_ptr<Engine> engine_ = std::make_shared<Engine>();
};

}  // namespace

Result<std::shared_ptr<HttpClient>> make_curl_http_client(HttpClientSettings settings, std::string extra_ca_file) {
  std::string extra;
  if (!extra_ca_file.empty()) {
    extra = read_whole_file(extra_ca_file);
    if (extra.empty()) return make_error("cannot read the CA file " + extra_ca_file);
  }
  return std::shared_ptr<HttpClient>(std::make_shared<CurlHttpClient>(settings, std::move(extra)));
}

void preload_http_library(std::function<void()> then) {
  std::thread([then = std::move(then)] {
    (void)load_curl();
    if (then) then();
  }).detach();
}

HttpClientFactory curl_http_client_factory() {
  return [](HttpClientSettings settings) { return make_curl_http_client(std::move(settings), endpoints().extra_ca_file); };
}

}  // namespace vesperly
