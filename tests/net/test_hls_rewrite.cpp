// Playlists written again to be served from elsewhere: the inserted runs left out, every address
// absolute, a master's variants pointed at other addresses.
#include "net/hls_rewrite.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr const char* kBase = "https://v.example.test/ep/1/index.m3u8";

// Eight 6 s segments of the episode with a key and byte ranges of one file, a 10 s run from
// another folder after the fourth, and the rest.
const char* const kMedia = "#EXTM3U\n"
                           "#EXT-X-VERSION:4\n"
                           "#EXT-X-TARGETDURATION:6\n"
                           "#EXT-X-MEDIA-SEQUENCE:7\n"
                           "#EXT-X-KEY:METHOD=AES-128,URI=\"../keys/k1.bin\",IV=0x01\n"
                           "#EXTINF:6.006,\n#EXT-X-BYTERANGE:1000@0\nmain.ts\n"
                           "#EXTINF:6.006,\n#EXT-X-BYTERANGE:1000\nmain.ts\n"
                           "#EXTINF:6.006,\n#EXT-X-BYTERANGE:1000\nmain.ts\n"
                           "#EXTINF:6.006,\n#EXT-X-BYTERANGE:1000\nmain.ts\n"
                           "#EXT-X-DISCONTINUITY\n"
                           "#EXT-X-KEY:METHOD=NONE\n"
                           "#EXTINF:5,\n/promo/a0.ts\n"
                           "#EXTINF:5,\n/promo/a1.ts\n"
                           "#EXT-X-DISCONTINUITY\n"
                           "#EXT-X-KEY:METHOD=AES-128,URI=\"../keys/k1.bin\",IV=0x01\n"
                           "#EXTINF:6.006,\n#EXT-X-BYTERANGE:1000@4000\nmain.ts\n"
                           "#EXTINF:6.006,\n#EXT-X-BYTERANGE:1000\nmain.ts\n"
                           "#EXTINF:6.006,\n#EXT-X-BYTERANGE:1000\nmain.ts\n"
                           "#EXTINF:6.006,\n#EXT-X-BYTERANGE:1000\nmain.ts\n"
                           "#EXT-X-ENDLIST\n";

TEST(HlsRewrite, TheMediaPlaylistLosesTheInsertedRunAndKeepsEverythingElse)
{
    const HlsPlaylist before = parseHlsPlaylist(kMedia, kBase);
    const InsertedRunScan scan = findInsertedRuns(before);
    ASSERT_EQ(scan.segments(), 2u);
    const std::string text = mediaPlaylistWithout(kMedia, kBase, scan);

    // Read from any address, the text names the same segments, ranges and keys.
    const HlsPlaylist after = parseHlsPlaylist(text, "http://127.0.0.1:9/p/x.m3u8");
    ASSERT_TRUE(after.valid);
    ASSERT_EQ(after.segments.size(), 8u);
    EXPECT_TRUE(after.endList);
    EXPECT_EQ(after.mediaSequence, 7);
    for (std::size_t i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        const HlsSegment& was = before.segments[i < 4 ? i : i + 2];
        EXPECT_EQ(after.segments[i].uri, was.uri);
        EXPECT_EQ(after.segments[i].range.offset, was.range.offset);
        EXPECT_EQ(after.segments[i].range.length, was.range.length);
        ASSERT_GE(after.segments[i].keyIndex, 0);
        EXPECT_EQ(after.keys[after.segments[i].keyIndex].uri,
                  "https://v.example.test/ep/keys/k1.bin");
        EXPECT_EQ(after.segments[i].discontinuity, i == 4);
    }
    EXPECT_EQ(text.find("promo"), std::string::npos);
    EXPECT_TRUE(findInsertedRuns(after).runs.empty());
}

TEST(HlsRewrite, ARunRemovedFromTheStartLeavesNoDiscontinuityBeforeTheEpisode)
{
    std::string media = "#EXTM3U\n#EXT-X-TARGETDURATION:6\n";
    media += "#EXTINF:5,\nhttps://127.0.0.2/ad/0.ts\n#EXTINF:5,\nhttps://127.0.0.2/ad/1.ts\n";
    media += "#EXT-X-DISCONTINUITY\n";
    for (int i = 0; i < 30; ++i)
        media += "#EXTINF:6.006,\nseg" + std::to_string(i) + ".ts\n";
    media += "#EXT-X-ENDLIST\n";
    const HlsPlaylist before = parseHlsPlaylist(media, kBase);
    const std::string text = mediaPlaylistWithout(media, kBase, findInsertedRuns(before));
    const HlsPlaylist after = parseHlsPlaylist(text, "");
    ASSERT_EQ(after.segments.size(), 30u);
    EXPECT_EQ(after.segments[0].uri, "https://v.example.test/ep/1/seg0.ts");
    EXPECT_EQ(text.find("#EXT-X-DISCONTINUITY"), std::string::npos);
}

TEST(HlsRewrite, AMasterPointsItsVariantsElsewhereAndItsRenditionsStayWhereTheyAre)
{
    const char* master =
        "#EXTM3U\n"
        "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"zh\",URI=\"audio/zh.m3u8\"\n"
        "#EXT-X-STREAM-INF:BANDWIDTH=800000,AUDIO=\"a\"\n"
        "hi/index.m3u8\n"
        "#EXT-X-STREAM-INF:BANDWIDTH=300000,AUDIO=\"a\"\n"
        "lo/index.m3u8\n";
    const std::string text =
        masterPlaylistWith(master, kBase, {"http://127.0.0.1:9/p/hi.m3u8", ""});
    const HlsPlaylist after = parseHlsPlaylist(text, "");
    ASSERT_TRUE(after.master);
    ASSERT_EQ(after.variants.size(), 2u);
    EXPECT_EQ(after.variants[0].uri, "http://127.0.0.1:9/p/hi.m3u8");
    EXPECT_EQ(after.variants[1].uri, "https://v.example.test/ep/1/lo/index.m3u8");
    ASSERT_EQ(after.renditions.size(), 1u);
    EXPECT_EQ(after.renditions[0].uri, "https://v.example.test/ep/1/audio/zh.m3u8");
}

} // namespace
