// Playlists served to the player page without their inserted runs: fetched from a loopback
// catalogue's media host, written again with absolute addresses, served on 127.0.0.1 with the
// headers a page's player needs; left alone when nothing is inserted or nothing can be read.
#include "playback/ad_free_playlists.h"

#include "net/hls_playlist.h"
#include "net/http_request.h"
#include "support/test_server.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr const char* kType = "Content-Type: application/vnd.apple.mpegurl";

std::string mediaText(bool promo)
{
    std::string text = "#EXTM3U\n#EXT-X-TARGETDURATION:6\n";
    for (int i = 0; i < 40; ++i)
        text += "#EXTINF:6.006,\nseg" + std::to_string(i) + ".ts\n";
    if (promo) {
        text += "#EXT-X-DISCONTINUITY\n";
        for (int i = 0; i < 3; ++i)
            text += "#EXTINF:5.000,\n/promo/p" + std::to_string(i) + ".ts\n";
        text += "#EXT-X-DISCONTINUITY\n";
    }
    for (int i = 40; i < 80; ++i)
        text += "#EXTINF:6.006,\nseg" + std::to_string(i) + ".ts\n";
    return text + "#EXT-X-ENDLIST\n";
}

class AdFreePlaylistTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        media.on("/ep/index.m3u8", CannedResponse{200, {kType}, mediaText(true)});
        media.on("/clean/index.m3u8", CannedResponse{200, {kType}, mediaText(false)});
        media.on("/ep/master.m3u8",
                 CannedResponse{200,
                                {kType},
                                "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=900000\nhi/index.m3u8\n"
                                "#EXT-X-STREAM-INF:BANDWIDTH=300000\nlo/index.m3u8\n"});
        media.on("/ep/hi/index.m3u8", CannedResponse{200, {kType}, mediaText(true)});
        media.on("/ep/lo/index.m3u8", CannedResponse{200, {kType}, mediaText(true)});
    }

    // The served text at address, as a page's player fetches it.
    std::string get(const std::string& address)
    {
        HttpRequest request;
        RequestOptions options;
        options.extraHeaders = "Origin: https://player.example.test";
        const std::string body = request.send(address, options);
        headers = request.responseHeaders();
        status = request.statusCode();
        return body;
    }

    TestServer media;
    AdFreePlaylists playlists;
    std::string headers;
    int status = 0;
};

TEST_F(AdFreePlaylistTest, AMediaPlaylistIsServedWithoutItsInsertedRun)
{
    const PreparedPlaylist prepared = playlists.prepare(media.url("/ep/index.m3u8"), {});
    ASSERT_TRUE(prepared.served);
    EXPECT_EQ(prepared.address.rfind("http://127.0.0.1:", 0), 0u);
    EXPECT_EQ(prepared.segments, 3u);
    EXPECT_DOUBLE_EQ(prepared.seconds, 15.0);

    const std::string text = get(prepared.address);
    EXPECT_EQ(status, 200);
    EXPECT_NE(headers.find("Access-Control-Allow-Origin: *"), std::string::npos) << headers;
    EXPECT_NE(headers.find(kType), std::string::npos) << headers;
    const HlsPlaylist served = parseHlsPlaylist(text, prepared.address);
    ASSERT_EQ(served.segments.size(), 80u);
    // The segments still come from their own host.
    EXPECT_EQ(served.segments[0].uri, media.url("/ep/seg0.ts"));
    EXPECT_EQ(text.find("promo"), std::string::npos);
}

TEST_F(AdFreePlaylistTest, EveryVariantOfAMasterIsServedWithoutTheRun)
{
    const PreparedPlaylist prepared = playlists.prepare(media.url("/ep/master.m3u8"), {});
    ASSERT_TRUE(prepared.served);
    EXPECT_EQ(prepared.segments, 3u);
    const HlsPlaylist master = parseHlsPlaylist(get(prepared.address), prepared.address);
    ASSERT_TRUE(master.master);
    ASSERT_EQ(master.variants.size(), 2u);
    for (const HlsVariant& variant : master.variants) {
        SCOPED_TRACE(variant.uri);
        EXPECT_EQ(variant.uri.rfind("http://127.0.0.1:", 0), 0u);
        const std::string text = get(variant.uri);
        EXPECT_EQ(parseHlsPlaylist(text, "").segments.size(), 80u);
        EXPECT_EQ(text.find("promo"), std::string::npos);
    }
}

TEST_F(AdFreePlaylistTest, APlaylistThatLosesNothingOrCannotBeReadKeepsItsOwnAddress)
{
    const PreparedPlaylist clean = playlists.prepare(media.url("/clean/index.m3u8"), {});
    EXPECT_FALSE(clean.served);
    EXPECT_EQ(clean.address, media.url("/clean/index.m3u8"));
    EXPECT_EQ(clean.failure.kind, TransferFailure::None);

    const PreparedPlaylist missing = playlists.prepare(media.url("/gone.m3u8"), {});
    EXPECT_FALSE(missing.served);
    EXPECT_EQ(missing.address, media.url("/gone.m3u8"));
    EXPECT_EQ(missing.failure.kind, TransferFailure::HttpStatus);
}

TEST_F(AdFreePlaylistTest, AnAddressNeverServedAndAStoppedServerAnswerNothing)
{
    const PreparedPlaylist prepared = playlists.prepare(media.url("/ep/index.m3u8"), {});
    ASSERT_TRUE(prepared.served);
    std::string other = prepared.address;
    other.replace(other.rfind('/') + 1, 4, "ffff");
    get(other);
    EXPECT_EQ(status, 404);

    playlists.stop();
    get(prepared.address);
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(playlists.prepare(media.url("/ep/index.m3u8"), {}).served);
}

} // namespace
