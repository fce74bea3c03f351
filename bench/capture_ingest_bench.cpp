// Ingesting one list page of the favourites (2 MiB, 60 items: parse, items, export file,
// snapshot) side by side with a bare nlohmann parse of the same bytes, the floor of the stack.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "capture/ingest.h"
#include "core/snapshot.h"

namespace {

using vesperly::Json;

// Works in two passes: first the items with their fixed fields, then padding shared equally among
// them. The ids count up from one base and so stay distinct. The item count must be above zero,
// because the padding is divided by it.
std::string make_page(std::size_t target_bytes, int items) {
  Json page = {{"status_code", 0}, {"has_more", 1}, {"cursor", 1700000000000LL}, {"aweme_list", Json::array()}};
  for (int i = 0; i < items; ++i) {
    Json item = {
        {"aweme_id", std::to_string(7300000000000000000LL + i)},
        {"aweme_type", i % 5 == 0 ? 68 : 0},
        {"desc", "一条收藏的描述文字 #话题 " + std::to_string(i)},
        {"author", {{"nickname", "作者" + std::to_string(i)}, {"uid", std::to_string(100000 + i)}}},
        {"create_time", 1700000000 + i},
        {"video",
         {{"duration", 15000},
          {"play_addr", {{"url_list", Json::array()}}},
          {"cover", {{"url_list", {"https://p3.example/cover/" + std::to_string(i) + ".jpg"}}}},
          {"bit_rate", Json::array()}}},
        {"music", {{"play_url", {{"url_list", {"https://m.example/" + std::to_string(i) + ".mp3"}}}}}},
        {"statistics", {{"digg_count", 12345}, {"comment_count", 678}, {"share_count", 90}}},
        {"text_extra", Json::array()},
    };
    for (int u = 0; u < 8; ++u) {
      item["video"]["play_addr"]["url_list"].push_back("https://v3.douyinvod.com/video/tos/cn/" + std::to_string(i) + "/" +
                                                       std::to_string(u) + "/playwm/?a=6383&br=1024&bt=1024&cd=0");
    }
    page["aweme_list"].push_back(std::move(item));
  }
  // Fill up to the size with the kind of nested detail the platform sends and the parser skips.
  const std::size_t per_item = target_bytes > page.dump().size() ? (target_bytes - page.dump().size()) / items : 0;
  // For the page used here, 2093056 bytes over 60 items is about 34884 bytes each, less the part
  // the fixed fields already take. A target below the unpadded size gives a share of 0 and no
  // padding, where a plain unsigned subtraction would wrap.
  for (auto& item : page["aweme_list"]) {
    Json& extra = item["text_extra"];
    // One entry adds 113 bytes plus a comma, so the margin of 120 stops the list before it
    // outgrows its share, and the page stays within the target.
    while (extra.dump().size() + 120 < per_item) {
      extra.push_back({{"start", 1}, {"end", 9}, {"type", 1}, {"hashtag_name", "一个话题名称"}, {"hashtag_id", "1234567890123"}, {"is_commerce", false}});
    }
  }
  return page.dump();
}

// Built on the first call and kept until exit, so both benchmarks read identical bytes.
const std::string& page_text() {
  static const std::string text = make_page(2 * 1024 * 1024 - 4096, 60);
  return text;
}

// The folder the export file is written into; removed when the program ends.
struct Workspace {
  std::filesystem::path dir;
  Workspace() {
    // A writable array, because mkdtemp replaces the X's in place.
    char tmpl[] = "/tmp/vesperly-capture-bench-XXXXXX";
    dir = ::mkdtemp(tmpl);
  }
  ~Workspace() {
    // The error code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

std::filesystem::path workspace() {
  // Created on first use, so all rounds share one folder.
  static const Workspace w;
  return w.dir;
}

void BM_BareParse(benchmark::State& st) {
  const std::string& text = page_text();
  for (auto _ : st) {
    // The value dies at the end of each round, so freeing the tree is timed along with the parse.
    Json v = Json::parse(text);
    benchmark::DoNotOptimize(v);
  }
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * text.size()));
}
BENCHMARK(BM_BareParse)->Unit(benchmark::kMillisecond);

void BM_IngestListPage(benchmark::State& st) {
  const vesperly::HookPayload payload{"capture", "fetch", "GET", "/aweme/v1/web/aweme/listcollection/", 200,
                                      page_text().size(), page_text()};
  for (auto _ : st) {
    // Each round starts from an empty state; with a kept one, later rounds would meet ids that are
    // already stored.
    vesperly::AppStateInner s;
    s.workspace_dir = workspace();
    s.sync_running = true;
    s.stage = "syncing_list";
    auto out = vesperly::ingest_locked(s, payload, "2026-12-16T20:00:00+08:00");
    std::string snapshot = vesperly::snapshot_json(vesperly::build_capture_snapshot(s));
    benchmark::DoNotOptimize(out);
    benchmark::DoNotOptimize(snapshot);
    // Guards the figure: a round that took in fewer items would do less work and look faster than
    // it is.
    if (s.items.size() != 60) st.SkipWithError("the page did not give 60 items");
  }
  // Counts the input page only, as the bare parse does, so the two rates compare directly.
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * page_text().size()));
}
BENCHMARK(BM_IngestListPage)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
