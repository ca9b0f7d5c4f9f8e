#include "platform/video/encoder.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/output_path.h"
#include "platform/resources.h"
#include "platform/signals.h"
#include "platform/video/ffmpeg.h"
#include "platform/video/mp4_duration.h"
#include "platform/video/picture_encoder.h"

#include <malloc.h>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

namespace textdemo {

namespace {

inline constexpr int kSoundRateHz = 48'000;
// Sharing them cost no time that could be measured.
inline constexpr int kArenasUnderAddressLimit = 2;

// What the muxer writes through a file of ours goes out in blocks of this.
inline constexpr int kFileBlockBytes = 64 * 1024;

// The muxer's writes and seeks on a file of ours, at a position of their
// own: the descriptor may change under them (a file that cannot keep its
// owner is copied into its target, and written there from then on).
struct FileSink {
    OutputFile* file = nullptr;
    int64_t position = 0;
};

#if LIBAVFORMAT_VERSION_MAJOR >= 61
using WrittenBytes = const uint8_t*;
#else
using WrittenBytes = uint8_t*;
#endif

int WriteToFile(void* opaque, WrittenBytes bytes, int count)
{
    FileSink& sink = *static_cast<FileSink*>(opaque);
    int left = count;
    while (left > 0) {
        const ssize_t written =
            pwrite(sink.file->Fd(), bytes + (count - left), static_cast<std::size_t>(left),
                   static_cast<off_t>(sink.position));
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return AVERROR(written < 0 ? errno : ENOSPC);
        }
        left -= static_cast<int>(written);
        sink.position += written;
    }
    return count;
}

int64_t SeekInFile(void* opaque, int64_t offset, int whence)
{
    FileSink& sink = *static_cast<FileSink*>(opaque);
    struct stat status {};
    const bool sized = fstat(sink.file->Fd(), &status) == 0;
    switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE:
        return sized ? static_cast<int64_t>(status.st_size) : AVERROR(errno);
    case SEEK_SET:
        sink.position = offset;
        break;
    case SEEK_CUR:
        sink.position += offset;
        break;
    case SEEK_END:
        if (!sized) {
            return AVERROR(errno);
        }
        sink.position = static_cast<int64_t>(status.st_size) + offset;
        break;
    default:
        return AVERROR(EINVAL);
    }
    return sink.position;
}

// The output file: the muxer's context and the file it writes, FFmpeg's
// own (a stream) or ours.
void CloseOutput(AVFormatContext* context)
{
    if (context->pb == nullptr) {
        return;
    }
    if ((context->flags & AVFMT_FLAG_CUSTOM_IO) != 0) {
        ffmpeg::avio_flush(context->pb);
        ffmpeg::av_free(context->pb->buffer);
        context->pb->buffer = nullptr;
        ffmpeg::avio_context_free(&context->pb);
    } else if ((context->oformat->flags & AVFMT_NOFILE) == 0) {
        ffmpeg::avio_closep(&context->pb);
    }
}

