// The inserted-run scan over long playlists: a 10,000-segment episode with three inserted runs
// (another host, another folder, another naming) and a parse of the same text for comparison.
#include "net/hls_playlist.h"
#include "net/inserted_runs.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

std::string longPlaylist(int segments)
{
    std::string text = "#EXTM3U\n#EXT-X-TARGETDURATION:7\n";
    auto add = [&text](const std::string& uri, double seconds) {
        text += "#EXTINF:" + std::to_string(seconds) + ",\n" + uri + "\n";
    };
    const int part = segments / 4;
    for (int i = 0; i < segments; ++i) {
        if (i > 0 && i % part == 0) {
            text += "#EXT-X-DISCONTINUITY\n";
            for (int k = 0; k < 5; ++k) {
                switch (i / part) {
                case 1: add("https://ads.example.test/x/" + std::to_string(k) + ".ts", 3.0); break;
                case 2: add("/promo/2023/" + std::to_string(k) + ".ts", 3.0); break;
                default: add("adv_" + std::to_string(k) + ".ts", 3.0); break;
                }
            }
            text += "#EXT-X-DISCONTINUITY\n";
        }
        add("seg" + std::to_string(100000 + i) + ".ts", 6.006);
    }
    return text + "#EXT-X-ENDLIST\n";
}

const std::string& playlistText()
{
    static const std::string text = longPlaylist(10000);
    return text;
}

constexpr const char* kBase = "https://v.example.test/20240301/ab12cd/1000kb/hls/index.m3u8";

void BM_FindInsertedRuns(benchmark::State& state)
{
    const HlsPlaylist media = parseHlsPlaylist(playlistText(), kBase);
    for (auto _ : state) {
        InsertedRunScan scan = findInsertedRuns(media);
        benchmark::DoNotOptimize(scan);
    }
    state.counters["segments"] = static_cast<double>(media.segments.size());
    state.counters["dropped"] = static_cast<double>(findInsertedRuns(media).segments());
}
BENCHMARK(BM_FindInsertedRuns)->Unit(benchmark::kMicrosecond);

void BM_ParsePlaylist(benchmark::State& state)
{
    for (auto _ : state) {
        HlsPlaylist media = parseHlsPlaylist(playlistText(), kBase);
        benchmark::DoNotOptimize(media);
    }
}
BENCHMARK(BM_ParsePlaylist)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
