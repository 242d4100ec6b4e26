#include "download/audio_convert.h"

extern "C" {
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <array>
#include <cstdint>

namespace {

struct CodecContextFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextFree>;

struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;

struct ResamplerFree {
    void operator()(SwrContext* s) const { swr_free(&s); }
};
using ResamplerPtr = std::unique_ptr<SwrContext, ResamplerFree>;

struct FifoFree {
    void operator()(AVAudioFifo* f) const { av_audio_fifo_free(f); }
};
using FifoPtr = std::unique_ptr<AVAudioFifo, FifoFree>;

constexpr std::array<int, 13> kAdtsRates = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                            22050, 16000, 12000, 11025, 8000,  7350};

// The 7-byte ADTS header (no CRC) of one raw AAC frame of size bytes.
bool adtsHeader(const AVCodecContext* encoder, int size, std::array<uint8_t, 7>& header)
{
    const auto rate = std::find(kAdtsRates.begin(), kAdtsRates.end(), encoder->sample_rate);
    const int channels = encoder->ch_layout.nb_channels;
    const int length = size + 7;
    if (rate == kAdtsRates.end() || channels < 1 || channels > 8 || length >= (1 << 13))
        return false;
    const int rateIndex = static_cast<int>(rate - kAdtsRates.begin());
    const int channelConfig = channels == 8 ? 7 : channels;
    const int profile = 1; // low complexity: audio object type 2, written as 2 - 1
    header[0] = 0xFF;
    header[1] = 0xF1; // MPEG-4, layer 0, no CRC
    header[2] = static_cast<uint8_t>((profile << 6) | (rateIndex << 2) | (channelConfig >> 2));
    header[3] = static_cast<uint8_t>(((channelConfig & 3) << 6) | (length >> 11));
    header[4] = static_cast<uint8_t>((length >> 3) & 0xFF);
    header[5] = static_cast<uint8_t>(((length & 7) << 5) | 0x1F);
    header[6] = 0xFC;
    return true;
}

} // namespace

bool canConvertAudioTo(const AVCodecParameters* target)
{
    if (target->codec_type != AVMEDIA_TYPE_AUDIO || target->sample_rate <= 0 ||
        target->ch_layout.nb_channels <= 0)
        return false;
    if (avcodec_find_encoder(target->codec_id) == nullptr)
        return false;
    if (target->codec_id == AV_CODEC_ID_AAC)
        return target->profile == FF_PROFILE_UNKNOWN || target->profile == FF_PROFILE_AAC_LOW;
    return true;
}

struct AudioConverter::State {
    CodecContextPtr decoder;
    CodecContextPtr encoder;
    ResamplerPtr resampler;
    FifoPtr fifo;
    FramePtr decoded = FramePtr(av_frame_alloc());
    AVRational inTimeBase{1, 90000};
    int streamIndex = 0;
    bool adts = false;
    bool started = false;
    int64_t basePts = 0;    // input time base: the stream's first decoded sample
    int64_t samplesFed = 0; // to the encoder, at its sample rate

    bool fail(std::string& error, const std::string& what, int code)
    {
        error = what + ": " + avError(code);
        return false;
    }

    // Takes the encoder's packets into out, on the input's time base.
    bool drainEncoder(std::deque<PacketPtr>& out, std::string& error)
    {
        for (;;) {
            PacketPtr packet(av_packet_alloc());
            if (!packet)
                return fail(error, "音频转换失败", AVERROR(ENOMEM));
            const int rc = avcodec_receive_packet(encoder.get(), packet.get());
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
                return true;
            if (rc < 0)
                return fail(error, "音频编码失败", rc);
            const AVRational rate{1, encoder->sample_rate};
            if (packet->pts != AV_NOPTS_VALUE)
                packet->pts = basePts + av_rescale_q(packet->pts, rate, inTimeBase);
            if (packet->dts != AV_NOPTS_VALUE)
                packet->dts = basePts + av_rescale_q(packet->dts, rate, inTimeBase);
            packet->duration = av_rescale_q(packet->duration, rate, inTimeBase);
            packet->stream_index = streamIndex;
            if (adts) {
                std::array<uint8_t, 7> header{};
                if (!adtsHeader(encoder.get(), packet->size, header))
                    return fail(error, "音频编码失败", AVERROR(EINVAL));
                PacketPtr framed(av_packet_alloc());
                if (!framed || av_new_packet(framed.get(), packet->size + 7) < 0)
                    return fail(error, "音频转换失败", AVERROR(ENOMEM));
                std::copy(header.begin(), header.end(), framed->data);
                std::copy(packet->data, packet->data + packet->size, framed->data + 7);
                av_packet_copy_props(framed.get(), packet.get());
                packet = std::move(framed);
            }
            out.push_back(std::move(packet));
        }
    }

