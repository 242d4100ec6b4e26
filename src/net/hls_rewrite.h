#pragma once
// Playlist texts written again for another place: every address made absolute (so the text can be
// served from anywhere), the segments of inserted runs left out, a master's variants pointed
// elsewhere. The lines the rewrite does not need to change stay as they were.

#include "net/inserted_runs.h"

#include <string>
#include <string_view>
#include <vector>

// The media playlist text (fetched from baseUrl, parsed into the playlist scan was made over)
// without the segments of scan's runs. Every URI, of segment lines and of URI attributes, is
// resolved against baseUrl; byte ranges are written with their offsets; the segment after a
// removed run is marked as a discontinuity.
std::string mediaPlaylistWithout(std::string_view text, std::string_view baseUrl,
                                 const InsertedRunScan& scan);

// The master playlist text (fetched from baseUrl) with the URI of its i-th variant replaced by
// variantUrls[i] where that is given and not empty; every other URI resolved against baseUrl.
std::string masterPlaylistWith(std::string_view text, std::string_view baseUrl,
                               const std::vector<std::string>& variantUrls);
