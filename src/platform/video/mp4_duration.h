#pragma once

// A fragmented MP4 is written with a description that states no length
// (its tracks are in the fragments that follow), so that a file cut
// anywhere still plays. Players that read the fragments as they come learn
// the length in the end; others (Firefox's) report what they have read so
// far and cannot seek past it until they have read that far. Once the file
// is finished, its description is given the lengths, the fragments' total
// among them (the box that says it is not there to fill in, so the file is
// written again beside itself, with it, and takes the original's place).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace textdemo {

// Where a track of the file ends, in seconds: as shown (after its edit list)
// and in its own media (all its samples).
struct Mp4TrackEnd {
    double shown_seconds = 0;
    double media_seconds = 0;
};

// The file's description with the lengths stated: `head` is the file's
// first bytes, holding its ftyp and moov boxes. Returns what replaces the
// bytes up to the end of the moov, `moov_end` set to where that was in
// `head`; the file's later offsets move by the difference in length. Unset
// when the boxes are not there as expected (a moov past `head`, fewer
// tracks than given).
std::optional<std::vector<uint8_t>> StateMp4Length(const std::vector<uint8_t>& head,
                                                   const std::vector<Mp4TrackEnd>& tracks,
                                                   std::size_t& moov_end);

// Moves the fragments' offsets that `mfra`, the random-access index at the
// file's end (an mfra box, whole), gives by `shift` bytes. False when it is
// not such a box.
bool ShiftMp4Index(std::vector<uint8_t>& mfra, int64_t shift);

// The finished MP4 at `path`, a regular file, with its lengths stated: a new
// file beside it takes its place. False, the file left as it was, when that
// cannot be done (too little room, say); it plays all the same.
bool StateMp4FileLength(const std::string& path, const std::vector<Mp4TrackEnd>& tracks);

} // namespace textdemo
