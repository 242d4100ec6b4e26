// Inserted runs told from episode content by their addresses, over playlists written by hand.
#include "net/inserted_runs.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// n segment lines of duration seconds each, named by format (a printf pattern with one %d) and
// numbered from first.
std::string segments(const char* format, int first, int n, double duration = 6.006)
{
    std::string text;
    for (int i = first; i < first + n; ++i) {
        char name[256];
        std::snprintf(name, sizeof name, format, i);
        char extinf[64];
        std::snprintf(extinf, sizeof extinf, "#EXTINF:%.3f,\n", duration);
        text += extinf;
        text += name;
        text += '\n';
    }
    return text;
}

std::string playlist(const std::vector<std::string>& runs)
{
    std::string text = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:10\n";
    for (std::size_t i = 0; i < runs.size(); ++i) {
        if (i > 0)
            text += "#EXT-X-DISCONTINUITY\n";
        text += runs[i];
    }
    return text + "#EXT-X-ENDLIST\n";
}

constexpr const char* kBase = "https://v.example.test/20240301/ab12cd/1000kb/hls/index.m3u8";

struct Expected {
    std::size_t first;
    std::size_t count;
    InsertedSign sign;
};

struct Case {
    const char* name;
    std::string text;
    std::vector<Expected> dropped;
    std::size_t keptShort = 0;
    bool tooMuch = false;
};

std::vector<Case> cases()
{
    return {
        {"a 15 s run from another folder in the middle",
         playlist({segments("seg%05d.ts", 0, 100), segments("/ad/2023/x%d.ts", 0, 3, 5.0),
                   segments("seg%05d.ts", 100, 100)}),
         {{100, 3, InsertedSign::OtherFolder}}},
        {"a run at the start from another host",
         playlist({segments("https://127.0.0.2/promo/p%d.ts", 1, 2, 10.0),
                   segments("seg%05d.ts", 0, 150)}),
         {{0, 2, InsertedSign::OtherHost}}},
        {"a run at the end, named after another pattern in the same folder",
         playlist({segments("seg%05d.ts", 0, 150), segments("adv_%d_final.ts", 0, 4, 4.0)}),
         {{150, 4, InsertedSign::OtherNaming}}},
        {"content split into runs of the same folder and naming is kept",
         playlist({segments("seg%05d.ts", 0, 50), segments("seg%05d.ts", 50, 5),
                   segments("seg%05d.ts", 55, 60), segments("seg%05d.ts", 115, 3)}),
         {},
         2},
        {"hash names: a short run of hash names in the main folder is content",
         playlist({segments("5f3a9c1e2b7d%06d.ts", 0, 80), segments("a7f29be3c1d0%06d.ts", 0, 4),
                   segments("5f3a9c1e2b7d%06d.ts", 80, 80)}),
         {},
         1},
        {"a run of another folder longer than two minutes is kept",
         playlist({segments("seg%05d.ts", 0, 300), segments("/other/b%d.ts", 0, 21, 6.0),
                   segments("seg%05d.ts", 300, 300)}),
         {},
         0},
        {"a run of another folder over a fifth of the playlist is kept",
         playlist({segments("seg%05d.ts", 0, 10), segments("/other/b%d.ts", 0, 4, 6.0)}),
         {},
         0},
        {"date folders: the run dated elsewhere goes",
         playlist({segments("../../../../20240301/ab12cd/1000kb/hls/s%04d.ts", 0, 60),
                   segments("../../../../20231215/ffee00/1000kb/hls/s%04d.ts", 0, 5, 3.0),
                   segments("../../../../20240301/ab12cd/1000kb/hls/s%04d.ts", 60, 60)}),
         {{60, 5, InsertedSign::OtherFolder}}},
        {"an episode in short parts keeps its parts and loses the other host's run",
         playlist({segments("seg%05d.ts", 0, 15), segments("seg%05d.ts", 15, 15),
                   segments("https://127.0.0.2/ad/a%d.ts", 0, 2, 5.0),
                   segments("seg%05d.ts", 30, 15), segments("seg%05d.ts", 45, 15),
                   segments("seg%05d.ts", 60, 15), segments("seg%05d.ts", 75, 15)}),
         {{30, 2, InsertedSign::OtherHost}}},
        {"segments spread over two hosts: a short run on one of them is content",
         playlist({segments("https://cdn1.example.test/e/%d.ts", 0, 60),
                   segments("https://cdn2.example.test/e/%d.ts", 60, 60),
                   segments("https://cdn2.example.test/e/%d.ts", 120, 4),
                   segments("https://cdn1.example.test/e/%d.ts", 124, 60)}),
         {},
         1},
        {"runs that would remove more than a fifth in all are all kept",
         playlist({segments("seg%05d.ts", 0, 20), segments("/ad/a%d.ts", 0, 8, 5.0),
                   segments("seg%05d.ts", 20, 10), segments("/ad/b%d.ts", 0, 8, 5.0),
                   segments("seg%05d.ts", 30, 10)}),
         {},
         4, // the two content runs and the two runs given back
         true},
        {"no discontinuity: one run, nothing to compare",
         playlist({segments("seg%05d.ts", 0, 10) + segments("/ad/a%d.ts", 0, 2)}),
         {},
         0},
    };
}

