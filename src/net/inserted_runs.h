#pragma once
// Runs inserted into an episode's media playlist (advertisements spliced in between
// discontinuity tags), told from the episode's own content by their addresses. The player and the
// downloader drop the same runs. No network: only the parsed playlist is read.
//
// A run is the list of segments between two discontinuities (or an edge of the list). A run is
// inserted only when it is short (at most kInsertedRunMaxSeconds and at most a fifth of the
// playlist) and its segment addresses differ from those of the episode's main runs (the runs that
// are not short): every segment of it on another host, or every one in another folder, or every
// one named after another pattern than the main runs' consistent naming. A short run whose
// addresses fit the main runs is episode content and is kept. When the runs found would remove more
// than a fifth of the playlist in all, the addresses do not tell content from insertion and nothing
// is dropped.

#include "net/hls_playlist.h"

#include <cstddef>
#include <string>
#include <vector>

inline constexpr double kInsertedRunMaxSeconds = 120.0;

// How an inserted run's addresses differ from the episode's.
enum class InsertedSign {
    OtherHost,   // its segments come from a host the main runs do not use
    OtherFolder, // from a folder the main runs do not use
    OtherNaming, // their names do not fit the main runs' naming pattern
};

struct InsertedRun {
    std::size_t first = 0; // index of its first segment in HlsPlaylist::segments
    std::size_t count = 0;
    double seconds = 0;
    InsertedSign sign = InsertedSign::OtherHost;
    // What differs: the run's host, its folder or one of its file names.
    std::string detail;
    // A supporting sign: its durations are whole seconds where the main runs' are fractional, or
    // the other way round.
    bool otherDurations = false;
};

struct InsertedRunScan {
    std::vector<InsertedRun> runs; // the inserted runs, in playlist order
    // Short runs kept because their addresses fit the main runs (episode content).
    std::size_t keptShortRuns = 0;
    // Inserted-looking runs that were kept because together they exceed a fifth of the playlist.
    bool tooMuchToDrop = false;

    std::size_t segments() const;
    double seconds() const;
};

// The inserted runs of a media playlist (a master playlist has none).
InsertedRunScan findInsertedRuns(const HlsPlaylist& media);

// Removes the runs of scan (found in this same playlist) from media.segments. The segment after a
// removed run keeps a discontinuity mark.
void dropInsertedRuns(HlsPlaylist& media, const InsertedRunScan& scan);

// The pattern of a segment's file name, for comparing namings: digit runs read as "#", long
// hexadecimal or mixed hash tokens as "H" (so "seg0001.ts" and "seg0002.ts" share "seg#.ts").
std::string namePattern(const std::string& fileName);