struct OutputFormatFree {
    void operator()(AVFormatContext* context) const
    {
        CloseOutput(context);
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

struct VideoEncoder::Impl {
    // As the user gave it, for messages and the finished MP4's lengths.
    std::string path;
    // The file FFmpeg writes, through its descriptor, beside `path` until
    // the first pictures put it in place.
    OutputFile file;
    FileSink sink{&file};
    bool placed = false;
    VideoSettings settings;
    OutputFormatPtr format;
    CodecContextPtr sound;
    AVStream* video_stream = nullptr;
    AVStream* sound_stream = nullptr;
    SwrPtr resample;
    PacketPtr packet;
    AVRational video_time_base{1, 1000};
    // The pictures come in stretches, each encoded after its sound: the
    // sound's packets wait here until the pictures reach their time, so that
    // the file is interleaved as if written in one pass.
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
    // The samples of the show's own sound given to the encoder.
    uint64_t sound_samples = 0;
    int64_t sound_packets = 0;
    bool started = false;
    bool finished = false;
    // What went into a stream so far, for its reader to see while the
    // muxer writes.
    std::atomic<uint64_t> stream_bytes = 0;

    void CountStreamBytes()
    {
        const AVIOContext* io = format ? format->pb : nullptr;
        if (io != nullptr && (format->flags & AVFMT_FLAG_CUSTOM_IO) == 0) {
            stream_bytes.store(static_cast<uint64_t>(io->pos + (io->buf_ptr - io->buffer)),
                               std::memory_order_relaxed);
        }
    }
    bool header_written = false;
    std::atomic<bool> ok = true;
    std::mutex mutex;
    std::string message; // under mutex
    std::string memory_limit;
    uint64_t allocation_failures_at_open = 0;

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

    // A failure that a signal made: nothing to say.
    bool FailQuietly()
    {
        std::lock_guard lock(mutex);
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

    bool OpenVideo(int frame_ms);
    bool OpenSound();
    bool Write(AVPacket* packet);
    // Fills in the lengths of a finished MP4 written to a file.
    void StateMp4Length() const;
    bool WritePictures(EncodedPictures& pictures);
    bool WriteHeldSound(std::optional<int64_t> until);
    bool AddSound(const std::vector<int16_t>& samples);
    bool SendSound(AVFrame* frame);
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
    return impl_->started;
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
    if (output->stream) {
        // The protocol prefix keeps a colon in the name from reading as one.
        error = ffmpeg::avio_open(&d.format->pb, ("file:" + path).c_str(), AVIO_FLAG_WRITE);
        if (error == AVERROR(EINTR) && PendingSignal() != 0) {
            // A FIFO's open, interrupted: the run ends as an interrupt, and
            // there is nothing to say of a file never made.
            return d.FailQuietly();
        }
        if (error < 0) {
            return d.Fail("create", error);
        }
    } else {
        // Written through our own descriptor, never reopened by name: the
        // file keeps the owner and permissions the replaced one had, or is
        // the replaced one where they cannot be kept, and the run takes no
        // descriptor after the show has begun.
        auto* buffer = static_cast<unsigned char*>(ffmpeg::av_malloc(kFileBlockBytes));
        AVIOContext* io = buffer == nullptr
                              ? nullptr
                              : ffmpeg::avio_alloc_context(buffer, kFileBlockBytes, 1, &d.sink,
                                                           nullptr, WriteToFile, SeekInFile);
        if (io == nullptr) {
            ffmpeg::av_free(buffer);
            return d.Fail("create", AVERROR(ENOMEM));
        }
        io->seekable = AVIO_SEEKABLE_NORMAL;
        d.format->pb = io;
        d.format->flags |= AVFMT_FLAG_CUSTOM_IO;
    }
    d.packet.reset(ffmpeg::av_packet_alloc());
    if (!d.packet) {
        return d.Fail("create", AVERROR(ENOMEM));
    }
    return true;
}

bool VideoEncoder::Impl::OpenVideo(int frame_ms)
{
    // The stretches' encoders make the pictures: this one only gives the
    // stream its parameters, and one thread spares the memory of many.
    VideoSettings one_thread = settings;
    one_thread.threads = 1;
    std::string why;
    CodecContextPtr video = OpenVideoCodec(one_thread, frame_ms,
                                           (format->oformat->flags & AVFMT_GLOBALHEADER) != 0, why);
    if (!video) {
        if (FfmpegAllocationFailures() != allocation_failures_at_open) {
            return FailOutOfMemory("");
        }
        return FailSetUp("write video", why);
    }
    const AVCodecContext& c = *video;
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
    video_stream->sample_aspect_ratio = c.sample_aspect_ratio;
    video_stream->time_base = c.time_base;
    if (frame_ms > 0) {
        video_stream->avg_frame_rate = c.framerate;
        video_stream->r_frame_rate = c.framerate;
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
        // Opus's variable rate made 180 kb/s of the tune for the 128 asked;
        // made to fit a size, it keeps to the rate the size counts on.
        if (settings.bits_per_second > 0 || settings.max_bits_per_second > 0) {
            ffmpeg::av_opt_set(c.priv_data, "vbr", "off", 0);
        }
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

void VideoEncoder::ChangeSettings(const VideoSettings& settings)
{
    if (!impl_->started) {
        impl_->settings = settings;
    }
}

bool VideoEncoder::Start(int frame_ms)
{
    Impl& d = *impl_;
    if (!d.ok || d.started || !d.format) {
        return d.ok;
    }
    d.started = true;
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
        // Each stretch is a fragment, written out as it is handed on. Within
        // a fragment each track's samples lie together (FFmpeg's finer
        // interleaving, frag_interleave, lost the last sound of the file).
        ffmpeg::av_opt_set(d.format->priv_data, "movflags",
                           "empty_moov+delay_moov+default_base_moof+frag_custom", 0);
        // Each fragment reaches the file as it is made, not a buffer later.
        d.format->flush_packets = 1;
        // The muxer's name, padded, keeps room in the description for the
        // tag that says how much of the sound is AAC's priming and padding,
        // written in it once the file is finished (see mp4_duration.h).
        std::string name = "textdemo";
        name.resize(Mp4TrimUserData({}).size(), ' ');
        ffmpeg::av_dict_set(&d.format->metadata, "encoding_tool", name.c_str(), 0);
    }
    if (int error = ffmpeg::avformat_write_header(d.format.get(), nullptr); error < 0) {
        return d.Fail("write video", error);
    }
    d.header_written = true;
    return true;
}

void VideoEncoder::Impl::StateMp4Length() const
{
    // A stream (a pipe, a FIFO) is read as it comes and keeps its lengths
    // unstated (this is not called for one).
    struct stat status {};
    if (fstat(file.Fd(), &status) != 0 || !S_ISREG(status.st_mode)) {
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
    std::optional<Mp4SoundTrim> trim;
    if (sound_stream != nullptr && sound_span.seen && sound_span.first < 0) {
        // Every packet holds a whole frame, the last one's padding though
        // its duration leaves it out.
        const int64_t coded = sound_packets * sound_frame_size;
        const auto priming = static_cast<uint32_t>(-sound_span.first);
        trim = Mp4SoundTrim{priming,
                            static_cast<uint32_t>(std::max<int64_t>(
                                coded - priming - static_cast<int64_t>(sound_samples), 0)),
                            sound_samples};
    }
    StateMp4FileLength(file.Fd(), tracks, trim);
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

bool VideoEncoder::Impl::WritePictures(EncodedPictures& pictures)
{
    for (PacketPtr& picture_packet : pictures.packets) {
        AVPacket* out = picture_packet.get();
        ffmpeg::av_packet_rescale_ts(out, video_time_base, video_stream->time_base);
        out->stream_index = video_stream->index;
        // The muxer takes the packet's contents.
        const int64_t end = out->pts + out->duration;
        if (!Write(out) || !WriteHeldSound(end)) {
            return false;
        }
    }
    if (settings.container == VideoContainer::Mp4) {
        // The stretch, with the sound up to its end, becomes one fragment.
        if (int error = ffmpeg::av_interleaved_write_frame(format.get(), nullptr); error < 0) {
            return Fail("write video", error);
        }
        if (int error = ffmpeg::av_write_frame(format.get(), nullptr); error < 0) {
            return Fail("write video", error);
        }
    }
    return true;
}

bool VideoEncoder::Impl::SendSound(AVFrame* frame)
{
    if (int error = ffmpeg::avcodec_send_frame(sound.get(), frame); error < 0) {
        return Fail("write video", error);
    }
    for (;;) {
        int error = ffmpeg::avcodec_receive_packet(sound.get(), packet.get());
        if (error == AVERROR(EAGAIN) || error == AVERROR_EOF) {
            return true;
        }
        if (error < 0) {
            return Fail("write video", error);
        }
        if (settings.container == VideoContainer::Webm) {
            // Opus's packets start at minus its pre-skip, which the
            // container states (CodecDelay) for decoders to drop. A first
            // block before 0 fails Chromium's decoder when the page has not
            // asked to preload the file: the packets start at 0 instead, and
            // the pre-skip stated still puts the sound in time.
            packet->pts += sound->initial_padding;
            packet->dts += sound->initial_padding;
        }
        ffmpeg::av_packet_rescale_ts(packet.get(), sound->time_base, sound_stream->time_base);
        packet->stream_index = sound_stream->index;
        ++sound_packets;
        held_sound.push_back(std::move(packet));
        packet.reset(ffmpeg::av_packet_alloc());
        if (!packet) {
            return Fail("write video", AVERROR(ENOMEM));
        }
    }
}

bool VideoEncoder::WriteStretch(EncodedPictures& pictures, const std::vector<int16_t>& sound)
{
    Impl& d = *impl_;
    if (!d.ok) {
        return false;
    }
    if (!d.started || d.finished || !d.header_written) {
        return d.FailSetUp("write video",
                           d.finished ? "it was already finished" : "it was not started");
    }
    // The file takes its name as its first pictures go in: a run that never
    // gets that far leaves the name as it was.
    if (!d.placed && !pictures.packets.empty()) {
        if (!d.file.Place()) {
            return d.FailSetUp("create", std::strerror(errno));
        }
        d.placed = true;
    }
    const bool written = d.AddSound(sound) && d.WritePictures(pictures);
    d.CountStreamBytes();
    return written;
}

uint64_t VideoEncoder::StreamBytes() const
{
    return impl_->stream_bytes.load(std::memory_order_relaxed);
}

bool VideoEncoder::HoldsPictures() const
{
    return impl_->placed || (impl_->started && impl_->file.Fd() < 0);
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
    return SendSound(&frame);
}

bool VideoEncoder::Impl::AddSound(const std::vector<int16_t>& samples)
{
    pending_sound.insert(pending_sound.end(), samples.begin(), samples.end());
    sound_samples += samples.size();
    while (pending_sound.size() >= static_cast<std::size_t>(sound_frame_size)) {
        if (!SendSoundFrame(sound_frame_size)) {
            return false;
        }
    }
    return true;
}

bool VideoEncoder::Finish()
{
    Impl& d = *impl_;
    if (d.finished || !d.format) {
        return d.ok;
    }
    d.finished = true;
    if (!d.started) {
        // Nothing was written: a stream is closed as it is, and a file
        // never put in place is removed.
        d.format.reset();
        d.file.Abandon();
        return d.ok;
    }
    if (d.ok && d.sound && !d.pending_sound.empty()) {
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
    // Even after a failed write, what the sound's encoder holds and the
    // trailer go out where they can, so that the pictures written so far
    // play.
    if (d.header_written) {
        if (d.sound) {
            d.SendSound(nullptr);
        }
        d.WriteHeldSound(std::nullopt);
        if (int error = ffmpeg::av_write_trailer(d.format.get()); error < 0) {
            d.Fail("write video", error);
        }
    }
    if (d.format->pb != nullptr) {
        ffmpeg::avio_flush(d.format->pb);
        d.CountStreamBytes();
        if (d.format->pb->error < 0) {
            d.Fail("write video", d.format->pb->error);
        }
        const bool ours = (d.format->flags & AVFMT_FLAG_CUSTOM_IO) != 0;
        if (!ours) {
            if (int error = ffmpeg::avio_closep(&d.format->pb); error < 0) {
                d.Fail("write video", error);
            }
        }
        if (ours && d.placed && d.ok && d.settings.container == VideoContainer::Mp4 &&
            d.header_written) {
            d.StateMp4Length();
        }
    }
    d.format.reset();
    if (d.file.IsOpen()) {
        if (!d.placed) {
            // No picture went in: what was at the name stays.
            d.file.Abandon();
        } else if (!d.file.Finish()) {
            d.FailSetUp("write video", std::strerror(errno));
        }
    }
    return d.ok;
}

} // namespace textdemo
