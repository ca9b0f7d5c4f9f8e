// A finished MP4 states its length before its fragments, where a player
// that reads no further (a browser's) finds it, and its index still points
// at every fragment.

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include <gtest/gtest.h>

#include "platform/video/mp4_duration.h"
#include "platform/video/video_file.h"
#include "support/files.h"
#include "support/process.h"

namespace textdemo {
namespace {

namespace fs = std::filesystem;

uint32_t Read32(const std::vector<uint8_t>& bytes, std::size_t at)
{
    return uint32_t{bytes[at]} << 24 | uint32_t{bytes[at + 1]} << 16 |
           uint32_t{bytes[at + 2]} << 8 | uint32_t{bytes[at + 3]};
}

// Where the first box of `type` starts, searching the whole file's bytes.
std::size_t Find(const std::vector<uint8_t>& bytes, const char* type, std::size_t from = 0)
{
    for (std::size_t at = from + 4; at + 4 <= bytes.size(); ++at) {
        if (std::memcmp(&bytes[at], type, 4) == 0) {
            return at - 4;
        }
    }
    return std::string::npos;
}

TEST(Mp4Length, AFinishedFileStatesItsLengthAndItsIndexStillHolds)
{
    const fs::path dir = testing::TempPath(".d");
    fs::create_directories(dir);
    const std::string path = (dir / "show.mp4").string();
    // 350 frames: 7 s, four fragments.
    testing::ShellResult run = testing::RunTextdemo(
        "--headless --delay 200 --seed 1 --key-at-frame 351 --video-size 720x400 --video " + path);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "textdemo: " + path + " holds the show up to 0:07 (frame 350)\n");
    const std::vector<uint8_t> bytes = testing::ReadBytes(path);

    const std::size_t mvhd = Find(bytes, "mvhd");
    const std::size_t mehd = Find(bytes, "mehd");
    ASSERT_NE(mvhd, std::string::npos);
    ASSERT_NE(mehd, std::string::npos) << "no fragments' length";
    ASSERT_LT(mehd, Find(bytes, "moof"));
    EXPECT_EQ(Read32(bytes, mvhd + 20), 1000u); // the movie's time scale: milliseconds
    EXPECT_EQ(Read32(bytes, mvhd + 24), 7000u);
    EXPECT_EQ(bytes[mehd + 8], 1);
    EXPECT_EQ(Read32(bytes, mehd + 16), 7000u);

    // Every fragment the index names, for each track, is where it says.
    std::size_t named = 0;
    for (std::size_t tfra = Find(bytes, "tfra"); tfra != std::string::npos;
         tfra = Find(bytes, "tfra", tfra + 8)) {
        ASSERT_EQ(bytes[tfra + 8], 1); // 64-bit times and offsets
        const uint32_t widths = Read32(bytes, tfra + 16);
        const uint32_t entries = Read32(bytes, tfra + 20);
        const std::size_t numbers =
            ((widths >> 4 & 3) + 1) + ((widths >> 2 & 3) + 1) + ((widths & 3) + 1);
        for (uint32_t i = 0; i < entries; ++i) {
            const std::size_t entry = tfra + 24 + i * (16 + numbers);
            const uint64_t offset =
                uint64_t{Read32(bytes, entry + 8)} << 32 | Read32(bytes, entry + 12);
            ASSERT_LT(offset + 8, bytes.size());
            EXPECT_EQ(std::memcmp(&bytes[offset + 4], "moof", 4), 0) << "entry " << i;
            ++named;
        }
    }
    EXPECT_GE(named, 6u);

