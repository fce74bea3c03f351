// Serving the largest embedded asset (decompress it whole and build the answer) against the
// floor of the same work: a bare Brotli decode of the same bytes.
#include <benchmark/benchmark.h>
#include <brotli/decode.h>

#include <string>

#include "shell/app_context.h"
#include "shell/assets.h"

namespace {

// A strict comparison keeps the first of several equally large assets. An empty table gives a null
// pointer, which the callers must test before they read through it.
const vesperly::EmbeddedAsset* largest() {
  const vesperly::EmbeddedAsset* best = nullptr;
  for (const auto& a : vesperly::embedded_asset_table().assets) {
    if (!best || a.original_size > best->original_size) best = &a;
  }
  return best;
}

void BM_BareBrotliDecodeOfLargestAsset(benchmark::State& state) {
  const auto* a = largest();
  if (!a) return state.SkipWithError("the build embeds no interface");
  for (auto _ : state) {
    // Allocating and zero-filling the output is part of the timed work. The decoder takes size as
    // the buffer's capacity and overwrites it with the decoded length, so both are set afresh in
    // each round.
    std::string out(a->original_size, '\0');
    std::size_t size = out.size();
    BrotliDecoderDecompress(a->size, a->data, &size, reinterpret_cast<std::uint8_t*>(out.data()));
    benchmark::DoNotOptimize(out.data());
  }
  state.SetLabel(std::string(a->path) + " " + std::to_string(a->original_size) + " bytes");
}

void BM_ServeLargestAsset(benchmark::State& state) {
  const auto* a = largest();
  if (!a) return state.SkipWithError("the build embeds no interface");
  // Source and settings are built before the loop, so filling in the policy text is not timed.
  const vesperly::AssetSource source(vesperly::embedded_asset_table());
  const vesperly::ServeSettings settings{vesperly::fill_policy_text(
      "default-src 'self'; script-src 'self' {app_origin}; connect-src {cloud_origin}", "https://cloud.example")};
  const std::string uri = "vesperly://app" + std::string(a->path) + "?v=1";
  for (auto _ : state) {
    auto r = vesperly::serve_app_request(source, uri, vesperly::kAppOrigin, settings);
    benchmark::DoNotOptimize(r.body.data());
  }
  state.SetLabel(std::string(a->path));
}

// Asks for the root address rather than a named file, with the same source, origin and policy
// template as the largest-asset run.
void BM_ServeIndexPageWithPolicy(benchmark::State& state) {
  const vesperly::AssetSource source(vesperly::embedded_asset_table());
  const vesperly::ServeSettings settings{vesperly::fill_policy_text(
      "default-src 'self'; script-src 'self' {app_origin}; connect-src {cloud_origin}", "https://cloud.example")};
  for (auto _ : state) {
    auto r = vesperly::serve_app_request(source, "vesperly://app/", vesperly::kAppOrigin, settings);
    benchmark::DoNotOptimize(r.body.data());
  }
}

}  // namespace

// Five repetitions are reported only as aggregates such as mean, median and deviation, which shows
// the noise between runs.
BENCHMARK(BM_BareBrotliDecodeOfLargestAsset)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ServeLargestAsset)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ServeIndexPageWithPolicy)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
int main(int argc, char** argv) {
  // As the program does at start-up.
  vesperly::keep_freed_memory_for_asset_buffers();
  // Runs after the memory call above, so that every benchmark allocates under that setting.
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
