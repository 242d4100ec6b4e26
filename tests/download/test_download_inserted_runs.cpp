// Inserted runs left out of downloads: an advertisement of another encode spliced in between
// discontinuity tags is not fetched and leaves no trace in the MP4, while an episode whose own
// content is split into runs loses nothing. Media made by ffmpeg, served from loopback.
#include "download/download_run.h"

#include "download_fixtures.h"

#include <algorithm>

using namespace dltest;

namespace {

// An 80 s episode (160x90, main%d.ts, 1 s segments, mono AAC at 44.1 kHz) and a 15 s promotion of
// another encode (128x72, other picture and tone, timestamps from 600 s) in the folder promo/; the
// same promotion with stereo sound at 48 kHz in promo48/.
//   middle.m3u8    main0-39, the promotion, main40-79
//   middle48.m3u8  the same with the 48 kHz promotion
//   split.m3u8     the episode alone, split by discontinuity tags after main29 and main34
fs::path insertedRunFixture()
{
    return fixtureFolder("inserted-runs", [](const fs::path& dir) {
        fs::create_directories(dir / "promo");
        fs::create_directories(dir / "promo48");
        if (!encodeHls(dir, "main", 80, "testsrc2=size=160x90:rate=25",
                       "sine=frequency=440:sample_rate=44100", "-c:a aac -b:a 64k") ||
            !encodeHls(dir / "promo", "ad", 15, "testsrc=size=128x72:rate=25",
                       "sine=frequency=880:sample_rate=44100",
                       "-c:a aac -b:a 48k -output_ts_offset 600") ||
            !encodeHls(dir / "promo48", "ad", 15, "testsrc=size=128x72:rate=25",
                       "sine=frequency=880:sample_rate=48000",
                       "-c:a aac -b:a 96k -ac 2 -output_ts_offset 600"))
            return false;
        const auto main = segmentLines(dir / "main.m3u8");
        const auto promo = segmentLines(dir / "promo" / "ad.m3u8");
        auto write = [&](const std::string& name, const std::vector<std::string>& parts) {
            std::string text =
                "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:1\n#EXT-X-PLAYLIST-TYPE:VOD\n";
            for (size_t p = 0; p < parts.size(); ++p)
                text += (p > 0 ? "#EXT-X-DISCONTINUITY\n" : "") + parts[p];
            writeFile(dir / name, text + "#EXT-X-ENDLIST\n");
        };
        auto lines = [](const std::vector<std::pair<std::string, std::string>>& from, size_t begin,
                        size_t end, const std::string& prefix) {
            std::string text;
            for (size_t i = begin; i < end && i < from.size(); ++i)
                text += from[i].first + "\n" + prefix + from[i].second + "\n";
            return text;
        };
        write("middle.m3u8", {lines(main, 0, 40, ""), lines(promo, 0, promo.size(), "promo/"),
                              lines(main, 40, main.size(), "")});
        write("middle48.m3u8", {lines(main, 0, 40, ""), lines(promo, 0, promo.size(), "promo48/"),
                                lines(main, 40, main.size(), "")});
        write("split.m3u8",
              {lines(main, 0, 30, ""), lines(main, 30, 35, ""), lines(main, 35, main.size(), "")});
        return main.size() == 80 && promo.size() == 15;
    });
}

class InsertedRunDownloadTest : public DownloadRunTest {
protected:
    void SetUp() override
    {
        fixture = insertedRunFixture();
        ASSERT_FALSE(fixture.empty());
        settings.pace.intervalMs = 0;
        settings.retryPauseMs = 50;
        DownloadRunTest::SetUp();
        serveFolder(server, fixture, "/s");
        serveFolder(server, fixture / "promo", "/s/promo");
        serveFolder(server, fixture / "promo48", "/s/promo48");
    }

    int promoRequests(const TestServer& at) const
    {
        int n = 0;
        for (int i = 0; i < 15; ++i)
            n += at.count("/s/promo/ad" + std::to_string(i) + ".ts");
        return n;
    }

    bool logged(const std::string& part)
    {
        const auto& lines = view->log(kStatusLog);
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.find(part) != std::string::npos;
        });
    }

    // The MP4 of episode 1 holds durationSeconds of one picture and one sound track, in step.
    void expectEpisode(double durationSeconds)
    {
        const MediaInfo info = probeMedia(mp4(1));
        EXPECT_EQ(info.video, 1);
        EXPECT_EQ(info.audio, 1);
        EXPECT_NEAR(info.duration, durationSeconds, 0.5);
        const auto timeline = readTimeline(mp4(1));
        const StreamTimeline* video = timelineOf(timeline, AVMEDIA_TYPE_VIDEO);
        const StreamTimeline* audio = timelineOf(timeline, AVMEDIA_TYPE_AUDIO);
        ASSERT_TRUE(video && audio);
        EXPECT_LE(longestHole(*video), 0.5);
        EXPECT_LE(longestHole(*audio), 0.5);
        EXPECT_NEAR(video->pts.front(), audio->pts.front(), 0.1);
        EXPECT_NEAR(video->pts.back(), audio->pts.back(), 0.2);
    }

    // What ffmpeg reports when it decodes every stream of episode 1 (empty: no error).
    std::string decodeErrors()
    {
        const std::string errors = temp.path().toStdString() + "/decode-errors.txt";
        const std::string cmd =
            "ffmpeg -nostdin -v error -i '" + mp4(1) + "' -f null - 2>'" + errors + "'";
        if (std::system(cmd.c_str()) != 0)
            return "ffmpeg failed: " + readFile(errors);
        return readFile(errors);
    }

    fs::path fixture;
};

