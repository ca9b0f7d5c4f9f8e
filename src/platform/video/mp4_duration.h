#pragma once

// A fragmented MP4 is written with a description that states no length
// (its tracks are in the fragments that follow), so that a file cut
// anywhere still plays. Players that read the fragments as they come learn
// the length in the end; others (Firefox's) report what they have read so
// far and cannot seek past it until they have read that far. Once the file
// is finished, its description is given the lengths, the fragments' total
// among them (the box that says it is not there to fill in: it takes the
// place of padding in the description, which keeps its size).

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
// `head`, of the same length: the fragments' length takes the room of a
// free box or the user data (the muxer's name) within the moov. Unset when
// the boxes are not there as expected (a moov past `head`, fewer tracks
// than given, no room).
std::optional<std::vector<uint8_t>> StateMp4Length(const std::vector<uint8_t>& head,
                                                   const std::vector<Mp4TrackEnd>& tracks,
                                                   std::size_t& moov_end);

// The finished MP4 at `path`, a regular file, with its lengths stated, in
// place. False, the file left as it was, when that cannot be done; it plays
// all the same.
bool StateMp4FileLength(const std::string& path, const std::vector<Mp4TrackEnd>& tracks);
// The same through a descriptor open for reading and writing.
bool StateMp4FileLength(int fd, const std::vector<Mp4TrackEnd>& tracks);

} // namespace textdemo