    testing::DecodedVideo video = testing::DecodeVideo(path);
    EXPECT_EQ(video.error, "");
    EXPECT_EQ(video.pictures.size(), 350u);
    // Nothing is left beside it, nor was anything made there as the length
    // was stated: the file was written over in place.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    fs::remove_all(dir);
}

// What is not an MP4's description, or an index that is not one, is left
// alone.
TEST(Mp4Length, LeavesWhatItDoesNotKnow)
{
    std::size_t moov_end = 0;
    EXPECT_FALSE(StateMp4Length(
        {
            0, 0, 0, 8, 'f', 'r', 'e', 'e'
    },
        {{1, 1}}, moov_end));
    EXPECT_FALSE(StateMp4FileLength("/nonexistent/show.mp4", {
                                                                 {1, 1}
    }));
}

// The length is stated in place: the same file, and nothing made beside
// it, so that a run killed meanwhile leaves no temporary file behind. (A
// stream keeps its length unstated: a copy of one is a file to state.)
TEST(Mp4Length, TheLengthIsStatedInPlaceWithNothingBesideIt)
{
    const fs::path dir = testing::TempPath(".d");
    fs::create_directories(dir);
    const std::string fifo_path = (dir / "stream.mp4").string();
    const std::string path = (dir / "show.mp4").string();
    testing::FifoCopy reader(fifo_path, path);
    ASSERT_TRUE(reader.Made());
    testing::ShellResult run = testing::RunTextdemo(
        "--headless --delay 200 --seed 1 --key-at-frame 151 --video-size 720x400 --video " +
        fifo_path);
    reader.Join();
    ASSERT_EQ(run.status, 0) << run.err;
    fs::remove(fifo_path);
    const std::vector<uint8_t> unstated = testing::ReadBytes(path);
    ASSERT_EQ(Find(unstated, "mehd"), std::string::npos);

    struct stat before {};
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, dir.c_str(), IN_CREATE | IN_MOVED_FROM | IN_MOVED_TO), 0);
    EXPECT_TRUE(StateMp4FileLength(path, {
                                             {3, 3},
                                             {3, 3}
    }));
    char events[4096];
    const ssize_t seen = read(watch, events, sizeof events);
    close(watch);
    EXPECT_EQ(seen, -1) << "something was made or moved beside the file";
    struct stat after {};
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_size, before.st_size);

    const std::vector<uint8_t> stated = testing::ReadBytes(path);
    const std::size_t mehd = Find(stated, "mehd");
    ASSERT_NE(mehd, std::string::npos);
    EXPECT_EQ(Read32(stated, mehd + 16), 3000u);
    // Only the description changed.
    const std::size_t fragments = Find(stated, "moof");
    ASSERT_NE(fragments, std::string::npos);
    EXPECT_TRUE(std::equal(stated.begin() + static_cast<std::ptrdiff_t>(fragments), stated.end(),
                           unstated.begin() + static_cast<std::ptrdiff_t>(fragments)));
    testing::DecodedVideo video = testing::DecodeVideo(path);
    EXPECT_EQ(video.error, "");
    EXPECT_EQ(video.pictures.size(), 150u);
    fs::remove_all(dir);
}

std::vector<uint8_t> Box(const char* type, std::vector<uint8_t> body)
{
    const auto size = static_cast<uint32_t>(body.size() + 8);
    std::vector<uint8_t> box = {static_cast<uint8_t>(size >> 24), static_cast<uint8_t>(size >> 16),
                                static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size)};
    for (int i = 0; i < 4; ++i) {
        box.push_back(static_cast<uint8_t>(type[i]));
    }
    box.insert(box.end(), body.begin(), body.end());
    return box;
}

// A fragmented file's description: its header (version 0, a scale of 1000,
// a length of 0), the fragments' defaults, and a box of `spare_body` bytes
// of `spare_type` after them (none if null).
// Its fragments' defaults (mvex) take this many bytes.
constexpr std::size_t kMvexBytes = 40;
std::vector<uint8_t> MoovBody(const char* spare_type, std::size_t spare_body)
{
    std::vector<uint8_t> mvhd(20, 0);
    mvhd[14] = 0x03;
    mvhd[15] = 0xE8;
    std::vector<uint8_t> body = Box("mvhd", mvhd);
    const std::vector<uint8_t> mvex = Box("mvex", Box("trex", std::vector<uint8_t>(24, 0)));
    static_assert(kMvexBytes == 8 + 8 + 24);
    body.insert(body.end(), mvex.begin(), mvex.end());
    if (spare_type != nullptr) {
        const std::vector<uint8_t> spare = Box(spare_type, std::vector<uint8_t>(spare_body, 7));
        body.insert(body.end(), spare.begin(), spare.end());
    }
    return body;
}

