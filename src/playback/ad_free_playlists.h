#pragma once
// Episode playlists handed to the player page without their inserted runs (advertisements spliced
// in between discontinuity tags): the playlist is fetched and written again on the caller's
// thread, every address in it made absolute, and served from a small HTTP server of the program's
// own on 127.0.0.1 (a random port, started on first use). The page then fetches the segments from
// their own hosts as before. A playlist that cannot be read, or loses nothing, is not served: the
// page keeps its own address.

#include "net/curl_easy.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

// What prepare() made of an episode's playlist.
struct PreparedPlaylist {
    std::string address;      // to give the page: the served one, or the playlist's own
    bool served = false;      // address is the program's own
    std::size_t segments = 0; // removed from the variant a page plays (a master's best one)
    double seconds = 0;
    TransferError failure; // why the playlist (or a variant of it) could not be read
};

class AdFreePlaylists {
public:
    AdFreePlaylists();
    ~AdFreePlaylists(); // stops the server (stop())
    AdFreePlaylists(const AdFreePlaylists&) = delete;
    AdFreePlaylists& operator=(const AdFreePlaylists&) = delete;

    // Fetches the playlist at url (a master's variants too) and, when inserted runs are found,
    // serves it without them. Blocks while it fetches: call it on a worker. cancelled ends the
    // fetches. Any thread.
    PreparedPlaylist prepare(const std::string& url, const TransferPolicy& policy,
                             const std::function<bool()>& cancelled = {});

    // Ends the server and its thread; later prepares serve nothing. Any thread but the server's.
    void stop();

private:
    struct Server;
    std::unique_ptr<Server> server_;
};
