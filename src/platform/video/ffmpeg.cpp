#include "platform/video/ffmpeg.h"

#include <mutex>

#include <dlfcn.h>

extern "C" {
#include <libavcodec/version.h>
#include <libavformat/version.h>
#include <libavutil/error.h>
#include <libavutil/version.h>
#include <libswresample/version.h>
#include <libswscale/version.h>
}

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

struct Library {
    const char* soname;
    void* handle = nullptr;
};

// In the order they need each other, so that a missing one is named as such.
Library avutil{TEXTDEMO_SONAME(avutil, LIBAVUTIL_VERSION_MAJOR)};
Library swresample{TEXTDEMO_SONAME(swresample, LIBSWRESAMPLE_VERSION_MAJOR)};
Library swscale{TEXTDEMO_SONAME(swscale, LIBSWSCALE_VERSION_MAJOR)};
Library avcodec{TEXTDEMO_SONAME(avcodec, LIBAVCODEC_VERSION_MAJOR)};
Library avformat{TEXTDEMO_SONAME(avformat, LIBAVFORMAT_VERSION_MAJOR)};

std::once_flag loading;
std::string failure;

std::string LoaderError()
{
    const char* error = dlerror();
    return error != nullptr ? error : "unknown error";
}

// The handles stay open for the life of the process: the encoder's threads
// may outlive any one owner.
bool Load()
{
    for (Library* library : {&avutil, &swresample, &swscale, &avcodec, &avformat}) {
        library->handle = dlopen(library->soname, RTLD_NOW | RTLD_LOCAL);
        if (library->handle == nullptr) {
            failure = LoaderError();
            return false;
        }
    }
#define TEXTDEMO_FFMPEG_FIND(library, name)                                                        \
    ffmpeg::name = reinterpret_cast<decltype(&::name)>(dlsym(library.handle, #name));              \
    if (ffmpeg::name == nullptr) {                                                                 \
        failure = "FFmpeg's " + std::string(library.soname) + " has no " #name;                    \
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

} // namespace textdemo