// The fragments' length takes the room of padding or of the user data
// within the description, which keeps its size, so that the file is
// written over in place; without room for it (or with a few bytes too few
// to leave a box behind) the description is left alone.
TEST(Mp4Length, TheLengthTakesTheRoomOfPaddingInTheDescription)
{
    struct Case {
        const char* spare_type;
        std::size_t spare_body; // bytes of the spare box besides its header
        bool stated;
    };
    const Case cases[] = {
        { "free", 12,  true}, // exactly a mehd box's 20 bytes
        { "udta", 90,  true},
        { "free", 40,  true},
        { "free", 16, false}, // 4 bytes would be left, too few for a box
        { "trak", 90, false}, // not spare
        {nullptr,  0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spare_type == nullptr ? "none" : c.spare_type);
        std::vector<uint8_t> head = Box("ftyp", {'i', 's', 'o', 'm', 0, 0, 2, 0});
        const std::size_t moov_at = head.size();
        const std::vector<uint8_t> moov = Box("moov", MoovBody(c.spare_type, c.spare_body));
        head.insert(head.end(), moov.begin(), moov.end());
        const std::vector<uint8_t> fragment = Box("moof", {});
        head.insert(head.end(), fragment.begin(), fragment.end());

        std::size_t moov_end = 0;
        const std::optional<std::vector<uint8_t>> described = StateMp4Length(head, {}, moov_end);
        ASSERT_EQ(described.has_value(), c.stated);
        if (!c.stated) {
            continue;
        }
        EXPECT_EQ(moov_end, moov_at + moov.size());
        ASSERT_EQ(described->size(), moov_end);
        EXPECT_EQ(Read32(*described, moov_at), moov.size());
        const std::size_t mehd = Find(*described, "mehd");
        ASSERT_NE(mehd, std::string::npos);
        EXPECT_EQ(Find(*described, "mvex") + 8, mehd);
        EXPECT_EQ(Read32(*described, Find(*described, "mvex")), kMvexBytes + 20);
        EXPECT_EQ(Find(*described, "udta"), std::string::npos);
        const std::size_t left = c.spare_body + 8 - 20;
        const std::size_t free = Find(*described, "free");
        if (left == 0) {
            EXPECT_EQ(free, std::string::npos);
        } else {
            ASSERT_NE(free, std::string::npos);
            EXPECT_EQ(Read32(*described, free), left);
            EXPECT_EQ(free + left, moov_end);
        }
    }
}

// The sound's priming and padding, stated as the gapless-playback tag that
// players on FFmpeg's decoders honour, go in the same room as the length
// where it holds both; where it holds the length alone, the length is still
// stated.
TEST(Mp4Length, TheSoundsTrimTakesTheRoomBesideTheLength)
{
    const Mp4SoundTrim trim{1024, 448, 191040};
    const std::size_t tag = Mp4TrimUserData(trim).size();
    const struct {
        std::size_t spare_body;
        bool tagged;
    } cases[] = {
        {    20 + tag - 8,  true}, // exactly both
        {  20 + tag + 100,  true}, // both, padding left
        {20 + tag - 8 + 4, false}, // 4 bytes over: too few for a box
        {              40, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.spare_body);
        std::vector<uint8_t> head = Box("moov", MoovBody("udta", c.spare_body));
        std::size_t moov_end = 0;
        const std::optional<std::vector<uint8_t>> described =
            StateMp4Length(head, {}, moov_end, trim);
        ASSERT_TRUE(described.has_value());
        ASSERT_EQ(described->size(), head.size());
        EXPECT_NE(Find(*described, "mehd"), std::string::npos);
        const std::string text(described->begin(), described->end());
        if (!c.tagged) {
            EXPECT_EQ(text.find("iTunSMPB"), std::string::npos);
            continue;
        }
        // udta > meta > hdlr, ilst > ---- > mean, name, data: each box's
        // size reaches its parent's end.
        const std::size_t udta = Find(*described, "udta");
        ASSERT_NE(udta, std::string::npos);
        EXPECT_EQ(Read32(*described, udta), tag);
        const std::size_t meta = udta + 8;
        EXPECT_EQ(std::memcmp(&(*described)[meta + 4], "meta", 4), 0);
        EXPECT_EQ(Read32(*described, meta), tag - 8);
        const std::size_t hdlr = meta + 12;
        EXPECT_EQ(std::memcmp(&(*described)[hdlr + 4], "hdlr", 4), 0);
        EXPECT_EQ(std::memcmp(&(*described)[hdlr + 16], "mdir", 4), 0);
        const std::size_t ilst = hdlr + Read32(*described, hdlr);
        EXPECT_EQ(std::memcmp(&(*described)[ilst + 4], "ilst", 4), 0);
        EXPECT_EQ(ilst + Read32(*described, ilst), udta + tag);
        EXPECT_NE(text.find("com.apple.iTunes"), std::string::npos);
        const std::string words = " 00000000 00000400 000001C0 000000000002EA40";
        EXPECT_EQ(text.find(words) + words.size(), udta + tag);
    }
}

} // namespace
} // namespace textdemo
