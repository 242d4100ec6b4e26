#include "playback/ad_free_playlists.h"

#include "net/hls_playlist.h"
#include "net/hls_rewrite.h"
#include "net/inserted_runs.h"

#include <httplib.h>

#include <deque>
#include <map>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace {

// The most playlists kept served at once (the oldest goes first), and the most variants of a
// master that are read.
constexpr std::size_t kServedLimit = 32;
constexpr std::size_t kVariantLimit = 16;
constexpr const char* kDefaultType = "application/vnd.apple.mpegurl";

struct Fetched {
    bool ok = false;
    std::string body;
    std::string url; // that answered, after redirects
    std::string contentType;
    TransferError failure;
};

Fetched fetchPlaylist(const std::string& url, const TransferPolicy& policy,
                      const std::function<bool()>& cancelled)
{
    Fetched answer;
    Transfer transfer;
    if (!transfer.valid()) {
        answer.failure.kind = TransferFailure::Other;
        answer.failure.detail = "no handle";
        return answer;
    }
    TransferSetup setup;
    setup.policy = policy;
    setup.connectTimeoutMs = 10000;
    setup.idleTimeoutMs = 10000;
    setup.cancelled = cancelled;
    transfer.prepare(url, setup);
    BodyCollector body(kPageBodyLimit);
    body.install(transfer.handle());
    const CURLcode rc = transfer.perform(body.limitHit());
    BodyCollector::uninstall(transfer.handle());
    if (rc == CURLE_OK && (transfer.status() < 200 || transfer.status() >= 300))
        transfer.refuseStatus(transfer.status());
    answer.failure = transfer.error();
    if (answer.failure.kind != TransferFailure::None)
        return answer;
    answer.ok = true;
    answer.body = body.take();
    answer.url = transfer.effectiveUrl();
    if (answer.url.empty())
        answer.url = url;
    char* type = nullptr;
    curl_easy_getinfo(transfer.handle(), CURLINFO_CONTENT_TYPE, &type);
    answer.contentType = type != nullptr ? type : "";
    return answer;
}

std::string randomToken()
{
    std::random_device device;
    std::string token;
    static constexpr char kHex[] = "0123456789abcdef";
    for (int i = 0; i < 8; ++i) {
        const unsigned value = device();
        for (int k = 0; k < 4; ++k)
            token.push_back(kHex[(value >> (k * 8)) & 0xF]);
    }
    return token;
}

} // namespace

// The HTTP server and the texts it serves.
struct AdFreePlaylists::Server {
    std::mutex lock;
    httplib::Server http;
    std::thread thread;
    int port = 0;
    bool started = false;
    bool stopped = false;
    struct Entry {
        std::string text;
        std::string contentType;
    };
    std::map<std::string, Entry> served;
    std::deque<std::string> order;

    // Starts the server on first use; false when it cannot listen (or was stopped).
    bool ensureStarted()
    {
        std::lock_guard hold(lock);
        if (stopped)
            return false;
        if (started)
            return true;
        http.Get(R"(/p/([0-9a-f]+)\.m3u8)",
                 [this](const httplib::Request& request, httplib::Response& response) {
                     Entry entry;
                     {
                         std::lock_guard held(lock);
                         const auto found = served.find(request.matches[1]);
                         if (found == served.end()) {
                             response.status = 404;
                             return;
                         }
                         entry = found->second;
                     }
                     response.set_header("Access-Control-Allow-Origin", "*");
                     response.set_header("Cache-Control", "no-store");
                     response.set_content(entry.text, entry.contentType.c_str());
                 });
        // A page's preflight: any origin may read, a public page included.
        http.Options(R"(/p/.*)", [](const httplib::Request&, httplib::Response& response) {
            response.set_header("Access-Control-Allow-Origin", "*");
            response.set_header("Access-Control-Allow-Methods", "GET");
            response.set_header("Access-Control-Allow-Headers", "*");
            response.set_header("Access-Control-Allow-Private-Network", "true");
            response.status = 204;
        });
        port = http.bind_to_any_port("127.0.0.1");
        if (port <= 0)
            return false;
        thread = std::thread([this] { http.listen_after_bind(); });
        started = true;
        return true;
    }

    std::string publish(std::string text, std::string contentType)
    {
        std::lock_guard hold(lock);
        std::string token = randomToken();
        while (served.count(token) != 0)
            token = randomToken();
        served[token] = Entry{std::move(text), std::move(contentType)};
        order.push_back(token);
        while (order.size() > kServedLimit) {
            served.erase(order.front());
            order.pop_front();
        }
        return "http://127.0.0.1:" + std::to_string(port) + "/p/" + token + ".m3u8";
    }

    void stop()
    {
        {
            std::lock_guard hold(lock);
            stopped = true;
        }
        http.stop();
        if (thread.joinable())
            thread.join();
    }
};

AdFreePlaylists::AdFreePlaylists() : server_(std::make_unique<Server>())
{}

AdFreePlaylists::~AdFreePlaylists()
{
    stop();
}

void AdFreePlaylists::stop()
{
    server_->stop();
}

PreparedPlaylist AdFreePlaylists::prepare(const std::string& url, const TransferPolicy& policy,
                                          const std::function<bool()>& cancelled)
{
    PreparedPlaylist result;
    result.address = url;
    const Fetched top = fetchPlaylist(url, policy, cancelled);
    if (!top.ok) {
        result.failure = top.failure;
        return result;
    }
    const HlsPlaylist list = parseHlsPlaylist(top.body, top.url);
    if (!list.valid || list.error != HlsError::None)
        return result;
    const std::string type = top.contentType.empty() ? kDefaultType : top.contentType;

    if (!list.master) {
        const InsertedRunScan scan = findInsertedRuns(list);
        if (scan.runs.empty() || !server_->ensureStarted())
            return result;
        result.address = server_->publish(mediaPlaylistWithout(top.body, top.url, scan), type);
        result.served = true;
        result.segments = scan.segments();
        result.seconds = scan.seconds();
        return result;
    }

    // A master: each variant is written again the same way, so whichever the page's player
    // chooses plays without the runs.
    const int best = bestVariant(list);
    std::vector<std::string> variantUrls(list.variants.size());
    bool any = false;
    for (std::size_t v = 0; v < list.variants.size() && v < kVariantLimit; ++v) {
        const Fetched media = fetchPlaylist(list.variants[v].uri, policy, cancelled);
        if (!media.ok) {
            result.failure = media.failure;
            continue;
        }
        const HlsPlaylist variant = parseHlsPlaylist(media.body, media.url);
        if (!variant.valid || variant.master || variant.error != HlsError::None)
            continue;
        const InsertedRunScan scan = findInsertedRuns(variant);
        if (scan.runs.empty())
            continue;
        if (!server_->ensureStarted())
            return result;
        variantUrls[v] =
            server_->publish(mediaPlaylistWithout(media.body, media.url, scan),
                             media.contentType.empty() ? kDefaultType : media.contentType);
        any = true;
        if (static_cast<int>(v) == best || result.segments == 0) {
            result.segments = scan.segments();
            result.seconds = scan.seconds();
        }
    }
    if (!any)
        return result;
    result.address = server_->publish(masterPlaylistWith(top.body, top.url, variantUrls), type);
    result.served = true;
    return result;
}
