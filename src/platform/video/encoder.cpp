#include "platform/video/encoder.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include "platform/output_path.h"
#include "platform/resources.h"
#include "platform/video/ffmpeg.h"
#include "platform/video/mp4_duration.h"
#include "platform/video/picture_converter.h"
#include "platform/video/picture_encoder.h"
#include "platform/video/stage.h"

#include <malloc.h>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

namespace textdemo {

namespace {

inline constexpr int kSoundRateHz = 48'000;
inline constexpr std::size_t kMostQueuedPictures = 4;
inline constexpr int kPictureAlign = 64;
// A fragment of a watched MP4 every 2 s of the show.
inline constexpr int64_t kFragmentUs = 2'000'000;
// Sharing them cost no time that could be measured.
inline constexpr int kArenasUnderAddressLimit = 2;

struct BufferPoolFree {
    void operator()(AVBufferPool* pool) const { ffmpeg::av_buffer_pool_uninit(&pool); }
};
using BufferPoolPtr = std::unique_ptr<AVBufferPool, BufferPoolFree>;

// The output file: the muxer's context and the file it writes.
struct OutputFormatFree {
    void operator()(AVFormatContext* context) const
    {
        if (context->pb != nullptr && (context->oformat->flags & AVFMT_NOFILE) == 0) {
            ffmpeg::avio_closep(&context->pb);
        }
        ffmpeg::avformat_free_context(context);
    }
};
using OutputFormatPtr = std::unique_ptr<AVFormatContext, OutputFormatFree>;

const char* MuxerName(VideoContainer container)
{
    switch (container) {
    case VideoContainer::Mp4:
        return "mp4";
    case VideoContainer::Mkv:
        return "matroska";
    case VideoContainer::Webm:
        return "webm";
    }
    return "mp4";
}

} // namespace

// What the encoding thread is handed: a picture, a block of sound, or
// pictures encoded elsewhere.
struct EncodeJob {
    FramePtr frame;
    bool picture = false;
    int64_t duration = 0;
    EncodedPictures encoded;
};

struct BufferFree {
    void operator()(AVBufferRef* buffer) const { ffmpeg::av_buffer_unref(&buffer); }
};
using BufferPtr = std::unique_ptr<AVBufferRef, BufferFree>;

// A picture for the converting thread: its changed rows, at their place in a
// whole picture's buffer.
struct PictureJob {
    BufferPtr rows;
    int first_row = 0;
    int last_row = 0;
    int64_t pts = 0;
    int64_t duration = 0;
};

struct VideoEncoder::Impl {
    // As the user gave it, for messages and the finished MP4's lengths.
    std::string path;
    // The file FFmpeg writes, beside `path` until Start puts it in place.
    OutputFile file;
    VideoSettings settings;
    OutputFormatPtr format;
    CodecContextPtr video;
    CodecContextPtr sound;
    AVStream* video_stream = nullptr;
    AVStream* sound_stream = nullptr;
    PictureConverter convert;
    BufferPoolPtr picture_pool;
    BufferPoolPtr rows_pool;
    int picture_bytes = 0;
    bool first_picture_sent = false;
    SwrPtr resample;
    FramePtr picture;
    PacketPtr packet;
    // Each picture's duration by its pts, for its packet when it comes out
    // of the encoder (the codec does not carry it through).
    std::map<int64_t, int64_t> durations;
    AVRational video_time_base{1, 1000};
    // With pictures encoded elsewhere, which come in stretches behind the
    // sound: the sound's packets wait here until the pictures reach their
    // time, so that the file is interleaved as if written in one pass.
    std::deque<PacketPtr> held_sound;
    struct StreamSpan {
        bool seen = false;
        int64_t first = 0;
        int64_t end = 0;
    };
    StreamSpan video_span;
    StreamSpan sound_span;
    std::vector<int16_t> pending_sound;
    int sound_frame_size = 0;
    int64_t sound_pts = 0;
    // Set by the owner as Start and Finish begin (release); AddEncodedPictures
    // reads them from other threads (acquire). One that read them before
    // Finish began and pushes after the encoding stage stopped is refused by
    // the stage itself, so a picture is either written or reported lost.
    std::atomic<bool> started = false;
    std::atomic<bool> finished = false;
    bool header_written = false;
    std::atomic<bool> ok = true;
    std::mutex mutex;
    std::string message; // under mutex
    std::string memory_limit;
    uint64_t allocation_failures_at_open = 0;

