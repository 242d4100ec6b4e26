#pragma once
// Sound of another format brought to a track's format: a run spliced into an episode whose audio
// has another sample rate, channel layout or codec is decoded, resampled (libswresample) and
// encoded again with the track's codec, so that the MP4 keeps one audio track.

#include "download/libav_owners.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <deque>
#include <memory>
#include <string>

// Whether sound can be converted to a track of parameters target (an encoder for its codec is
// built in; for AAC, the low-complexity profile the built-in encoder writes).
bool canConvertAudioTo(const AVCodecParameters* target);

// Converts the packets of one audio stream to the format of a track. The packets it gives carry
// the input stream's index and time base, their times counted on from the stream's first packet;
// they are ADTS-framed when the track's own packets are (a track without codec extradata, as AAC
// from transport streams). Not copyable. One thread at a time.
class AudioConverter {
public:
    AudioConverter();
    ~AudioConverter();
    AudioConverter(const AudioConverter&) = delete;
    AudioConverter& operator=(const AudioConverter&) = delete;

    // Sets up the decoder for stream in (of time base inTimeBase and index streamIndex) and the
    // encoder for target. False with error (as the merge log says it) when either cannot be made.
    bool open(const AVCodecParameters* in, AVRational inTimeBase, int streamIndex,
              const AVCodecParameters* target, std::string& error);

    // Feeds one packet of the stream; null ends the stream and drains what is held. The packets
    // ready are appended to out. False with error when decoding, resampling or encoding fails.
    bool feed(const AVPacket* packet, std::deque<PacketPtr>& out, std::string& error);

private:
    struct State;
    std::unique_ptr<State> state_;
};
