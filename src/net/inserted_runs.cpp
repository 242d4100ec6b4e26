#include "net/inserted_runs.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <set>
#include <string_view>

namespace {

// The parts of a segment address compared between runs.
struct SegmentPlace {
    std::string host;    // scheme and authority, empty for an address without one
    std::string folder;  // the path up to its last '/'
    std::string pattern; // namePattern of the file name
};

SegmentPlace placeOf(std::string_view uri)
{
    SegmentPlace place;
    const std::size_t end = uri.find_first_of("?#");
    std::string_view path = uri.substr(0, end);
    const std::size_t scheme = path.find("://");
    if (scheme != std::string_view::npos) {
        const std::size_t slash = path.find('/', scheme + 3);
        const std::string_view authority = path.substr(0, slash);
        place.host.reserve(authority.size());
        for (char c : authority)
            place.host.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash);
    }
    const std::size_t last = path.rfind('/');
    if (last == std::string_view::npos) {
        place.pattern = namePattern(std::string(path));
    } else {
        place.folder = std::string(path.substr(0, last + 1));
        place.pattern = namePattern(std::string(path.substr(last + 1)));
    }
    return place;
}

bool isAlnum(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) != 0;
}

bool isDigit(char c)
{
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

// A token that reads as a hash: hexadecimal of at least 8 characters, or any letters and digits
// of at least 16, with both letters and digits in it.
bool isHashToken(std::string_view token)
{
    bool digit = false;
    bool letter = false;
    bool hex = true;
    for (char c : token) {
        if (isDigit(c))
            digit = true;
        else
            letter = true;
        if (std::isxdigit(static_cast<unsigned char>(c)) == 0)
            hex = false;
    }
    if (!digit || !letter)
        return false;
    return (hex && token.size() >= 8) || token.size() >= 16;
}

bool wholeSeconds(double duration)
{
    return std::fabs(duration - std::round(duration)) < 1e-3;
}

struct Run {
    std::size_t first = 0;
    std::size_t count = 0;
    double seconds = 0;
};

std::vector<Run> runsOf(const std::vector<HlsSegment>& segments)
{
    std::vector<Run> runs;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (runs.empty() || segments[i].discontinuity)
            runs.push_back(Run{i, 0, 0});
        ++runs.back().count;
        runs.back().seconds += std::max(0.0, segments[i].duration);
    }
    return runs;
}

// What the episode's main runs look like: the hosts and folders they use, their naming when it is
// consistent (one pattern names at least nine in ten of their segments), and whether their
// durations are of one kind.
struct MainProfile {
    std::set<std::string> hosts;
    std::set<std::string> folders;
    std::set<std::string> patterns; // empty when the naming is not consistent
    int durationKind = 0;           // 1 whole seconds, -1 fractional, 0 mixed
};

MainProfile profileOf(const std::vector<Run>& runs, const std::vector<bool>& main,
                      const std::vector<SegmentPlace>& places,
                      const std::vector<HlsSegment>& segments)
{
    MainProfile profile;
    std::map<std::string, std::size_t> patternCounts;
    std::size_t total = 0;
    std::size_t whole = 0;
    for (std::size_t r = 0; r < runs.size(); ++r) {
        if (!main[r])
            continue;
        for (std::size_t i = runs[r].first; i < runs[r].first + runs[r].count; ++i) {
            profile.hosts.insert(places[i].host);
            profile.folders.insert(places[i].folder);
            ++patternCounts[places[i].pattern];
            ++total;
            if (wholeSeconds(segments[i].duration))
                ++whole;
        }
    }
    std::size_t top = 0;
    for (const auto& [pattern, count] : patternCounts)
        top = std::max(top, count);
    if (total > 0 && top * 10 >= total * 9) {
        for (const auto& [pattern, count] : patternCounts)
            profile.patterns.insert(pattern);
    }
    if (total > 0 && whole * 10 >= total * 9)
        profile.durationKind = 1;
    else if (total > 0 && whole * 10 <= total)
        profile.durationKind = -1;
    return profile;
}

// Whether every segment of run has a part outside the main runs' set of that part.
template <class Part>
bool allOutside(const Run& run, const std::vector<SegmentPlace>& places,
                const std::set<std::string>& mainSet, Part part)
{
    for (std::size_t i = run.first; i < run.first + run.count; ++i) {
        if (mainSet.count(part(places[i])) != 0)
            return false;
    }
    return true;
}

} // namespace

std::string namePattern(const std::string& fileName)
{
    std::string pattern;
    pattern.reserve(fileName.size());
    std::size_t i = 0;
    while (i < fileName.size()) {
        if (!isAlnum(fileName[i])) {
            pattern.push_back(fileName[i]);
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < fileName.size() && isAlnum(fileName[end]))
            ++end;
        const std::string_view token(fileName.data() + i, end - i);
        if (isHashToken(token)) {
            pattern.push_back('H');
        } else {
            for (std::size_t k = 0; k < token.size(); ++k) {
                if (!isDigit(token[k]))
                    pattern.push_back(token[k]);
                else if (k == 0 || !isDigit(token[k - 1]))
                    pattern.push_back('#');
            }
        }
        i = end;
    }
    return pattern;
}