    // Encodes whole encoder frames from the FIFO (and, at the end, what is left).
    bool encodeFifo(bool end, std::deque<PacketPtr>& out, std::string& error)
    {
        const int frameSize = encoder->frame_size > 0 ? encoder->frame_size : 1024;
        const bool smallLast = (encoder->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME) != 0;
        while (av_audio_fifo_size(fifo.get()) >= frameSize ||
               (end && av_audio_fifo_size(fifo.get()) > 0)) {
            const int available = av_audio_fifo_size(fifo.get());
            const int take = std::min(available, frameSize);
            FramePtr frame(av_frame_alloc());
            if (!frame)
                return fail(error, "音频转换失败", AVERROR(ENOMEM));
            frame->nb_samples = take < frameSize && !smallLast ? frameSize : take;
            frame->format = encoder->sample_fmt;
            frame->sample_rate = encoder->sample_rate;
            if (av_channel_layout_copy(&frame->ch_layout, &encoder->ch_layout) < 0 ||
                av_frame_get_buffer(frame.get(), 0) < 0)
                return fail(error, "音频转换失败", AVERROR(ENOMEM));
            if (frame->nb_samples > take)
                av_samples_set_silence(frame->extended_data, take, frame->nb_samples - take,
                                       encoder->ch_layout.nb_channels, encoder->sample_fmt);
            if (av_audio_fifo_read(fifo.get(), reinterpret_cast<void**>(frame->extended_data),
                                   take) < take)
                return fail(error, "音频转换失败", AVERROR(EIO));
            frame->pts = samplesFed;
            samplesFed += frame->nb_samples;
            const int rc = avcodec_send_frame(encoder.get(), frame.get());
            if (rc < 0)
                return fail(error, "音频编码失败", rc);
            if (!drainEncoder(out, error))
                return false;
        }
        return true;
    }

    // Resamples frame (null drains the resampler) into the FIFO.
    bool resample(const AVFrame* frame, std::string& error)
    {
        if (!resampler) {
            if (frame == nullptr)
                return true;
            SwrContext* made = nullptr;
            AVChannelLayout inLayout{};
            int rc = av_channel_layout_copy(&inLayout, &frame->ch_layout);
            if (rc >= 0)
                rc = swr_alloc_set_opts2(&made, &encoder->ch_layout, encoder->sample_fmt,
                                         encoder->sample_rate, &inLayout,
                                         static_cast<AVSampleFormat>(frame->format),
                                         frame->sample_rate, 0, nullptr);
            av_channel_layout_uninit(&inLayout);
            resampler.reset(made);
            if (rc >= 0)
                rc = swr_init(resampler.get());
            if (rc < 0)
                return fail(error, "无法转换音频格式", rc);
        }
        FramePtr converted(av_frame_alloc());
        if (!converted)
            return fail(error, "音频转换失败", AVERROR(ENOMEM));
        converted->format = encoder->sample_fmt;
        converted->sample_rate = encoder->sample_rate;
        if (av_channel_layout_copy(&converted->ch_layout, &encoder->ch_layout) < 0)
            return fail(error, "音频转换失败", AVERROR(ENOMEM));
        const int rc = swr_convert_frame(resampler.get(), converted.get(), frame);
        if (rc < 0)
            return fail(error, "无法转换音频格式", rc);
        if (converted->nb_samples > 0 &&
            av_audio_fifo_write(fifo.get(), reinterpret_cast<void**>(converted->extended_data),
                                converted->nb_samples) < converted->nb_samples)
            return fail(error, "音频转换失败", AVERROR(ENOMEM));
        return true;
    }