    // Three threads share the work: the caller draws the next picture while
    // one thread converts this one and another encodes and writes the last.
    Stage<PictureJob> converting{kMostQueuedPictures};
    Stage<EncodeJob> encoding{kMostQueuedPictures * 4};

    bool Fail(const char* what, int error)
    {
        if (OutOfMemory(error, allocation_failures_at_open)) {
            return FailOutOfMemory("");
        }
        return FailSetUp(what, AvErrorText(error));
    }

    // Worded when the file is opened: under the pressure that made an
    // allocation fail, the limits are no longer read.
    bool FailOutOfMemory(const std::string& tried)
    {
        std::lock_guard lock(mutex);
        if (ok) {
            message = "textdemo: not enough memory for the video at " +
                      std::to_string(settings.width) + "x" + std::to_string(settings.height) +
                      " (" + (tried.empty() ? "" : tried + "; ") + memory_limit + ")";
        }
        ok = false;
        return false;
    }

    // Only the first failure is kept: the rest follow from it.
    bool FailSetUp(const char* what, const std::string& why)
    {
        std::lock_guard lock(mutex);
        if (ok) {
            message = std::string("textdemo: cannot ") + what + " " + path + ": " + why;
        }
        ok = false;
        return false;
    }

    // A stage refuses jobs once Finish has stopped it: anything handed on
    // later would be lost without a word.
    template <typename Job> bool Hand(Stage<Job>& stage, Job job)
    {
        if (!stage.Push(std::move(job))) {
            return FailSetUp("write video", "it was already finished");
        }
        return ok;
    }

    // Pictures in memory that is used again: fresh memory for each picture
    // costs more in page faults than the picture takes to convert.
    FramePtr NewPicture()
    {
        FramePtr frame(ffmpeg::av_frame_alloc());
        if (!frame || !picture_pool) {
            return nullptr;
        }
        frame->format = video->pix_fmt;
        frame->width = video->width;
        frame->height = video->height;
        frame->buf[0] = ffmpeg::av_buffer_pool_get(picture_pool.get());
        if (frame->buf[0] == nullptr ||
            ffmpeg::av_image_fill_arrays(frame->data, frame->linesize, frame->buf[0]->data,
                                         video->pix_fmt, video->width, video->height,
                                         kPictureAlign) < 0) {
            return nullptr;
        }
        return frame;
    }

    void ConvertPicture(PictureJob& job);
    void EncodeFrame(EncodeJob& job);

