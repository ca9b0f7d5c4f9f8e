/*
 * Rewrites a finished fragmented MP4 so that it states its lengths. StateMp4FileLength reads the
 * head and the index at the tail, has StateMp4Length fill in a copy of the head, which grows by
 * one 20-byte box, and has ShiftMp4Index move the index's offsets by that growth. New head,
 * unchanged middle and index then go, in that order, to a temporary file renamed over the target.
 * Boxes are offsets into a byte vector; the Read and Write helpers check no bounds, so their
 * callers must.
 */
#include "platform/video/mp4_duration.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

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
// The random-access index ends with an mfro box that gives its size.
inline constexpr std::size_t kMfroBytes = 16;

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

// Reads at an offset of its own, which each call advances, but writes at the current position of
// `to`, so it continues what was written before. Zero bytes copied means the source ended early: a
// failure.
bool CopyRange(int from, int to, uint64_t offset, uint64_t count)
{
    auto in = static_cast<off_t>(offset);
    while (count > 0) {
        const ssize_t copied =
            copy_file_range(from, &in, to, nullptr, static_cast<std::size_t>(count), 0);
        if (copied < 0 && errno == EINTR) {
            continue;
        }
        if (copied <= 0) {
            return false;
        }
        count -= static_cast<uint64_t>(copied);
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

} // namespace

std::optional<std::vector<uint8_t>> StateMp4Length(const std::vector<uint8_t>& head,
                                                   const std::vector<Mp4TrackEnd>& tracks,
                                                   std::size_t& moov_end)
{
    // Edits a copy, so `head` is unchanged whatever fails below. Overwriting fields in place keeps
    // every box offset valid until the insertion near the end.
    std::vector<uint8_t> out = head;
    const std::vector<Box> moovs = Children(out, 0, out.size(), "moov");
    if (moovs.empty()) {
        return std::nullopt;
    }
    const Box moov = moovs.front();
    const std::optional<Box> mvhd = Child(out, moov, "mvhd");
    const std::optional<Box> mvex = Child(out, moov, "mvex");
    // Plain 8-byte headers are required because both boxes grow, and their new sizes are written
    // as 32 bits at the box's start.
    if (!mvhd || !mvex || moov.body != moov.at + 8 || mvex->body != mvex->at + 8) {
        return std::nullopt;
    }
    const std::optional<uint32_t> movie_scale = TimeScale(out, *mvhd);
    const std::optional<Field> movie_length = LengthField(out, *mvhd, false);
    if (!movie_scale || !movie_length) {
        return std::nullopt;
    }
    const std::vector<Box> traks = Children(out, moov.body, moov.end, "trak");
    // Tracks are matched to trak boxes by position; surplus trak boxes keep the lengths they have.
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
        // tkhd counts in the movie's scale, mdhd in the track's own: 10 s with scales of 1000 and
        // 48000 are stored as 10000 and 480000.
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
    // The fragments' total length, first in the movie extends box.
    const uint64_t moov_size = Read32(out, moov.at) + kMehdBytes;
    const uint64_t mvex_size = Read32(out, mvex->at) + kMehdBytes;
    // mvex lies within moov, so checking the larger size covers both. An mehd already there is
    // refused, as a second would contradict or repeat it.
    if (moov_size > UINT32_MAX || Child(out, *mvex, "mehd")) {
        return std::nullopt;
    }
    std::vector<uint8_t> mehd(kMehdBytes, 0);
    Write32(mehd, 0, kMehdBytes);
    std::memcpy(&mehd[4], "mehd", 4);
    mehd[8] = 1;
    Write64(mehd, 12, length);
    Write32(out, moov.at, moov_size);
    Write32(out, mvex->at, mvex_size);
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(mvex->body), mehd.begin(), mehd.end());
    // Drops what followed the moov in `head`. With a moov ending at 700 the result is 720 bytes
    // and moov_end is 700, so later data moves by 20.
    out.resize(moov.end + kMehdBytes);
    moov_end = moov.end;
    return out;
}

