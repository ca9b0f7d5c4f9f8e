/*
 * Opens FFmpeg's shared libraries at run time and fills the pointers its functions are called
 * through. LoadFfmpeg comes first: AvErrorText and QuietFfmpegLog call through pointers that are
 * null until Load has found them. QuietFfmpegLog installs a callback that feeds a process-wide
 * counter; a caller reads it before an operation and hands that value to OutOfMemory if the
 * operation fails.
 */
#include "platform/video/ffmpeg.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>

extern "C" {
#include <libavcodec/version.h>
#include <libavformat/version.h>
#include <libavutil/error.h>
#include <libavutil/version.h>
#include <libswresample/version.h>
#include <libswscale/version.h>
}

#include "platform/shared_library.h"

namespace textdemo {

namespace ffmpeg {
#define TEXTDEMO_FFMPEG_POINTER(library, name) decltype(&::name) name = nullptr;
TEXTDEMO_FFMPEG_FUNCTIONS(TEXTDEMO_FFMPEG_POINTER)
#undef TEXTDEMO_FFMPEG_POINTER
} // namespace ffmpeg

namespace {

// The sonames of the headers we were built with: another major version has
// another ABI.
#define TEXTDEMO_SONAME(name, major) "lib" #name ".so." AV_STRINGIFY(major)

// Named as in the first column of TEXTDEMO_FFMPEG_FUNCTIONS: the find macro in Load uses that
// token as the object to search.
SharedLibrary avutil;
SharedLibrary swresample;
SharedLibrary swscale;
SharedLibrary avcodec;
SharedLibrary avformat;

std::atomic<uint64_t> AllocationFailures{0};

// x264 says "malloc of size N failed", libvpx "Memory allocation error".
void CountFailedAllocations(void*, int level, const char* format, va_list arguments)
{
    // FFmpeg's levels rise as messages matter less: a warning (24) is above an error (16) and is
    // passed over.
    if (level > AV_LOG_ERROR || format == nullptr) {
        return;
    }
    char line[256];
    std::vsnprintf(line, sizeof line, format, arguments);
    if (strcasestr(line, "alloc") != nullptr) {
        AllocationFailures.fetch_add(1, std::memory_order_relaxed);
    }
}

std::once_flag loading;
std::string failure;

bool Load()
{
    // In the order they need each other, so that a missing one is named as
    // such.
    const std::pair<SharedLibrary*, const char*> libraries[] = {
        {    &avutil,     TEXTDEMO_SONAME(avutil,     LIBAVUTIL_VERSION_MAJOR)},
        {&swresample, TEXTDEMO_SONAME(swresample, LIBSWRESAMPLE_VERSION_MAJOR)},
        {   &swscale,    TEXTDEMO_SONAME(swscale,    LIBSWSCALE_VERSION_MAJOR)},
        {   &avcodec,    TEXTDEMO_SONAME(avcodec,    LIBAVCODEC_VERSION_MAJOR)},
        {  &avformat,   TEXTDEMO_SONAME(avformat,   LIBAVFORMAT_VERSION_MAJOR)},
    };
    for (const auto& [library, soname] : libraries) {
        if (!library->Open({soname})) {
            failure = library->Error();
            return false;
        }
    }
#define TEXTDEMO_FFMPEG_FIND(library, name)                                                        \
    if (!library.Find(#name, ffmpeg::name)) {                                                      \
        failure = "FFmpeg's " + library.Error();                                                   \
        return false;                                                                              \
    }
    TEXTDEMO_FFMPEG_FUNCTIONS(TEXTDEMO_FFMPEG_FIND)
#undef TEXTDEMO_FFMPEG_FIND
    return true;
}

} // namespace

bool LoadFfmpeg(std::string& why)
{
    static bool loaded = false;
    // A failed load counts as done too, so later calls give the same answer and reason without
    // trying again. Every caller reads loaded and failure after the one run has written them.
    std::call_once(loading, [] { loaded = Load(); });
    if (!loaded) {
        why = failure;
    }
    return loaded;
}

std::string AvErrorText(int error)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    if (ffmpeg::av_strerror(error, text, sizeof text) < 0) {
        return "error " + std::to_string(error);
    }
    return text;
}

void QuietFfmpegLog()
{
    // The level governs only FFmpeg's default callback; the one installed next filters for itself.
    ffmpeg::av_log_set_level(AV_LOG_QUIET);
    ffmpeg::av_log_set_callback(CountFailedAllocations);
}

uint64_t FfmpegAllocationFailures()
{
    return AllocationFailures.load(std::memory_order_relaxed);
}

bool OutOfMemory(int error, uint64_t failures_before)
{
    // The count catches what the code hides: with 3 failures before and 4 now, even "Invalid
    // argument" is taken for want of memory.
    return error == AVERROR(ENOMEM) || FfmpegAllocationFailures() != failures_before;
}

} // namespace textdemo
