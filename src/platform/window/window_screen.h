#pragma once

// The screen in a window of its own, pixel for pixel as the VGA drew it:
// the raster of video memory, scaled sharp and letterboxed, the keyboard
// read from the window's key events.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <SDL.h>

#include "platform/backend.h"
#include "platform/options.h"
#include "platform/raster/font.h"
#include "platform/raster/framed_picture.h"
#include "platform/raster/layout.h"
#include "platform/raster/raster.h"

namespace textdemo {

class WindowScreen final : public Screen {
  public:
    // prompt_in_window: the calibration prompt is typed into the window;
    // otherwise it is read from standard input (piped or redirected in).
    WindowScreen(const PlatformOptions& options, const Font& font, bool prompt_in_window);
    ~WindowScreen() override;
    WindowScreen(const WindowScreen&) = delete;
    WindowScreen& operator=(const WindowScreen&) = delete;

    // Opens the display and the window. False, with `error` saying why, if
    // there is no display to open.
    bool Start(std::string& error);
    // Why Start failed if a thread could not start, else empty.
    const std::string& ThreadFailure() const { return thread_failure_; }

    void Open(const TextScreen& screen) override;
    void Show(const TextScreen& screen, uint64_t show_us) override;
    bool KeyWaiting(uint32_t poll) override;
    void Wait(Clock& clock, uint64_t deadline_us, const TextScreen& screen) override;
    std::optional<std::string> ReadLine(Clock& clock, TextScreen& console) override;
    bool Close(const TextScreen& last) override;

    // For tests: the window, where the picture is in it, and whether it was
    // asked to close.
    SDL_Window* Window() const { return window_; }
    Rect PictureRect() const { return picture_rect_; }
    // Whether the picture is drawn as the tube drew it (--crt, F10).
    bool CrtShown() const { return crt_on_; }
    bool CloseRequested() const { return quit_; }

  private:
    class SignalRelay;
    static constexpr uint64_t kNoLimit = UINT64_MAX;

    void Shut();
    void Pump();
    void SeeToTheDisplay();
    void Handle(const SDL_Event& event);
    void HandleKey(const SDL_KeyboardEvent& key);
    void ToggleFullScreen();
    void ToggleCrt();
    void Redraw(const TextScreen& screen, bool blink_visible);
    void Draw(bool everything);
    void WaitForEvents(Clock& clock, uint64_t limit_us);

    PictureAspect aspect_;
    bool fullscreen_;
    bool prompt_in_window_;
    Raster raster_;
    SDL_Window* window_ = nullptr;
    bool closed_ = false;

    SDL_Surface* surface_ = nullptr;
    Size surface_size_;
    // The window's own size, read at every full draw.
    Size window_size_;
    Rect picture_rect_;
    CrtShape crt_shape_;
    bool crt_on_;
    // The picture in the window, sharp or the tube's, made again for each
    // size of the window and each press of F10.
    std::unique_ptr<FramedPicture> picture_;
    // Drawn straight into the window's pixels; otherwise into the picture's
    // own frame, and converted.
    bool direct_ = false;
    bool needs_full_draw_ = true;
    bool blink_visible_ = true;

    bool key_waiting_ = false;
    bool quit_ = false;
    // While the calibration prompt's line is typed: the bytes its keys stand
    // for, not yet taken by the line editor.
    bool editing_ = false;
    std::string typed_;
    std::unique_ptr<SignalRelay> relay_;
    std::string thread_failure_;
};

// A window screen on the display, or null after a one-line message if there
// is none (`failure_status` 2) or a thread of its own could not start (1).
std::unique_ptr<Screen> MakeWindowScreen(const PlatformOptions& options, const Font& font,
                                         int& failure_status);

} // namespace textdemo