// Works in place, and a failure midway leaves the earlier entries moved, so the caller must
// discard `mfra` on false.
bool ShiftMp4Index(std::vector<uint8_t>& mfra, int64_t shift)
{
    const std::vector<Box> boxes = Children(mfra, 0, mfra.size(), "mfra");
    if (boxes.size() != 1 || boxes.front().end != mfra.size()) {
        return false;
    }
    for (const Box& tfra : Children(mfra, boxes.front().body, boxes.front().end, "tfra")) {
        // Version and flags, the track, the widths of three numbers, the
        // count; then per entry a time and a fragment's offset (64 bits
        // each in version 1, else 32) and the three numbers.
        std::size_t at = tfra.body;
        if (at + 16 > tfra.end) {
            return false;
        }
        const bool wide = mfra[at] == 1;
        const uint32_t widths = Read32(mfra, at + 8);
        const uint32_t entries = Read32(mfra, at + 12);
        at += 16;
        // Each width is two bits holding the byte count less one. Widths of 0 give 3 bytes, so a
        // version 1 entry takes 8 + 8 + 3 = 19.
        const std::size_t numbers =
            ((widths >> 4 & 3) + 1) + ((widths >> 2 & 3) + 1) + ((widths & 3) + 1);
        const std::size_t word = wide ? 8 : 4;
        for (uint32_t i = 0; i < entries; ++i) {
            // Checked per entry, so a count larger than the box fails here instead of reading past
            // it.
            if (at + 2 * word + numbers > tfra.end) {
                return false;
            }
            const std::size_t offset_at = at + word;
            if (wide) {
                // Unsigned addition wraps, so a negative shift subtracts as intended.
                Write64(mfra, offset_at, Read64(mfra, offset_at) + static_cast<uint64_t>(shift));
            } else {
                const int64_t moved = int64_t{Read32(mfra, offset_at)} + shift;
                if (moved < 0 || moved > UINT32_MAX) {
                    return false;
                }
                Write32(mfra, offset_at, static_cast<uint64_t>(moved));
            }
            at += 2 * word + numbers;
        }
    }
    return true;
}

bool StateMp4FileLength(const std::string& path, const std::vector<Mp4TrackEnd>& tracks)
{
    // A link is followed: the file it names takes the new one's place.
    std::unique_ptr<char, decltype(&std::free)> real(realpath(path.c_str(), nullptr), &std::free);
    if (!real) {
        return false;
    }
    const std::string target = real.get();
    UniqueFd in(open(target.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat status {};
    if (!in.IsOpen() || fstat(in.Get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return false;
    }
    const auto file_size = static_cast<uint64_t>(status.st_size);
    std::vector<uint8_t> head(std::min<uint64_t>(kHeadBytes, file_size));
    std::vector<uint8_t> mfro(kMfroBytes);
    // The size test comes first: without it file_size - kMfroBytes could wrap.
    if (file_size < kMfroBytes || !ReadAt(in.Get(), head, 0) ||
        !ReadAt(in.Get(), mfro, file_size - kMfroBytes) || std::memcmp(&mfro[4], "mfro", 4) != 0) {
        return false;
    }
    const uint64_t mfra_size = Read32(mfro, 12);
    std::size_t moov_end = 0;
    std::optional<std::vector<uint8_t>> described = StateMp4Length(head, tracks, moov_end);
    // moov_end is set only on success, hence the order. The last test keeps the index from
    // starting before the moov's end, so that mfra_at - moov_end below cannot wrap.
    if (!described || mfra_size < kMfroBytes || mfra_size > file_size - moov_end) {
        return false;
    }
    const uint64_t mfra_at = file_size - mfra_size;
    std::vector<uint8_t> mfra(static_cast<std::size_t>(mfra_size));
    const auto shift = static_cast<int64_t>(described->size() - moov_end);
    // The index is read and shifted before the temporary file exists, so a refusal up to here
    // leaves nothing to remove.
    if (!ReadAt(in.Get(), mfra, mfra_at) || !ShiftMp4Index(mfra, shift)) {
        return false;
    }
    // Written beside it and renamed over it: a run stopped meanwhile leaves
    // the finished file as it was.
    std::string temporary = target + ".XXXXXX";
    UniqueFd out(mkostemp(temporary.data(), O_CLOEXEC));
    if (!out.IsOpen()) {
        return false;
    }
    // Each step runs only if those before it succeeded, and the three writes follow the file's
    // order because they share one position. close is checked since a write error may show only
    // there; the rename comes last so that only a complete file takes the name.
    const bool written = fchmod(out.Get(), status.st_mode & 07777) == 0 &&
                         WriteAll(out.Get(), described->data(), described->size()) &&
                         CopyRange(in.Get(), out.Get(), moov_end, mfra_at - moov_end) &&
                         WriteAll(out.Get(), mfra.data(), mfra.size()) &&
                         close(out.Release()) == 0 &&
                         rename(temporary.c_str(), target.c_str()) == 0;
    if (!written) {
        unlink(temporary.c_str());
    }
    return written;
}

} // namespace textdemo
