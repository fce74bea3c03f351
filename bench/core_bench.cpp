// The snapshot is built and serialised on every published change and every command that
// returns it; the configuration is rewritten after each change. Both run under the state lock.
// The floor: a bare nlohmann dump of a JSON value of the same shape and size.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "core/snapshot.h"

namespace vesperly {
namespace {

AppStateInner full_state() {
  AppStateInner s;
  s.config = default_persisted_config();
  s.workspace_dir = "/home/reader/.local/share/com.vesperly.desktop/workspace";
  for (int i = 0; i < 25; ++i) {
    CapturedItem it;
    it.aweme_id = std::to_string(7300000000000000000LL + i);
    it.author_name = "作者昵称" + std::to_string(i);
    it.title = std::string(120, 'x') + "收藏的视频标题，带一点中文描述" + std::to_string(i);
    it.play_urls = {"https://v3-web.example/video/tos/" + std::string(200, 'a')};
    it.source_endpoint = "/aweme/v1/web/aweme/listcollection/";
    it.duration_ms = 15000 + i;
    s.items.insert_or_assign(it.aweme_id, it);
    s.item_order.push_back(it.aweme_id);
  }
  for (int i = 0; i < 180; ++i) s.logs.push_back("[23:00:05] 已抓取第 " + std::to_string(i) + " 页收藏，新增 10 条。");
  return s;
}

void BM_SnapshotBuildAndSerialise(benchmark::State& st) {
  const AppStateInner s = full_state();
  for (auto _ : st) {
    std::string json = snapshot_json(build_capture_snapshot(s));
    benchmark::DoNotOptimize(json);
  }
}
BENCHMARK(BM_SnapshotBuildAndSerialise);

// Floor: serialising an already-built JSON value of the same content.
void BM_FloorDumpSameJson(benchmark::State& st) {
  const AppStateInner s = full_state();
  const OJson j = to_json(build_capture_snapshot(s));
  for (auto _ : st) {
    std::string json = dump_compact(j);
    benchmark::DoNotOptimize(json);
  }
}
BENCHMARK(BM_FloorDumpSameJson);

void BM_SavePersistedConfig(benchmark::State& st) {
  const auto dir = std::filesystem::temp_directory_path() / "vesperly-bench-config";
  std::filesystem::create_directories(dir);
  AppStateInner s = full_state();
  s.config_path = dir / "desktop-config.json";
  for (auto _ : st) save_persisted_config(s);
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_SavePersistedConfig);

}  // namespace
}  // namespace vesperly

BENCHMARK_MAIN();