TEST(InsertedRuns, TellsInsertedRunsFromContentByTheirAddresses)
{
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const HlsPlaylist media = parseHlsPlaylist(c.text, kBase);
        ASSERT_TRUE(media.valid);
        const InsertedRunScan scan = findInsertedRuns(media);
        ASSERT_EQ(scan.runs.size(), c.dropped.size());
        for (std::size_t i = 0; i < c.dropped.size(); ++i) {
            EXPECT_EQ(scan.runs[i].first, c.dropped[i].first);
            EXPECT_EQ(scan.runs[i].count, c.dropped[i].count);
            EXPECT_EQ(scan.runs[i].sign, c.dropped[i].sign);
            EXPECT_FALSE(scan.runs[i].detail.empty());
        }
        EXPECT_EQ(scan.keptShortRuns, c.keptShort);
        EXPECT_EQ(scan.tooMuchToDrop, c.tooMuch);
    }
}

TEST(InsertedRuns, DropLeavesTheEpisodeInOrderWithItsDiscontinuity)
{
    HlsPlaylist media = parseHlsPlaylist(
        playlist({segments("seg%05d.ts", 0, 100), segments("/ad/x%d.ts", 0, 3, 5.0),
                  segments("seg%05d.ts", 100, 100)}),
        kBase);
    const InsertedRunScan scan = findInsertedRuns(media);
    ASSERT_EQ(scan.segments(), 3u);
    EXPECT_DOUBLE_EQ(scan.seconds(), 15.0);
    EXPECT_TRUE(scan.runs[0].otherDurations); // whole seconds against 6.006
    EXPECT_EQ(scan.runs[0].detail, "/ad/");
    dropInsertedRuns(media, scan);
    ASSERT_EQ(media.segments.size(), 200u);
    EXPECT_EQ(media.segments[99].uri,
              "https://v.example.test/20240301/ab12cd/1000kb/hls/seg00099.ts");
    EXPECT_EQ(media.segments[100].uri,
              "https://v.example.test/20240301/ab12cd/1000kb/hls/seg00100.ts");
    // The episode's timestamps may jump where the run was: the mark stays.
    EXPECT_TRUE(media.segments[100].discontinuity);
    for (const HlsSegment& segment : media.segments)
        EXPECT_EQ(segment.uri.find("/ad/"), std::string::npos);
}

TEST(InsertedRuns, NamePatterns)
{
    const std::vector<std::pair<std::string, std::string>> table = {
        {"seg00012.ts", "seg#.ts"},        {"index1080p_0001.ts", "index#p_#.ts"},
        {"5f3a9c1e2b7d000001.ts", "H.ts"}, {"20240301-123000-0001.ts", "#-#-#.ts"},
        {"Xy7Kp9Qa2Lm4Nb8Rz.ts", "H.ts"},  {"abcdef.ts", "abcdef.ts"},
    };
    for (const auto& [name, pattern] : table)
        EXPECT_EQ(namePattern(name), pattern) << name;
}

} // namespace
