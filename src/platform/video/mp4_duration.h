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

// A sound track's samples that are not the sound: the encoder's priming
// before it (AAC's frame of delay) and the padding of its last frame after.
// A fragmented file's edit list, which says to skip the priming, is honoured
// by browsers but not by players on FFmpeg's decoders, which do honour the
// gapless-playback tag (iTunSMPB) that states them.
struct Mp4SoundTrim {
    uint32_t priming = 0;
    uint32_t padding = 0;
    uint64_t samples = 0; // the sound itself
};

// The file's description with the lengths stated: `head` is the file's
// first bytes, holding its ftyp and moov boxes. Returns what replaces the
// bytes up to the end of the moov, `moov_end` set to where that was in
// `head`, of the same length: the fragments' length takes the room of a
// free box or the user data (the muxer's name) within the moov. Unset when
// the boxes are not there as expected (a moov past `head`, fewer tracks
// than given, no room). With `trim`, the user data's room also takes the
// tag that states it, where there is room for both.
std::optional<std::vector<uint8_t>> StateMp4Length(const std::vector<uint8_t>& head,
                                                   const std::vector<Mp4TrackEnd>& tracks,
                                                   std::size_t& moov_end,
                                                   const std::optional<Mp4SoundTrim>& trim = {});

// The user data that holds the gapless-playback tag stating `trim`: the
// room StateMp4Length needs for it beside the fragments' length.
std::vector<uint8_t> Mp4TrimUserData(const Mp4SoundTrim& trim);

// The finished MP4 at `path`, a regular file, with its lengths stated, in
// place. False, the file left as it was, when that cannot be done; it plays
// all the same.
bool StateMp4FileLength(const std::string& path, const std::vector<Mp4TrackEnd>& tracks,
                        const std::optional<Mp4SoundTrim>& trim = {});
// The same through a descriptor open for reading and writing.
bool StateMp4FileLength(int fd, const std::vector<Mp4TrackEnd>& tracks,
                        const std::optional<Mp4SoundTrim>& trim = {});

} // namespace textdemo
