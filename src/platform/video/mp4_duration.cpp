#include "platform/video/mp4_duration.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_descriptor.h"

namespace textdemo {

namespace {

// The description sits at the start, after a small ftyp: a few kilobytes.
inline constexpr std::size_t kHeadBytes = 64 * 1024;
// The movie extends header: size, type, version 1 and flags, a 64-bit
// length.
inline constexpr std::size_t kMehdBytes = 20;
// A box's header: its size and its type.
inline constexpr std::size_t kBoxHeaderBytes = 8;

// Offsets, not pointers, so they hold while fields are overwritten; an insertion makes those
// behind it stale. A 50-byte box at 100 with a plain header has body 108 and end 150, one past its
// last byte.
struct Box {
    std::size_t at = 0;   // where the box starts
    std::size_t body = 0; // where its contents start
    std::size_t end = 0;
};

// Big-endian, as MP4 stores its numbers. Four bytes must exist at `at`; each is widened first so
// that the shifts stay unsigned.
uint32_t Read32(const std::vector<uint8_t>& bytes, std::size_t at)
{
    return uint32_t{bytes[at]} << 24 | uint32_t{bytes[at + 1]} << 16 |
           uint32_t{bytes[at + 2]} << 8 | uint32_t{bytes[at + 3]};
}

uint64_t Read64(const std::vector<uint8_t>& bytes, std::size_t at)
{
    return uint64_t{Read32(bytes, at)} << 32 | Read32(bytes, at + 4);
}

void Write32(std::vector<uint8_t>& bytes, std::size_t at, uint64_t value)
{
    for (std::size_t i = 0; i < 4; ++i) {
        bytes[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
    }
}

void Write64(std::vector<uint8_t>& bytes, std::size_t at, uint64_t value)
{
    Write32(bytes, at, value >> 32);
    Write32(bytes, at + 4, value & 0xFFFFFFFF);
}

// The boxes of type `type` directly within [from, to); all of them when
// `type` is null.
std::vector<Box> Children(const std::vector<uint8_t>& bytes, std::size_t from, std::size_t to,
                          const char* type)
{
    std::vector<Box> found;
    std::size_t at = from;
    while (at + 8 <= to) {
        uint64_t size = Read32(bytes, at);
        std::size_t header = 8;
        if (size == 1) {
            if (at + 16 > to) {
                break;
            }
            size = Read64(bytes, at + 8);
            header = 16;
        }
        // A size below the header's, 0 included, could keep the walk from advancing, and one past
        // `to` would leave the parent. Comparing with to - at avoids an overflow in at + size.
        // Boxes found so far are still returned.
        if (size < header || size > to - at) {
            break;
        }
        if (type == nullptr || std::memcmp(&bytes[at + 4], type, 4) == 0) {
            found.push_back({at, at + header, at + static_cast<std::size_t>(size)});
        }
        at += static_cast<std::size_t>(size);
    }
    return found;
}

std::optional<Box> Child(const std::vector<uint8_t>& bytes, const Box& parent, const char* type)
{
    std::vector<Box> found = Children(bytes, parent.body, parent.end, type);
    if (found.empty()) {
        return std::nullopt;
    }
    return found.front();
}

// mvhd and mdhd share their layout up to the length: version and flags,
// two times, the time scale, the length (32 or 64 bits by the version).
// tkhd has a track number and a reserved word in place of the time scale.
struct Field {
    std::size_t at;
    bool wide;
};

// In version 0 the length is 16 bytes into the contents of mvhd or mdhd and 20 into tkhd; the
// wider times of version 1 make that 24 and 28. Unset when the field would cross the box's end.
std::optional<Field> LengthField(const std::vector<uint8_t>& bytes, const Box& box, bool tkhd)
{
    if (box.body + 4 > box.end) {
        return std::nullopt;
    }
    const bool wide = bytes[box.body] == 1;
    const std::size_t at = box.body + 4 + (wide ? 16 : 8) + (tkhd ? 8 : 4);
    if (at + (wide ? 8 : 4) > box.end) {
        return std::nullopt;
    }
    return Field{at, wide};
}

std::optional<uint32_t> TimeScale(const std::vector<uint8_t>& bytes, const Box& box)
{
    if (box.body + 4 > box.end) {
        return std::nullopt;
    }
    const bool wide = bytes[box.body] == 1;
    const std::size_t at = box.body + 4 + (wide ? 16 : 8);
    if (at + 4 > box.end) {
        return std::nullopt;
    }
    return Read32(bytes, at);
}

// Rounds to the nearest unit, negative seconds counting as 0: 1.5 s in a scale of 600 is 900.
uint64_t InScale(double seconds, uint32_t scale)
{
    return static_cast<uint64_t>(std::llround(std::max(seconds, 0.0) * scale));
}

// Fails rather than cut a value too large for a 32-bit field, which a scale of 90000 reaches after
// about 13 hours. The field keeps its width, so nothing moves.
bool Put(std::vector<uint8_t>& bytes, const Field& field, uint64_t value)
{
    if (field.wide) {
        Write64(bytes, field.at, value);
    } else if (value > UINT32_MAX) {
        return false;
    } else {
        Write32(bytes, field.at, value);
    }
    return true;
}

bool WriteAt(int fd, const std::vector<uint8_t>& bytes, uint64_t offset)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t put =
            pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(put);
    }
    return true;
}

bool ReadAt(int fd, std::vector<uint8_t>& bytes, uint64_t offset)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got =
            pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(got);
    }
    return true;
}