    // Takes the decoder's frames through the resampler into the FIFO and on to the encoder.
    bool drainDecoder(std::deque<PacketPtr>& out, std::string& error)
    {
        for (;;) {
            const int rc = avcodec_receive_frame(decoder.get(), decoded.get());
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
                return true;
            if (rc < 0)
                return fail(error, "音频解码失败", rc);
            if (!started) {
                started = true;
                const int64_t at = decoded->best_effort_timestamp != AV_NOPTS_VALUE
                                       ? decoded->best_effort_timestamp
                                       : decoded->pts;
                basePts = at == AV_NOPTS_VALUE ? 0 : at;
            }
            const bool ok = resample(decoded.get(), error);
            av_frame_unref(decoded.get());
            if (!ok || !encodeFifo(false, out, error))
                return false;
        }
    }
};

AudioConverter::AudioConverter() : state_(std::make_unique<State>())
{}

AudioConverter::~AudioConverter() = default;

bool AudioConverter::open(const AVCodecParameters* in, AVRational inTimeBase, int streamIndex,
                          const AVCodecParameters* target, std::string& error)
{
    State& s = *state_;
    s.inTimeBase = inTimeBase;
    s.streamIndex = streamIndex;
    const AVCodec* decoder = avcodec_find_decoder(in->codec_id);
    const AVCodec* encoder = avcodec_find_encoder(target->codec_id);
    if (decoder == nullptr || encoder == nullptr || !s.decoded) {
        error = std::string("无法转换音频 ") + avcodec_get_name(in->codec_id) + " → " +
                avcodec_get_name(target->codec_id);
        return false;
    }
    s.decoder.reset(avcodec_alloc_context3(decoder));
    s.encoder.reset(avcodec_alloc_context3(encoder));
    if (!s.decoder || !s.encoder)
        return s.fail(error, "音频转换失败", AVERROR(ENOMEM));
    int rc = avcodec_parameters_to_context(s.decoder.get(), in);
    if (rc < 0)
        return s.fail(error, "无法打开音频解码器", rc);
    s.decoder->pkt_timebase = inTimeBase;
    rc = avcodec_open2(s.decoder.get(), decoder, nullptr);
    if (rc < 0)
        return s.fail(error, "无法打开音频解码器", rc);

    AVCodecContext* e = s.encoder.get();
    e->sample_rate = target->sample_rate;
    if (target->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&e->ch_layout, target->ch_layout.nb_channels);
    else if (av_channel_layout_copy(&e->ch_layout, &target->ch_layout) < 0)
        return s.fail(error, "音频转换失败", AVERROR(ENOMEM));
    e->sample_fmt = encoder->sample_fmts != nullptr ? encoder->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
    e->bit_rate = target->bit_rate > 0 ? target->bit_rate : 128000;
    e->time_base = AVRational{1, target->sample_rate};
    if (target->codec_id == AV_CODEC_ID_AAC)
        e->profile = FF_PROFILE_AAC_LOW;
    // A track whose codec configuration lives in its extradata takes raw frames; one without
    // (AAC as transport streams carry it) takes ADTS frames, as its own packets are.
    s.adts = target->codec_id == AV_CODEC_ID_AAC && target->extradata_size == 0;
    rc = avcodec_open2(e, encoder, nullptr);
    if (rc < 0)
        return s.fail(error, "无法打开音频编码器", rc);
    s.fifo.reset(av_audio_fifo_alloc(e->sample_fmt, e->ch_layout.nb_channels,
                                     e->frame_size > 0 ? e->frame_size : 1024));
    if (!s.fifo)
        return s.fail(error, "音频转换失败", AVERROR(ENOMEM));
    return true;
}

bool AudioConverter::feed(const AVPacket* packet, std::deque<PacketPtr>& out, std::string& error)
{
    State& s = *state_;
    int rc = avcodec_send_packet(s.decoder.get(), packet);
    // A damaged packet is skipped, as a player would; the stream goes on.
    if (rc < 0 && rc != AVERROR_INVALIDDATA && rc != AVERROR_EOF)
        return s.fail(error, "音频解码失败", rc);
    if (!s.drainDecoder(out, error))
        return false;
    if (packet != nullptr)
        return true;
    if (!s.resample(nullptr, error) || !s.encodeFifo(true, out, error))
        return false;
    rc = avcodec_send_frame(s.encoder.get(), nullptr);
    if (rc < 0 && rc != AVERROR_EOF)
        return s.fail(error, "音频编码失败", rc);
    return s.drainEncoder(out, error);
}
