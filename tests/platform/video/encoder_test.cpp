// The video file writer on its own: containers and codecs, timing, exact
// pictures and sound, read back with the same libraries.

#include "platform/video/encoder.h"
#include "platform/video/picture_encoder.h"

#include <cstdio>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/audio/audio_analysis.h"
#include "platform/audio/speaker_synth.h"
#include "platform/video/video_file.h"
#include "support/files.h"

namespace textdemo {
namespace {

using testing::DecodedVideo;
using testing::DecodeVideo;

// Synthetic pictures and a speaker tone are encoded into real temporary files, then decoded again
// and set against what went in. TestPicture and ToneSamples make the material, WriteStretch turns
// one run of it into packets and hands them to the container writer, and WriteTestVideo does this
// for a whole constant-rate file and keeps the originals for comparison. The writer is opened,
// then started with a frame length, given its stretches in order, and finished before the file is
// decoded. The remaining tests cover the choice of container by extension, millisecond timing and
// a path that cannot be created.
inline constexpr int kWidth = 720;
inline constexpr int kHeight = 400;

// A picture that differs from frame to frame: bands of VGA colours that move
// down one row a frame, and sharp one-pixel detail.
std::vector<uint32_t> TestPicture(int number, int width = kWidth, int height = kHeight)
{
    static const uint32_t kColours[] = {0x000000, 0x0000AA, 0x00AA00, 0xAA5500,
                                        0xFFFFFF, 0xFF55FF, 0x55FFFF, 0xAAAAAA};
    std::vector<uint32_t> pixels(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Adding one to number shifts the pattern by one row: at x 0, y 15, picture 0 has band
            // 0 and picture 1 has band 1. The ten columns of 72 pixels wrap round the eight
            // colours.
            const int band = ((y + number) / 16 + x / 72) % 8;
            // The dots depend on x and y alone, so they stay put while the bands move.
            const bool dot = (x % 9 == 3) && (y % 16 == 5);
            pixels[static_cast<std::size_t>(y) * width + x] = dot ? 0xFFFFFF : kColours[band];
        }
    }
    return pixels;
}

// Renders the tone as floats with the program's own synthesizer, then converts each at a gain of 1
// to the 16-bit form the encoder takes.
std::vector<int16_t> ToneSamples(uint16_t tone_hz, std::size_t count)
{
    SpeakerSynth synth;
    synth.SetTone(tone_hz);
    std::vector<float> block(count);
    synth.Render(block.data(), count);
    std::vector<int16_t> samples(count);
    for (std::size_t i = 0; i < count; ++i) {
        samples[i] = ToPcm16(block[i], 1.0f);
    }
    return samples;
}

// Borrows its pixels, so the vector pointed to must outlive the encoding. The times count frames
// when the encoder was started with a frame length, and milliseconds when it was started with 0.
struct Picture {
    const std::vector<uint32_t>* pixels;
    int64_t pts;
    int64_t duration;
};

// The pictures as one stretch, encoded from a key frame as a worker would,
// written with the sound that goes with them.
bool WriteStretch(VideoEncoder& encoder, int frame_ms, const std::vector<Picture>& pictures,
                  const std::vector<int16_t>& sound)
{
    PictureEncoder pictures_encoder;
    // The settings and the global header come from the container writer, so that one must already
    // be opened and started, with the same frame_ms.
    if (!pictures_encoder.Start(encoder.Settings(), frame_ms, encoder.GlobalHeader())) {
        ADD_FAILURE() << pictures_encoder.Error();
        return false;
    }
    for (const Picture& picture : pictures) {
        if (!pictures_encoder.Add(picture.pixels->data(), 0, kHeight, picture.pts,
                                  picture.duration)) {
            ADD_FAILURE() << pictures_encoder.Error();
            return false;
        }
    }
    // Finish comes before Packets is read, so that pictures the codec still holds back are among
    // the packets.
    EXPECT_TRUE(pictures_encoder.Finish()) << pictures_encoder.Error();
    return encoder.WriteStretch(pictures_encoder.Packets(), sound);
}

// What went into the file, kept for comparison with what is decoded. The caller removes the file
// at path.
struct Written {
    std::string path;
    std::vector<std::vector<uint32_t>> pictures;
    std::vector<int16_t> sound;
};

// frames pictures of 20 ms at a constant rate, with 20 ms of an 878 Hz
// tone for each, in two stretches that meet.
Written WriteTestVideo(const std::string& ending, int frames, bool lossless)
{
    Written written;
    written.path = testing::TempPath(ending);
    VideoSettings settings;
    // The optional is dereferenced unchecked, so ending must be one that ContainerForPath knows.
    settings.container = *ContainerForPath(written.path);
    settings.width = kWidth;
    settings.height = kHeight;
    settings.lossless = lossless;
    VideoEncoder encoder;
    // EXPECT rather than ASSERT, here and below, because the fatal form can only be used in a
    // function returning void.
    EXPECT_TRUE(encoder.Open(written.path, settings)) << encoder.Error();
    EXPECT_TRUE(encoder.Start(20)) << encoder.Error();
    // 20 ms at 48,000 samples a second is 960 samples a picture.
    written.sound = ToneSamples(878, static_cast<std::size_t>(frames) * 960);
    for (int i = 0; i < frames; ++i) {
        written.pictures.push_back(TestPicture(i));
    }
    // With 25 frames, half is 12: pictures 0 to 11 take samples 0 to 11,519, and pictures 12 to 24
    // take the rest up to 23,999.
    const int half = frames / 2;
    for (const auto& [first, end] : {
             std::pair{   0,   half},
             std::pair{half, frames}
    }) {
        std::vector<Picture> stretch;
        for (int i = first; i < end; ++i) {
            // The timestamp is the picture's number in the whole file, not in its stretch, so the
            // second stretch carries on where the first ended.
            stretch.push_back({&written.pictures[static_cast<std::size_t>(i)], i, 1});
        }
        const std::vector<int16_t> sound(written.sound.begin() + first * 960,
                                         written.sound.begin() + end * 960);
        EXPECT_TRUE(WriteStretch(encoder, 20, stretch, sound)) << encoder.Error();
    }
    EXPECT_TRUE(encoder.Finish()) << encoder.Error();
    return written;
}

TEST(VideoContainer, FollowsTheExtension)
{
    struct Case {
        const char* path;
        std::optional<VideoContainer> container;
    };
    // Only what follows the last dot of the file name counts, in either case: a dot in a folder's
    // name is no extension, and a trailing dot leaves an empty one.
    const Case cases[] = {
        {    "show.mp4",  VideoContainer::Mp4},
        {    "show.MKV",  VideoContainer::Mkv},
        {"a/b.c/s.webm", VideoContainer::Webm},
        {    "show.avi",         std::nullopt},
        {        "show",         std::nullopt},
        {  "mp4.d/show",         std::nullopt},
        {     ".mp4.gz",         std::nullopt},
        {   "show.mp4.",         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(ContainerForPath(c.path), c.container);
    }
}

TEST(VideoEncoder, EachContainerHoldsItsCodecsAtAConstantRate)
{
    struct Case {
        const char* ending;
        AVCodecID video;
        AVCodecID sound;
    };
    const Case cases[] = {
        { ".mp4", AV_CODEC_ID_H264,  AV_CODEC_ID_AAC},
        { ".mkv", AV_CODEC_ID_H264, AV_CODEC_ID_FLAC},
        {".webm",  AV_CODEC_ID_VP9, AV_CODEC_ID_OPUS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ending);
        Written written = WriteTestVideo(c.ending, 25, false);
        // Picture 12 opens the second stretch, so its comparison also covers the place where the
        // two meet.
        DecodedVideo video = DecodeVideo(written.path, {12});
        // Removed before the assertions, since a failing ASSERT leaves the test at once and would
        // leave the file behind.
        std::remove(written.path.c_str());
        ASSERT_EQ(video.error, "");
        ASSERT_EQ(video.streams.size(), 2u);
        EXPECT_EQ(video.streams[0].type, AVMEDIA_TYPE_VIDEO);
        EXPECT_EQ(video.streams[0].codec, c.video);
        // 20 ms a picture is 50 a second. av_cmp_q compares values, so an unreduced 100/2 would
        // pass too.
        EXPECT_EQ(av_cmp_q(video.streams[0].frame_rate, AVRational{50, 1}), 0)
            << video.streams[0].frame_rate.num << "/" << video.streams[0].frame_rate.den;
        EXPECT_EQ(video.streams[1].type, AVMEDIA_TYPE_AUDIO);
        EXPECT_EQ(video.streams[1].codec, c.sound);
        EXPECT_EQ(video.streams[1].sample_rate, 48'000);
        EXPECT_EQ(video.streams[1].channels, 1);
        EXPECT_EQ(video.width, kWidth);
        EXPECT_EQ(video.height, kHeight);
        ASSERT_EQ(video.pictures.size(), 25u);
        for (std::size_t i = 0; i < video.pictures.size(); ++i) {
            EXPECT_NEAR(video.pictures[i].seconds, 0.02 * static_cast<double>(i), 1e-6) << i;
        }
        // Lossy, but closest to the picture it was made from.
        const auto& decoded = video.pictures[12].pixels;
        const double own = testing::MeanDifference(decoded, written.pictures[12]);
        EXPECT_LT(own, 4.0);
        // The neighbours differ from picture 12 by a one-row shift, so a picture decoded one place
        // off would be caught here.
        EXPECT_LT(own, testing::MeanDifference(decoded, written.pictures[11]));
        EXPECT_LT(own, testing::MeanDifference(decoded, written.pictures[13]));
        // The sound: as long as the pictures, from the same instant, at the
        // tone's pitch.
        // Every container states its codec's priming so that the decoder
        // drops it (the finished MP4 by its gapless-playback tag): the sound
        // starts with the first picture, within half a frame.
        EXPECT_NEAR(video.sound_start_seconds, 0, 0.007);
        EXPECT_NEAR(static_cast<double>(video.sound.size()), 25 * 960.0, 960);
        // Measured away from both ends of the sound, and against PitToneHz(878) rather than 878
        // itself.
        EXPECT_NEAR(testing::MeasureToneHz(video.sound, 2000, 22000), PitToneHz(878), 0.5);
    }
}

TEST(VideoEncoder, LosslessKeepsEveryPixelAndFlacEverySample)
{
    for (const char* ending : {".mp4", ".mkv", ".webm"}) {
        SCOPED_TRACE(ending);
        Written written = WriteTestVideo(ending, 6, true);
        DecodedVideo video = DecodeVideo(written.path, {}, true);
        std::remove(written.path.c_str());
        ASSERT_EQ(video.error, "");
        ASSERT_EQ(video.pictures.size(), written.pictures.size());
        for (std::size_t i = 0; i < video.pictures.size(); ++i) {
            const auto& got = video.pictures[i].pixels;
            const auto& want = written.pictures[i];
            ASSERT_EQ(got.size(), want.size());
            // Counts the matching pixels from the start, so first equals the size when the
            // pictures are the same. The failure text, which reads got[first], is evaluated only
            // when they differ.
            std::size_t first = 0;
            while (first < got.size() && got[first] == want[first]) {
                ++first;
            }
            EXPECT_EQ(first, got.size())
                << "picture " << i << " differs first at pixel " << first << ": " << std::hex
                << got[first] << " for " << want[first];
        }
        // Only the Matroska file holds FLAC. AAC and Opus are lossy, so their samples cannot be
        // compared one by one.
        if (std::string(ending) == ".mkv") {
            ASSERT_EQ(video.sound.size(), written.sound.size());
            std::size_t differ = 0;
            for (std::size_t i = 0; i < video.sound.size(); ++i) {
                // A float holds every 16-bit value exactly, so scaling back by 32768 allows strict
                // equality: -0.5 must be -16384.
                differ += video.sound[i] * 32768.0f != static_cast<float>(written.sound[i]);
            }
            EXPECT_EQ(differ, 0u);
        }
    }
}

TEST(VideoEncoder, MillisecondTimestampsKeepEachPicturesOwnDuration)
{
    const std::string path = testing::TempPath(".mkv");
    VideoSettings settings;
    settings.container = VideoContainer::Mkv;
    settings.width = kWidth;
    settings.height = kHeight;
    VideoEncoder encoder;
    ASSERT_TRUE(encoder.Open(path, settings)) << encoder.Error();
    // A frame length of 0 selects millisecond timestamps, and WriteStretch below is given the same
    // 0.
    ASSERT_TRUE(encoder.Start(0)) << encoder.Error();
    const int64_t times_ms[] = {0, 7, 30, 31, 100};
    const int64_t end_ms = 140;
    std::vector<std::vector<uint32_t>> pixels;
    std::vector<Picture> pictures;
    // All pictures are stored before any address is taken, because a growing vector moves its
    // elements and would leave the pointers dangling.
    for (std::size_t i = 0; i < std::size(times_ms); ++i) {
        pixels.push_back(TestPicture(static_cast<int>(i)));
    }
    for (std::size_t i = 0; i < std::size(times_ms); ++i) {
        // Each picture lasts until the next one starts, and the last until end_ms, giving
        // durations of 7, 23, 1, 69 and 40 ms.
        const int64_t next = i + 1 < std::size(times_ms) ? times_ms[i + 1] : end_ms;
        pictures.push_back({&pixels[i], times_ms[i], next - times_ms[i]});
    }
    // 140 ms at 48 samples a millisecond, 6,720 in all, as long as the pictures together.
    std::vector<int16_t> sound = ToneSamples(440, 140 * 48);
    ASSERT_TRUE(WriteStretch(encoder, 0, pictures, sound)) << encoder.Error();
    ASSERT_TRUE(encoder.Finish()) << encoder.Error();
    DecodedVideo video = DecodeVideo(path);
    std::remove(path.c_str());
    ASSERT_EQ(video.error, "");
    ASSERT_EQ(video.pictures.size(), std::size(times_ms));
    for (std::size_t i = 0; i < std::size(times_ms); ++i) {
        EXPECT_NEAR(video.pictures[i].seconds, static_cast<double>(times_ms[i]) / 1000, 1e-6);
    }
    EXPECT_EQ(video.sound.size(), sound.size());
}

TEST(VideoEncoder, AFileThatCannotBeWrittenFailsNamingIt)
{
    VideoSettings settings;
    settings.container = VideoContainer::Mp4;
    // The suffix puts the file inside a folder that does not exist, so creating it must fail.
    const std::string missing = testing::TempPath("-no-such-directory/out.mp4");
    VideoEncoder encoder;
    EXPECT_FALSE(encoder.Open(missing, settings));
    EXPECT_FALSE(encoder.Ok());
    EXPECT_NE(encoder.Error().find("cannot create " + missing), std::string::npos)
        << encoder.Error();
}

} // namespace
} // namespace textdemo