void Append32(std::vector<uint8_t>& bytes, uint32_t value)
{
    bytes.resize(bytes.size() + 4);
    Write32(bytes, bytes.size() - 4, value);
}

void AppendText(std::vector<uint8_t>& bytes, const std::string& text)
{
    bytes.insert(bytes.end(), text.begin(), text.end());
}

// A box of `type` around `body`; `full` for a box with a version and flags
// (all 0).
std::vector<uint8_t> MakeBox(const char* type, const std::vector<uint8_t>& body, bool full = false)
{
    std::vector<uint8_t> box;
    Append32(box, static_cast<uint32_t>(kBoxHeaderBytes + (full ? 4 : 0) + body.size()));
    AppendText(box, type);
    if (full) {
        Append32(box, 0);
    }
    box.insert(box.end(), body.begin(), body.end());
    return box;
}

std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> all;
    for (const std::vector<uint8_t>& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

} // namespace

std::vector<uint8_t> Mp4TrimUserData(const Mp4SoundTrim& trim)
{
    // The metadata's handler, as iTunes-style tags need it to be read.
    std::vector<uint8_t> handler;
    Append32(handler, 0);
    AppendText(handler, "mdirappl");
    handler.resize(handler.size() + 9, 0);
    // The tag's words in hex: a zero, the priming, the padding and the
    // sound's samples (the first three are all its readers take).
    char words[64];
    std::snprintf(words, sizeof words, " 00000000 %08X %08X %016llX", trim.priming, trim.padding,
                  static_cast<unsigned long long>(trim.samples));
    std::vector<uint8_t> mean;
    AppendText(mean, "com.apple.iTunes");
    std::vector<uint8_t> name;
    AppendText(name, "iTunSMPB");
    std::vector<uint8_t> data;
    Append32(data, 1); // UTF-8 text
    Append32(data, 0); // no locale
    AppendText(data, words);
    const std::vector<uint8_t> tag = MakeBox(
        "----",
        Concat({MakeBox("mean", mean, true), MakeBox("name", name, true), MakeBox("data", data)}));
    return MakeBox(
        "udta",
        MakeBox("meta", Concat({MakeBox("hdlr", handler, true), MakeBox("ilst", tag)}), true));
}

