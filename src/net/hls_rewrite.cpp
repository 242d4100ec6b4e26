#include "net/hls_rewrite.h"

#include <cstddef>
#include <cstdint>

namespace {

std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && (s.back() == '\r' || s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    return s;
}

bool startsWith(std::string_view s, std::string_view prefix)
{
    return s.substr(0, prefix.size()) == prefix;
}

// The line with the value of each URI="…" attribute resolved against base.
std::string withResolvedUris(std::string_view line, std::string_view base)
{
    std::string out;
    std::size_t pos = 0;    // copied up to here
    std::size_t search = 0; // looked at up to here
    for (;;) {
        const std::size_t at = line.find("URI=\"", search);
        if (at == std::string_view::npos)
            break;
        // An attribute name, not the end of a longer one (such as a vendor's "X-URI").
        if (at > 0 && line[at - 1] != ',' && line[at - 1] != ':') {
            search = at + 5;
            continue;
        }
        const std::size_t start = at + 5;
        const std::size_t end = line.find('"', start);
        if (end == std::string_view::npos)
            break;
        const std::string_view value = line.substr(start, end - start);
        const std::string resolved = resolveUrl(base, value);
        out.append(line.substr(pos, start - pos));
        out.append(resolved.empty() ? std::string(value) : resolved);
        pos = end;
        search = end + 1;
    }
    out.append(line.substr(pos));
    return out;
}

std::string resolvedLine(std::string_view base, std::string_view uri)
{
    const std::string resolved = resolveUrl(base, uri);
    return resolved.empty() ? std::string(uri) : resolved;
}

// Tags that belong to the one segment after them.
bool segmentTag(std::string_view line)
{
    return startsWith(line, "#EXTINF") || startsWith(line, "#EXT-X-BYTERANGE") ||
           (startsWith(line, "#EXT-X-DISCONTINUITY") &&
            !startsWith(line, "#EXT-X-DISCONTINUITY-")) ||
           startsWith(line, "#EXT-X-PROGRAM-DATE-TIME") || startsWith(line, "#EXT-X-GAP") ||
           startsWith(line, "#EXT-X-BITRATE");
}

template <class OnLine>
void eachLine(std::string_view text, OnLine onLine)
{
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t lf = text.find('\n', pos);
        const std::string_view line = trimmed(
            text.substr(pos, lf == std::string_view::npos ? std::string_view::npos : lf - pos));
        pos = lf == std::string_view::npos ? text.size() : lf + 1;
        if (!line.empty())
            onLine(line);
    }
}

} // namespace

std::string mediaPlaylistWithout(std::string_view text, std::string_view baseUrl,
                                 const InsertedRunScan& scan)
{
    const HlsPlaylist parsed = parseHlsPlaylist(text, baseUrl);
    std::string out;
    out.reserve(text.size() * 2);
    std::vector<std::string> pending; // the tags of the segment to come
    std::size_t segment = 0;
    auto run = scan.runs.begin();
    bool owedDiscontinuity = false;
    bool anyKept = false;
    eachLine(text, [&](std::string_view line) {
        if (line[0] == '#') {
            if (segmentTag(line))
                pending.emplace_back(line);
            else
                out += withResolvedUris(line, baseUrl) + "\n";
            return;
        }
        const std::size_t index = segment++;
        while (run != scan.runs.end() && index >= run->first + run->count)
            ++run;
        if (run != scan.runs.end() && index >= run->first) {
            pending.clear();
            owedDiscontinuity = true;
            return;
        }
        bool marked = false;
        for (const std::string& tag : pending)
            marked = marked || (startsWith(tag, "#EXT-X-DISCONTINUITY") &&
                                !startsWith(tag, "#EXT-X-DISCONTINUITY-"));
        // A run removed from the start leaves nothing to be discontinuous with.
        const bool firstAfterRemoved = owedDiscontinuity && !anyKept;
        if (owedDiscontinuity && !marked && anyKept)
            out += "#EXT-X-DISCONTINUITY\n";
        owedDiscontinuity = false;
        anyKept = true;
        for (const std::string& tag : pending) {
            const bool discontinuity = startsWith(tag, "#EXT-X-DISCONTINUITY") &&
                                       !startsWith(tag, "#EXT-X-DISCONTINUITY-");
            if (discontinuity && firstAfterRemoved)
                continue;
            if (startsWith(tag, "#EXT-X-BYTERANGE") && index < parsed.segments.size()) {
                const ByteRange& range = parsed.segments[index].range;
                out += "#EXT-X-BYTERANGE:" + std::to_string(range.length) + "@" +
                       std::to_string(range.offset) + "\n";
            } else {
                out += tag + "\n";
            }
        }
        pending.clear();
        out += resolvedLine(baseUrl, line) + "\n";
    });
    return out;
}

std::string masterPlaylistWith(std::string_view text, std::string_view baseUrl,
                               const std::vector<std::string>& variantUrls)
{
    std::string out;
    out.reserve(text.size() * 2);
    bool variantNext = false;
    std::size_t variant = 0;
    eachLine(text, [&](std::string_view line) {
        if (line[0] == '#') {
            variantNext = variantNext || startsWith(line, "#EXT-X-STREAM-INF");
            out += withResolvedUris(line, baseUrl) + "\n";
            return;
        }
        if (variantNext) {
            const std::size_t index = variant++;
            variantNext = false;
            if (index < variantUrls.size() && !variantUrls[index].empty()) {
                out += variantUrls[index] + "\n";
                return;
            }
        }
        out += resolvedLine(baseUrl, line) + "\n";
    });
    return out;
}