std::size_t InsertedRunScan::segments() const
{
    std::size_t n = 0;
    for (const InsertedRun& run : runs)
        n += run.count;
    return n;
}

double InsertedRunScan::seconds() const
{
    double s = 0;
    for (const InsertedRun& run : runs)
        s += run.seconds;
    return s;
}

InsertedRunScan findInsertedRuns(const HlsPlaylist& media)
{
    InsertedRunScan scan;
    if (media.master)
        return scan;
    const std::vector<Run> runs = runsOf(media.segments);
    if (runs.size() < 2)
        return scan;
    double total = 0;
    for (const Run& run : runs)
        total += run.seconds;
    if (total <= 0)
        return scan;

    std::vector<bool> shortRun(runs.size());
    std::vector<bool> main(runs.size());
    bool anyMain = false;
    for (std::size_t r = 0; r < runs.size(); ++r) {
        shortRun[r] = runs[r].seconds <= kInsertedRunMaxSeconds && runs[r].seconds * 5 <= total;
        main[r] = !shortRun[r];
        anyMain = anyMain || main[r];
    }
    std::vector<SegmentPlace> places;
    places.reserve(media.segments.size());
    for (const HlsSegment& segment : media.segments)
        places.push_back(placeOf(segment.uri));

    // Every run is short (an episode cut into many parts): the main runs are those on the host and
    // folder that hold most of the playlist's time.
    if (!anyMain) {
        std::map<std::pair<std::string, std::string>, double> time;
        for (std::size_t i = 0; i < media.segments.size(); ++i)
            time[{places[i].host, places[i].folder}] += std::max(0.0, media.segments[i].duration);
        const auto top =
            std::max_element(time.begin(), time.end(),
                             [](const auto& a, const auto& b) { return a.second < b.second; });
        for (std::size_t r = 0; r < runs.size(); ++r) {
            const SegmentPlace& place = places[runs[r].first];
            main[r] = place.host == top->first.first && place.folder == top->first.second;
        }
    }
    const MainProfile profile = profileOf(runs, main, places, media.segments);

    for (std::size_t r = 0; r < runs.size(); ++r) {
        if (main[r] || !shortRun[r])
            continue;
        const Run& run = runs[r];
        InsertedRun found{run.first, run.count, run.seconds, InsertedSign::OtherHost, {}, false};
        const SegmentPlace& sample = places[run.first];
        if (allOutside(run, places, profile.hosts, [](const SegmentPlace& p) { return p.host; })) {
            found.sign = InsertedSign::OtherHost;
            found.detail = sample.host;
        } else if (allOutside(run, places, profile.folders,
                              [](const SegmentPlace& p) { return p.folder; })) {
            found.sign = InsertedSign::OtherFolder;
            found.detail = sample.folder;
        } else if (!profile.patterns.empty() &&
                   allOutside(run, places, profile.patterns,
                              [](const SegmentPlace& p) { return p.pattern; })) {
            found.sign = InsertedSign::OtherNaming;
            const std::string& uri = media.segments[run.first].uri;
            const std::size_t end = uri.find_first_of("?#");
            const std::size_t slash = uri.rfind('/', end);
            found.detail =
                uri.substr(slash == std::string::npos ? 0 : slash + 1,
                           end == std::string::npos ? std::string::npos : end - (slash + 1));
        } else {
            ++scan.keptShortRuns;
            continue;
        }
        if (profile.durationKind != 0) {
            bool allWhole = true;
            bool anyWhole = false;
            for (std::size_t i = run.first; i < run.first + run.count; ++i) {
                const bool whole = wholeSeconds(media.segments[i].duration);
                allWhole = allWhole && whole;
                anyWhole = anyWhole || whole;
            }
            found.otherDurations = profile.durationKind < 0 ? allWhole : !anyWhole;
        }
        scan.runs.push_back(std::move(found));
    }
    if (scan.seconds() * 5 > total) {
        scan.keptShortRuns += scan.runs.size();
        scan.runs.clear();
        scan.tooMuchToDrop = true;
    }
    return scan;
}

void dropInsertedRuns(HlsPlaylist& media, const InsertedRunScan& scan)
{
    if (scan.runs.empty())
        return;
    std::vector<HlsSegment> kept;
    kept.reserve(media.segments.size() - std::min(media.segments.size(), scan.segments()));
    auto next = scan.runs.begin();
    bool afterDropped = false;
    for (std::size_t i = 0; i < media.segments.size(); ++i) {
        if (next != scan.runs.end() && i >= next->first && i < next->first + next->count) {
            afterDropped = true;
            if (i + 1 == next->first + next->count)
                ++next;
            continue;
        }
        HlsSegment segment = std::move(media.segments[i]);
        if (afterDropped)
            segment.discontinuity = true;
        afterDropped = false;
        kept.push_back(std::move(segment));
    }
    media.segments = std::move(kept);
}