std::optional<std::vector<uint8_t>> StateMp4Length(const std::vector<uint8_t>& head,
                                                   const std::vector<Mp4TrackEnd>& tracks,
                                                   std::size_t& moov_end,
                                                   const std::optional<Mp4SoundTrim>& trim)
{
    std::vector<uint8_t> out = head;
    const std::vector<Box> moovs = Children(out, 0, out.size(), "moov");
    if (moovs.empty()) {
        return std::nullopt;
    }
    const Box moov = moovs.front();
    const std::optional<Box> mvhd = Child(out, moov, "mvhd");
    const std::optional<Box> mvex = Child(out, moov, "mvex");
    if (!mvhd || !mvex || moov.body != moov.at + 8 || mvex->body != mvex->at + 8) {
        return std::nullopt;
    }
    const std::optional<uint32_t> movie_scale = TimeScale(out, *mvhd);
    const std::optional<Field> movie_length = LengthField(out, *mvhd, false);
    if (!movie_scale || !movie_length) {
        return std::nullopt;
    }
    const std::vector<Box> traks = Children(out, moov.body, moov.end, "trak");
    if (traks.size() < tracks.size()) {
        return std::nullopt;
    }
    double longest = 0;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const std::optional<Box> tkhd = Child(out, traks[i], "tkhd");
        const std::optional<Box> mdia = Child(out, traks[i], "mdia");
        const std::optional<Box> mdhd = mdia ? Child(out, *mdia, "mdhd") : std::nullopt;
        if (!tkhd || !mdhd) {
            return std::nullopt;
        }
        const std::optional<Field> shown = LengthField(out, *tkhd, true);
        const std::optional<uint32_t> media_scale = TimeScale(out, *mdhd);
        const std::optional<Field> media = LengthField(out, *mdhd, false);
        if (!shown || !media_scale || !media ||
            !Put(out, *shown, InScale(tracks[i].shown_seconds, *movie_scale)) ||
            !Put(out, *media, InScale(tracks[i].media_seconds, *media_scale))) {
            return std::nullopt;
        }
        longest = std::max(longest, tracks[i].shown_seconds);
    }
    const uint64_t length = InScale(longest, *movie_scale);
    if (!Put(out, *movie_length, length)) {
        return std::nullopt;
    }
    // The fragments' total length, first in the movie extends box, in room
    // taken from the description's own padding or its user data (the
    // muxer's name): the description keeps its size, and nothing after it
    // moves.
    if (Child(out, *mvex, "mehd")) {
        return std::nullopt;
    }
    // The tag too where the room holds both; the length alone otherwise.
    std::vector<uint8_t> tag = trim ? Mp4TrimUserData(*trim) : std::vector<uint8_t>();
    std::optional<Box> room;
    for (bool with_tag : {true, false}) {
        const std::size_t needed = kMehdBytes + (with_tag ? tag.size() : 0);
        for (const Box& child : Children(out, moov.body, moov.end, nullptr)) {
            const std::size_t size = child.end - child.at;
            const bool spare = std::memcmp(&out[child.at + 4], "free", 4) == 0 ||
                               std::memcmp(&out[child.at + 4], "udta", 4) == 0;
            if (spare && (size == needed || size >= needed + kBoxHeaderBytes)) {
                room = child;
                break;
            }
        }
        if (room || tag.empty()) {
            break;
        }
        tag.clear();
    }
    if (!room) {
        return std::nullopt;
    }
    std::vector<uint8_t> mehd(kMehdBytes, 0);
    Write32(mehd, 0, kMehdBytes);
    std::memcpy(&mehd[4], "mehd", 4);
    mehd[8] = 1;
    Write64(mehd, 12, length);
    std::vector<uint8_t> described(out.begin(),
                                   out.begin() + static_cast<std::ptrdiff_t>(moov.body));
    for (const Box& child : Children(out, moov.body, moov.end, nullptr)) {
        if (child.at == room->at) {
            described.insert(described.end(), tag.begin(), tag.end());
            const std::size_t left = child.end - child.at - kMehdBytes - tag.size();
            if (left > 0) {
                std::vector<uint8_t> padding(left, 0);
                Write32(padding, 0, left);
                std::memcpy(&padding[4], "free", 4);
                described.insert(described.end(), padding.begin(), padding.end());
            }
            continue;
        }
        const auto from = out.begin() + static_cast<std::ptrdiff_t>(child.at);
        if (child.at == mvex->at) {
            const std::size_t at = described.size();
            described.insert(described.end(), from,
                             from + static_cast<std::ptrdiff_t>(kBoxHeaderBytes));
            Write32(described, at, child.end - child.at + kMehdBytes);
            described.insert(described.end(), mehd.begin(), mehd.end());
            described.insert(described.end(), from + static_cast<std::ptrdiff_t>(kBoxHeaderBytes),
                             out.begin() + static_cast<std::ptrdiff_t>(child.end));
            continue;
        }
        described.insert(described.end(), from,
                         out.begin() + static_cast<std::ptrdiff_t>(child.end));
    }
    if (described.size() != moov.end) {
        return std::nullopt;
    }
    moov_end = moov.end;
    return described;
}

bool StateMp4FileLength(const std::string& path, const std::vector<Mp4TrackEnd>& tracks,
                        const std::optional<Mp4SoundTrim>& trim)
{
    UniqueFd file(open(path.c_str(), O_RDWR | O_CLOEXEC));
    return file.IsOpen() && StateMp4FileLength(file.Get(), tracks, trim);
}

bool StateMp4FileLength(int fd, const std::vector<Mp4TrackEnd>& tracks,
                        const std::optional<Mp4SoundTrim>& trim)
{
    // Written in place, in one write of the description's few kilobytes that
    // leaves its size as it was: a run stopped at any moment leaves either
    // the file as it was or the file with its length, and nothing beside it.
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        return false;
    }
    const auto file_size = static_cast<uint64_t>(status.st_size);
    std::vector<uint8_t> head(std::min<uint64_t>(kHeadBytes, file_size));
    if (!ReadAt(fd, head, 0)) {
        return false;
    }
    std::size_t moov_end = 0;
    const std::optional<std::vector<uint8_t>> described =
        StateMp4Length(head, tracks, moov_end, trim);
    return described && WriteAt(fd, *described, 0);
}

} // namespace textdemo