    bool OpenVideo(int frame_ms);
    bool OpenSound();
    bool Drain(AVCodecContext* context, AVStream* stream, bool is_video);
    bool Write(AVPacket* packet);
    // Fills in the lengths of a finished MP4 written to a file.
    void StateMp4Length() const;
    void WriteEncoded(EncodedPictures& pictures);
    bool WriteHeldSound(std::optional<int64_t> until);
    bool Send(AVCodecContext* context, AVStream* stream, AVFrame* frame, bool is_video);
    bool SendSoundFrame(int count);
};

VideoEncoder::VideoEncoder() : impl_(std::make_unique<Impl>()) {}

VideoEncoder::~VideoEncoder()
{
    Finish();
}

bool VideoEncoder::Ok() const
{
    return impl_->ok;
}

std::string VideoEncoder::Error() const
{
    std::lock_guard lock(impl_->mutex);
    return impl_->message;
}

bool VideoEncoder::Started() const
{
    return impl_->started.load(std::memory_order_relaxed);
}

bool VideoEncoder::Open(const std::string& path, const VideoSettings& settings)
{
    Impl& d = *impl_;
    d.path = path;
    d.settings = settings;
    if (std::string why; !LoadFfmpeg(why)) {
        return d.FailSetUp("create", why);
    }
    QuietFfmpegLog();
    d.allocation_failures_at_open = FfmpegAllocationFailures();
    const UsableResources usable = ProbeResources();
    if (usable.memory && usable.memory->address_space) {
        // Every thread that allocates would reserve an arena of 64 MB of its
        // own, which counts whole against the limit: a few are shared.
        mallopt(M_ARENA_MAX, kArenasUnderAddressLimit);
    }
    d.memory_limit = usable.memory ? "the limit is " + usable.memory->description
                                   : "out of the machine's memory";
    AVFormatContext* raw = nullptr;
    int error = ffmpeg::avformat_alloc_output_context2(&raw, nullptr, MuxerName(settings.container),
                                                       path.c_str());
    if (error < 0 || raw == nullptr) {
        return d.Fail("create", error);
    }
    d.format.reset(raw);
    std::string problem;
    const std::optional<OutputPath> output =
        CheckOutputPath(path, OutputWrite::FromFirstFrame, problem);
    if (!output) {
        return d.FailSetUp("create", problem);
    }
    // FFmpeg opens a stream itself, so that it is opened once: a FIFO's
    // reader sees one writer come and go.
    if (!output->stream && !d.file.Open(*output)) {
        return d.FailSetUp("create", std::strerror(errno));
    }
    const std::string& file = output->stream ? path : d.file.Path();
    // The protocol prefix keeps a colon in the name from reading as one.
    error = ffmpeg::avio_open(&d.format->pb, ("file:" + file).c_str(), AVIO_FLAG_WRITE);
    if (error < 0) {
        return d.Fail("create", error);
    }
    d.packet.reset(ffmpeg::av_packet_alloc());
    if (!d.packet) {
        return d.Fail("create", AVERROR(ENOMEM));
    }
    return true;
}

bool VideoEncoder::Impl::OpenVideo(int frame_ms)
{
    std::string why;
    video =
        OpenVideoCodec(settings, frame_ms, (format->oformat->flags & AVFMT_GLOBALHEADER) != 0, why);
    if (!video) {
        if (FfmpegAllocationFailures() != allocation_failures_at_open) {
            return FailOutOfMemory("");
        }
        return FailSetUp("write video", why);
    }
    AVCodecContext& c = *video;
    video_time_base = c.time_base;
    video_stream = ffmpeg::avformat_new_stream(format.get(), nullptr);
    if (video_stream == nullptr) {
        return Fail("write video", AVERROR(ENOMEM));
    }
    if (int error = ffmpeg::avcodec_parameters_from_context(video_stream->codecpar, video.get());
        error < 0) {
        return Fail("write video", error);
    }
    // Matroska and WebM state the pixels' shape from the stream's (as the
    // display size); VP9's own stream has no place for it.
    video_stream->sample_aspect_ratio = video->sample_aspect_ratio;
    video_stream->time_base = c.time_base;
    if (frame_ms > 0) {
        video_stream->avg_frame_rate = c.framerate;
        video_stream->r_frame_rate = c.framerate;
    }
    if (settings.encoded_elsewhere) {
        // It only gave the stream its parameters.
        video.reset();
        return true;
    }

    picture_bytes = ffmpeg::av_image_get_buffer_size(c.pix_fmt, c.width, c.height, kPictureAlign);
    picture_pool.reset(
        ffmpeg::av_buffer_pool_init(static_cast<std::size_t>(picture_bytes), nullptr));
    rows_pool.reset(ffmpeg::av_buffer_pool_init(std::size_t{4} * c.width * c.height, nullptr));
    picture = NewPicture();
    if (!picture || !rows_pool) {
        return Fail("write video", AVERROR(ENOMEM));
    }
    if (!convert.Init(c.width, c.height, c.pix_fmt, why)) {
        return FailSetUp("write video", why);
    }
    return true;
}

bool VideoEncoder::Impl::OpenSound()
{
    const char* name = settings.container == VideoContainer::Mp4   ? "aac"
                       : settings.container == VideoContainer::Mkv ? "flac"
                                                                   : "libopus";
    const AVCodec* codec = ffmpeg::avcodec_find_encoder_by_name(name);
    if (codec == nullptr) {
        return FailSetUp("write video", std::string("no ") + name + " encoder in this FFmpeg");
    }
    sound.reset(ffmpeg::avcodec_alloc_context3(codec));
    if (!sound) {
        return Fail("write video", AVERROR(ENOMEM));
    }
    AVCodecContext& c = *sound;
    c.sample_rate = kSoundRateHz;
    ffmpeg::av_channel_layout_default(&c.ch_layout, 1);
    c.sample_fmt = codec->sample_fmts != nullptr ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
    for (const AVSampleFormat* f = codec->sample_fmts; f != nullptr && *f != AV_SAMPLE_FMT_NONE;
         ++f) {
        if (*f == AV_SAMPLE_FMT_S16) {
            c.sample_fmt = AV_SAMPLE_FMT_S16;
        }
    }
    c.time_base = {1, kSoundRateHz};
    if (settings.container == VideoContainer::Mp4) {
        c.bit_rate = 160'000;
    } else if (settings.container == VideoContainer::Webm) {
        c.bit_rate = 128'000;
    }
    if ((format->oformat->flags & AVFMT_GLOBALHEADER) != 0) {
        c.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    if (int error = ffmpeg::avcodec_open2(sound.get(), codec, nullptr); error < 0) {
        return Fail("write video", error);
    }
    sound_stream = ffmpeg::avformat_new_stream(format.get(), nullptr);
    if (sound_stream == nullptr) {
        return Fail("write video", AVERROR(ENOMEM));
    }
    if (int error = ffmpeg::avcodec_parameters_from_context(sound_stream->codecpar, sound.get());
        error < 0) {
        return Fail("write video", error);
    }
    sound_stream->time_base = c.time_base;
    sound_frame_size = c.frame_size > 0 ? c.frame_size : 960;
    if (c.sample_fmt != AV_SAMPLE_FMT_S16) {
        SwrContext* raw = nullptr;
        int error =
            ffmpeg::swr_alloc_set_opts2(&raw, &c.ch_layout, c.sample_fmt, kSoundRateHz,
                                        &c.ch_layout, AV_SAMPLE_FMT_S16, kSoundRateHz, 0, nullptr);
        resample.reset(raw);
        if (error < 0 || (error = ffmpeg::swr_init(resample.get())) < 0) {
            return Fail("write video", error);
        }
    }
    return true;
}

bool VideoEncoder::Start(int frame_ms)
{
    Impl& d = *impl_;
    if (!d.ok || d.started.load(std::memory_order_relaxed) || !d.format) {
        return d.ok;
    }
    d.started.store(true, std::memory_order_release);
    // The file takes its name as its first picture comes: a run that never
    // gets that far leaves the name as it was.
    if (!d.file.Place()) {
        return d.FailSetUp("create", std::strerror(errno));
    }
    if (!d.OpenVideo(frame_ms) || !d.OpenSound()) {
        return false;
    }
    // The sound's codec delay is the container's to hide (Opus's pre-skip,
    // AAC's priming): the picture's first timestamp stays 0.
    d.format->avoid_negative_ts = AVFMT_AVOID_NEG_TS_DISABLED;
    if (d.settings.container == VideoContainer::Mp4) {
        // Fragmented: the stream's description first, then fragments that
        // each play once they are in the file, so that a file cut anywhere
        // (a second Ctrl-C, SIGKILL, a full disk) plays up to its last whole
        // fragment, and one that cannot seek (a pipe) can be written at all.
        // Headless, each stretch is a fragment, written out when it is
        // handed on; watched, one begins every 2 s. Within a fragment each
        // track's samples lie together (FFmpeg's finer interleaving,
        // frag_interleave, lost the last sound of the file).
        const char* flags = d.settings.encoded_elsewhere
                                ? "empty_moov+delay_moov+default_base_moof+frag_custom"
                                : "empty_moov+delay_moov+default_base_moof+frag_keyframe";
        ffmpeg::av_opt_set(d.format->priv_data, "movflags", flags, 0);
        if (!d.settings.encoded_elsewhere) {
            ffmpeg::av_opt_set_int(d.format->priv_data, "frag_duration", kFragmentUs, 0);
        }
        // Each fragment reaches the file as it is made, not a buffer later.
        d.format->flush_packets = 1;
    }
    if (int error = ffmpeg::avformat_write_header(d.format.get(), nullptr); error < 0) {
        return d.Fail("write video", error);
    }
    d.header_written = true;
    // An allocation that fails on these threads ends the video, not the
    // process: what is in the file stays playable.
    d.encoding.Start([&d](EncodeJob& job) {
        try {
            d.EncodeFrame(job);
        } catch (const std::bad_alloc&) {
            d.FailOutOfMemory("");
        }
    });
    d.converting.Start([&d](PictureJob& job) {
        try {
            d.ConvertPicture(job);
        } catch (const std::bad_alloc&) {
            d.FailOutOfMemory("");
        }
    });
    return true;
}

void VideoEncoder::Impl::ConvertPicture(PictureJob& job)
{
    if (!ok) {
        return;
    }
    AVFrame& frame = *picture;
    if (!ffmpeg::av_frame_is_writable(&frame)) {
        // The encoding thread still holds the last picture: this one starts
        // as a copy of it in memory from the pool.
        FramePtr fresh = NewPicture();
        if (!fresh) {
            Fail("write video", AVERROR(ENOMEM));
            return;
        }
        ffmpeg::av_frame_copy(fresh.get(), &frame);
        ffmpeg::av_frame_unref(&frame);
        ffmpeg::av_frame_move_ref(&frame, fresh.get());
    }
    convert.Convert(reinterpret_cast<const uint32_t*>(job.rows->data), job.first_row, job.last_row,
                    frame);
    frame.pts = job.pts;
    EncodeJob next{FramePtr(ffmpeg::av_frame_clone(&frame)), true, job.duration, {}};
    if (!next.frame) {
        Fail("write video", AVERROR(ENOMEM));
        return;
    }
    Hand(encoding, std::move(next));
}

void VideoEncoder::Impl::EncodeFrame(EncodeJob& job)
{
    if (!ok) {
        return;
    }
    if (!job.encoded.packets.empty()) {
        WriteEncoded(job.encoded);
    } else if (job.picture) {
        durations[job.frame->pts] = job.duration;
        Send(video.get(), video_stream, job.frame.get(), true);
    } else {
        Send(sound.get(), sound_stream, job.frame.get(), false);
    }
}

bool VideoEncoder::Impl::Drain(AVCodecContext* context, AVStream* stream, bool is_video)
{
    for (;;) {
        int error = ffmpeg::avcodec_receive_packet(context, packet.get());
        if (error == AVERROR(EAGAIN) || error == AVERROR_EOF) {
            return true;
        }
        if (error < 0) {
            return Fail("write video", error);
        }
        if (is_video) {
            auto found = durations.find(packet->pts);
            if (found != durations.end()) {
                packet->duration = found->second;
                durations.erase(found);
            }
        }
        ffmpeg::av_packet_rescale_ts(packet.get(), context->time_base, stream->time_base);
        packet->stream_index = stream->index;
        if (!is_video && settings.encoded_elsewhere) {
            held_sound.push_back(std::move(packet));
            packet.reset(ffmpeg::av_packet_alloc());
            if (!packet) {
                return Fail("write video", AVERROR(ENOMEM));
            }
            continue;
        }
        if (!Write(packet.get())) {
            return false;
        }
    }
}

void VideoEncoder::Impl::StateMp4Length() const
{
    // A stream (a pipe, a FIFO) is read as it comes and keeps its lengths
    // unstated; so does a file that cannot be written again beside itself
    // (no room, say), which plays as it is.
    struct stat status {};
    if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return;
    }
    std::vector<Mp4TrackEnd> tracks;
    for (const auto& [stream, span] : {
             std::pair{video_stream, video_span},
             std::pair{sound_stream, sound_span}
    }) {
        if (stream == nullptr) {
            continue;
        }
        const double unit = av_q2d(stream->time_base);
        tracks.push_back({span.seen ? span.end * unit : 0,
                          span.seen ? (span.end - std::min<int64_t>(span.first, 0)) * unit : 0});
    }
    StateMp4FileLength(path, tracks);
}

bool VideoEncoder::Impl::Write(AVPacket* out)
{
    // Where each stream's packets start and end, for the lengths of the
    // finished MP4's description.
    StreamSpan& span = out->stream_index == video_stream->index ? video_span : sound_span;
    if (out->pts != AV_NOPTS_VALUE) {
        span.first = span.seen ? std::min(span.first, out->pts) : out->pts;
        span.end =
            span.seen ? std::max(span.end, out->pts + out->duration) : out->pts + out->duration;
        span.seen = true;
    }
    if (int error = ffmpeg::av_interleaved_write_frame(format.get(), out); error < 0) {
        return Fail("write video", error);
    }
    return true;
}

// The held sound up to the instant `until` of the video stream, or all of it.
bool VideoEncoder::Impl::WriteHeldSound(std::optional<int64_t> until)
{
    while (!held_sound.empty()) {
        AVPacket* next = held_sound.front().get();
        if (until && next->pts * av_q2d(sound_stream->time_base) >
                         *until * av_q2d(video_stream->time_base)) {
            return true;
        }
        if (!Write(next)) {
            return false;
        }
        held_sound.pop_front();
    }
    return true;
}

void VideoEncoder::Impl::WriteEncoded(EncodedPictures& pictures)
{
    for (PacketPtr& picture_packet : pictures.packets) {
        AVPacket* out = picture_packet.get();
        ffmpeg::av_packet_rescale_ts(out, video_time_base, video_stream->time_base);
        out->stream_index = video_stream->index;
        // The muxer takes the packet's contents.
        const int64_t end = out->pts + out->duration;
        if (!Write(out) || !WriteHeldSound(end)) {
            return;
        }
    }
    if (settings.container == VideoContainer::Mp4) {
        // The stretch, with the sound up to its end, becomes one fragment.
        if (int error = ffmpeg::av_interleaved_write_frame(format.get(), nullptr); error < 0) {
            Fail("write video", error);
            return;
        }
        if (int error = ffmpeg::av_write_frame(format.get(), nullptr); error < 0) {
            Fail("write video", error);
        }
    }
}

bool VideoEncoder::Impl::Send(AVCodecContext* context, AVStream* stream, AVFrame* frame,
                              bool is_video)
{
    if (int error = ffmpeg::avcodec_send_frame(context, frame); error < 0) {
        return Fail("write video", error);
    }
    return Drain(context, stream, is_video);
}

bool VideoEncoder::AddPicture(const uint32_t* pixels, int first_row, int last_row, int64_t pts,
                              int64_t duration)
{
    Impl& d = *impl_;
    if (!d.ok || !d.started.load(std::memory_order_relaxed) ||
        d.finished.load(std::memory_order_relaxed)) {
        return false;
    }
    // Only the changed rows are handed on, in a picture-sized buffer from
    // the pool: the rest is already in the converted picture.
    PictureJob job{BufferPtr(ffmpeg::av_buffer_pool_get(d.rows_pool.get())), first_row, last_row,
                   pts, duration};
    if (!job.rows) {
        return d.Fail("write video", AVERROR(ENOMEM));
    }
    const int width = d.settings.width;
    first_row = std::clamp(first_row, 0, d.settings.height);
    last_row = std::clamp(last_row, first_row, d.settings.height);
    std::memcpy(job.rows->data + std::ptrdiff_t{first_row} * width * 4,
                pixels + std::ptrdiff_t{first_row} * width,
                static_cast<std::size_t>(last_row - first_row) * width * 4);
    if (!d.first_picture_sent) {
        // The first picture is converted whole.
        std::memcpy(job.rows->data, pixels,
                    static_cast<std::size_t>(width) * d.settings.height * 4);
        d.first_picture_sent = true;
    }
    return d.Hand(d.converting, std::move(job));
}

bool VideoEncoder::AddEncodedPictures(EncodedPictures pictures)
{
    Impl& d = *impl_;
    if (!d.ok) {
        return false;
    }
    if (!d.started.load(std::memory_order_acquire)) {
        return d.FailSetUp("write video", "it was not started");
    }
    if (d.finished.load(std::memory_order_acquire)) {
        return d.FailSetUp("write video", "it was already finished");
    }
    if (pictures.packets.empty()) {
        return d.ok;
    }
    EncodeJob job;
    job.encoded = std::move(pictures);
    return d.Hand(d.encoding, std::move(job));
}

bool VideoEncoder::Fail(const std::string& why)
{
    return impl_->FailSetUp("write video", why);
}

bool VideoEncoder::FailOutOfMemory(const std::string& tried)
{
    return impl_->FailOutOfMemory(tried);
}

const VideoSettings& VideoEncoder::Settings() const
{
    return impl_->settings;
}

bool VideoEncoder::SameHeaders(const uint8_t* extradata, int size) const
{
    const AVStream* stream = impl_->video_stream;
    if (stream == nullptr) {
        return false;
    }
    const AVCodecParameters& p = *stream->codecpar;
    return p.extradata_size == size &&
           (size == 0 || std::memcmp(p.extradata, extradata, static_cast<std::size_t>(size)) == 0);
}

bool VideoEncoder::GlobalHeader() const
{
    return impl_->format && (impl_->format->oformat->flags & AVFMT_GLOBALHEADER) != 0;
}

bool VideoEncoder::Impl::SendSoundFrame(int count)
{
    FramePtr owned(ffmpeg::av_frame_alloc());
    if (!owned) {
        return Fail("write video", AVERROR(ENOMEM));
    }
    AVFrame& frame = *owned;
    frame.format = sound->sample_fmt;
    frame.sample_rate = kSoundRateHz;
    frame.nb_samples = count;
    if (int error = ffmpeg::av_channel_layout_copy(&frame.ch_layout, &sound->ch_layout);
        error < 0) {
        return Fail("write video", error);
    }
    if (int error = ffmpeg::av_frame_get_buffer(&frame, 0); error < 0) {
        return Fail("write video", error);
    }
    if (resample) {
        const uint8_t* source[1] = {reinterpret_cast<const uint8_t*>(pending_sound.data())};
        int converted = ffmpeg::swr_convert(resample.get(), frame.data, count, source, count);
        if (converted < 0) {
            return Fail("write video", converted);
        }
    } else {
        std::memcpy(frame.data[0], pending_sound.data(), static_cast<std::size_t>(count) * 2);
    }
    pending_sound.erase(pending_sound.begin(), pending_sound.begin() + count);
    frame.pts = sound_pts;
    sound_pts += count;
    return Hand(encoding, EncodeJob{std::move(owned), false, 0, {}});
}

bool VideoEncoder::AddSound(const int16_t* samples, std::size_t count)
{
    Impl& d = *impl_;
    if (!d.ok || !d.started.load(std::memory_order_relaxed) ||
        d.finished.load(std::memory_order_relaxed)) {
        return false;
    }
    d.pending_sound.insert(d.pending_sound.end(), samples, samples + count);
    while (d.pending_sound.size() >= static_cast<std::size_t>(d.sound_frame_size)) {
        if (!d.SendSoundFrame(d.sound_frame_size)) {
            return false;
        }
    }
    return true;
}

bool VideoEncoder::Finish()
{
    Impl& d = *impl_;
    if (d.finished.load(std::memory_order_relaxed) || !d.format) {
        return d.ok;
    }
    d.finished.store(true, std::memory_order_release);
    if (!d.started.load(std::memory_order_relaxed)) {
        // Nothing was written: a stream is closed as it is, and a file
        // never put in place is removed.
        d.format.reset();
        d.file.Abandon();
        return d.ok;
    }
    if (d.ok && d.sound) {
        if (!d.pending_sound.empty()) {
            const bool small_last =
                (d.sound->codec->capabilities &
                 (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE)) != 0;
            int count = static_cast<int>(d.pending_sound.size());
            if (!small_last) {
                d.pending_sound.resize(static_cast<std::size_t>(d.sound_frame_size), 0);
                count = d.sound_frame_size;
            }
            d.SendSoundFrame(count);
        }
    }
    d.converting.Stop();
    d.encoding.Stop();
    // Even after a failed write, what the encoders hold and the trailer go
    // out where they can, so that the frames written so far play.
    if (d.header_written) {
        if (d.video) {
            d.Send(d.video.get(), d.video_stream, nullptr, true);
        }
        if (d.sound) {
            d.Send(d.sound.get(), d.sound_stream, nullptr, false);
        }
        d.WriteHeldSound(std::nullopt);
        if (int error = ffmpeg::av_write_trailer(d.format.get()); error < 0) {
            d.Fail("write video", error);
        }
    }
    if (d.format->pb != nullptr) {
        ffmpeg::avio_flush(d.format->pb);
        if (d.format->pb->error < 0) {
            d.Fail("write video", d.format->pb->error);
        }
        if (int error = ffmpeg::avio_closep(&d.format->pb); error < 0) {
            d.Fail("write video", error);
        }
        if (d.ok && d.settings.container == VideoContainer::Mp4 && d.header_written) {
            d.StateMp4Length();
        }
    }
    d.format.reset();
    return d.ok;
}

} // namespace textdemo