TEST_F(InsertedRunDownloadTest, ARunOfAnotherFolderInTheMiddleIsNeitherFetchedNorMerged)
{
    view->addRow(server.url("/s/middle.m3u8"), true);
    run();

    EXPECT_EQ(view->row(0).cells[kColumnStatus], "完成");
    EXPECT_EQ(view->row(0).cells[kColumnSegments], "80");
    EXPECT_EQ(promoRequests(server), 0);
    EXPECT_TRUE(logged("第 1 集已去除插播 15 段 (共 15 秒)"));
    EXPECT_TRUE(logged("第 41-55 个分段 (15 秒), 另一目录 /s/promo/"));
    expectEpisode(80.0);
}

TEST_F(InsertedRunDownloadTest, ARunFromAnotherHostAtTheStartIsLeftOut)
{
    TestServer other(TestServer::Scheme::Http, "127.0.0.2");
    serveFolder(other, fixture / "promo", "/s/promo");
    std::string text = "#EXTM3U\n#EXT-X-TARGETDURATION:1\n";
    for (const auto& [extinf, uri] : segmentLines(fixture / "promo" / "ad.m3u8"))
        text += extinf + "\n" + other.url("/s/promo/" + uri) + "\n";
    text += "#EXT-X-DISCONTINUITY\n";
    for (const auto& [extinf, uri] : segmentLines(fixture / "main.m3u8"))
        text += extinf + "\n" + uri + "\n";
    server.on("/s/start.m3u8", CannedResponse{200, {}, text + "#EXT-X-ENDLIST\n"});
    view->addRow(server.url("/s/start.m3u8"), true);
    run();

    EXPECT_EQ(view->row(0).cells[kColumnStatus], "完成");
    EXPECT_EQ(view->row(0).cells[kColumnSegments], "80");
    EXPECT_EQ(promoRequests(other), 0);
    EXPECT_TRUE(logged("另一主机 http://127.0.0.2:"));
    expectEpisode(80.0);
}

TEST_F(InsertedRunDownloadTest, AnEpisodeSplitIntoRunsOfItsOwnLosesNothing)
{
    view->addRow(server.url("/s/split.m3u8"), true);
    run();

    EXPECT_EQ(view->row(0).cells[kColumnStatus], "完成");
    EXPECT_EQ(view->row(0).cells[kColumnSegments], "80");
    EXPECT_FALSE(logged("插播"));
    expectEpisode(80.0);
}

TEST_F(InsertedRunDownloadTest, WithTheSettingOffTheInsertedRunIsDownloadedAsServed)
{
    settings.dropInsertedRuns = false;
    view->addRow(server.url("/s/middle.m3u8"), true);
    run();

    EXPECT_EQ(view->row(0).cells[kColumnStatus], "完成");
    EXPECT_EQ(view->row(0).cells[kColumnSegments], "95");
    EXPECT_EQ(promoRequests(server), 15);
    EXPECT_FALSE(logged("插播"));
    const MediaInfo info = probeMedia(mp4(1));
    EXPECT_NEAR(info.duration, 95.0, 0.5);
}

} // namespace

namespace {

TEST_F(InsertedRunDownloadTest, AKeptRunWithOtherSoundStaysOnTheOneAudioTrackAndDecodesClean)
{
    // Kept as served (the setting is off): the promotion's 48 kHz stereo sound is converted to the
    // episode's 44.1 kHz mono, its picture copied.
    settings.dropInsertedRuns = false;
    view->addRow(server.url("/s/middle48.m3u8"), true);
    run();

    EXPECT_EQ(view->row(0).cells[kColumnStatus], "完成");
    EXPECT_EQ(view->row(0).cells[kColumnSegments], "95");
    const MediaInfo info = probeMedia(mp4(1));
    EXPECT_EQ(info.video, 1);
    EXPECT_EQ(info.audio, 1);
    EXPECT_NEAR(info.duration, 95.0, 0.5);
    const auto timeline = readTimeline(mp4(1));
    const StreamTimeline* video = timelineOf(timeline, AVMEDIA_TYPE_VIDEO);
    const StreamTimeline* audio = timelineOf(timeline, AVMEDIA_TYPE_AUDIO);
    ASSERT_TRUE(video && audio);
    EXPECT_LE(longestHole(*audio), 0.5);
    EXPECT_NEAR(video->pts.back(), audio->pts.back(), 0.2);
    EXPECT_EQ(decodeErrors(), "");
}

} // namespace
