// The cloud proxies against their floor, side by side, over real HTTPS to the stand-in cloud
// on 127.0.0.1 (started here, with a fresh test CA):
//   - a `desktop_api_request` round trip (path and method rules, token load, header checks,
//     the curl thread, the hop back to the task runtime) against a bare libcurl request on a
//     reused handle to the same address;
//   - events per second relayed by `desktop_stream_single_link` into a page channel against
//     a bare libcurl read of the same stream (the stand-in's send rate).
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <atomic>
#include <future>

#include "cloud/cloud_fixture.h"
#include "cloud/event_stream.h"
#include "cloud/proxies.h"
#include "cloud/sync_client.h"
#include "cloud_http/stand_in_cloud.h"
#include "core/constants.h"
#include "platform/linux/http_curl.h"

namespace vesperly {
namespace {

constexpr int kEvents = 2000;

testing::StandInCloud* g_cloud = nullptr;

size_t count_bytes(char*, size_t size, size_t n, void* user) {
  *static_cast<size_t*>(user) += size * n;
  return size * n;
}

struct BareCurl {
  CURL* easy = curl_easy_init();
  curl_slist* headers = nullptr;
  size_t bytes = 0;
  BareCurl(const std::string& url, bool post) {
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_CAINFO, g_cloud->ca_file().c_str());
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, count_bytes);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &bytes);
    if (post) {
      headers = curl_slist_append(headers, "Accept: text/event-stream");
      headers = curl_slist_append(headers, "Content-Type: application/json; charset=utf-8");
      curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
      curl_easy_setopt(easy, CURLOPT_POSTFIELDS, "{\"text\":\"q\"}");
    }
  }
  ~BareCurl() {
    curl_easy_cleanup(easy);
    curl_slist_free_all(headers);
  }
  bool perform() {
    long status = 0;
    const bool ok = curl_easy_perform(easy) == CURLE_OK;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    return ok && status == 200;
  }
};

void BM_BareCurlRoundTrip(benchmark::State& state) {
  BareCurl c(g_cloud->base() + "/api/v3/ping", false);
  for (auto _ : state) {
    if (!c.perform()) state.SkipWithError("request failed");
  }
}
BENCHMARK(BM_BareCurlRoundTrip)->UseRealTime();

struct ProxyWorld {
  testing::CloudWorld world;
  Runtime runtime{2};
  std::shared_ptr<SyncClientState> real;
  ProxyWorld() {
    auto c = build_sync_client_state(curl_http_client_factory(), world.store);
    if (!c) throw std::runtime_error(c.error());
    real = *c;
    world.client = *real;
    world.store->put_raw("bench-token");
  }
  ~ProxyWorld() { runtime.stop(); }
};

void BM_ProxyRoundTrip(benchmark::State& state) {
  ProxyWorld p;
  for (auto _ : state) {
    // Shared: set_value may still be running when get() returns.
    auto done = std::make_shared<std::promise<bool>>();
    auto f = done->get_future();
    p.runtime.spawn([&p, done]() -> Task<void> {
      auto r = co_await desktop_api_request(p.world.app, p.world.client, "GET", "/api/v3/ping", std::nullopt);
      done->set_value(r.ok() && r->json()["status"] == 200);
    });
    if (!f.get()) state.SkipWithError("request failed");
  }
}
BENCHMARK(BM_ProxyRoundTrip)->UseRealTime();

void BM_BareStreamRead(benchmark::State& state) {
  BareCurl c(g_cloud->base() + "/api/v2/pipeline/single-link", true);
  for (auto _ : state) {
    if (!c.perform()) state.SkipWithError("stream failed");
  }
  state.SetItemsProcessed(state.iterations() * kEvents);
}
BENCHMARK(BM_BareStreamRead)->UseRealTime()->Unit(benchmark::kMillisecond);

class CountingChannel final : public PageChannel {
 public:
  void send(std::string) override { ++count; }
  std::atomic<int> count{0};
};

void BM_RelayIntoChannel(benchmark::State& state) {
  ProxyWorld p;
  for (auto _ : state) {
    auto ch = std::make_shared<CountingChannel>();
    auto done = std::make_shared<std::promise<bool>>();
    auto f = done->get_future();
    p.runtime.spawn([&p, ch, done]() -> Task<void> {
      auto r = co_await relay_single_link(p.world.client, "q", ch);
      done->set_value(r.ok());
    });
    if (!f.get() || ch->count != kEvents + 1) state.SkipWithError("relay failed");
  }
  state.SetItemsProcessed(state.iterations() * kEvents);
}
BENCHMARK(BM_RelayIntoChannel)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vesperly

int main(int argc, char** argv) {
  using namespace vesperly;
  curl_global_init(CURL_GLOBAL_DEFAULT);
  testing::StandInCloud cloud;
  g_cloud = &cloud;
  Endpoints e;
  e.cloud_base_url = cloud.base();
  e.extra_ca_file = cloud.ca_file();
  replace_endpoints_for_tests(e);
  cloud.script("GET", "/api/v3/ping", {{{"status", 200}, {"body", "{\"ok\":true}"}}}, true);
  Json chunks = Json::array();
  for (int i = 0; i < kEvents; ++i) chunks.push_back({{"data", "event: step\ndata: {\"n\":" + std::to_string(i) + "}\n\n"}});
  cloud.script("POST", "/api/v2/pipeline/single-link",
               {{{"status", 200}, {"headers", {{"content-type", "text/event-stream"}}}, {"chunks", chunks}}}, true);

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
