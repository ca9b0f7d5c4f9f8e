// How a run ends when a backend, not the show, decides it: one reason
// recorded, and the run ended at the seam with that reason's outcome.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/backend.h"
#include "platform/machine.h"
#include "platform/platform.h"

namespace textdemo {
namespace {

// A screen that reports an end at the key poll, the wait or the read.
class EndingScreen final : public Screen {
  public:
    enum class At : uint8_t { KeyPoll, Wait, Read };

    EndingScreen(At at, EndReason reason) : at_(at), reason_(reason) {}

    // Reports no key, so nothing but the recorded reason can end the run at the poll.
    bool KeyWaiting(uint32_t) override
    {
        End(At::KeyPoll);
        return false;
    }
    void Wait(Clock&, uint64_t, const TextScreen&) override { End(At::Wait); }
    std::optional<std::string> ReadLine(Clock&, TextScreen&) override
    {
        End(At::Read);
        // An answer that reads as a number, so the prompt has no cause of its own to fail.
        return std::string("200");
    }

    // Points at a counter in the test, which gives the screen away to InstallPlatform and can't
    // ask it afterwards. Set it before the screen is used, as End writes through it without a null
    // check.
    int* returned = nullptr;

  private:
    void End(At at)
    {
        if (at == at_) {
            RequestEnd(reason_);
            // The backend returns normally: nothing ends from inside it.
            ++*returned;
        }
    }

    At at_;
    EndReason reason_;
};

TEST(EndOfRun, EachReasonEndsAtTheSeamWithItsOwnOutcome)
{
    using At = EndingScreen::At;
    struct Case {
        const char* name;
        At at;
        EndReason reason;
        int status;
        bool console_cleared;
    };
    const Case cases[] = {
        {"window closed at the prompt",    At::Read, EndReason::WindowClosed,   0,  true},
        {  "terminal gone at the poll", At::KeyPoll, EndReason::TerminalGone, 129, false},
        {  "output lost during a wait",    At::Wait,   EndReason::OutputLost,   1,  true},
        { "Ctrl-C typed at the prompt",    At::Read,  EndReason::Interrupted, 130, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto screen = std::make_unique<EndingScreen>(c.at, c.reason);
        int returned = 0;
        screen->returned = &returned;
        PlatformOptions options;
        options.headless.on = true;
        ASSERT_EQ(InstallPlatform(options, MakeVirtualClock(0), std::move(screen)), 0);
        ConsoleWrite("delay = ");
        // Stays empty unless ProgramExit is thrown, which tells a run that went on from one that
        // ended with status 0.
        std::optional<int> status;
        try {
            if (c.at == At::Read) {
                ConsoleReadInt32();
            } else if (c.at == At::Wait) {
                DelayMs(20);
            } else {
                KeyWaiting();
            }
        } catch (const ProgramExit& exit) {
            status = exit.code;
        }
        // Exactly 1 means the backend call came back before the exit was thrown, and the chosen
        // point was not reached a second time.
        EXPECT_EQ(returned, 1);
        ASSERT_TRUE(status.has_value()) << "the run went on";
        EXPECT_EQ(*status, c.status);
        // The text written above starts with 'd', so a space at 1, 1 means the console was
        // cleared. With statuses 129 and 130 the text has to be still there.
        EXPECT_EQ(VideoChar(Machine, 1, 1) == ' ', c.console_cleared);
    }
}

TEST(EndOfRun, TheFirstReasonRecordedWins)
{
    PlatformOptions options;
    options.headless.on = true;
    ASSERT_EQ(InstallPlatform(options, MakeVirtualClock(0), MakeHeadlessScreen(0)), 0);
    EXPECT_FALSE(EndRequested());
    // Both calls only record. The exit comes from KeyWaiting below, with 129 for TerminalGone. Had
    // the later reason replaced it, the status would be 1.
    RequestEnd(EndReason::TerminalGone);
    RequestEnd(EndReason::OutputLost);
    EXPECT_TRUE(EndRequested());
    try {
        KeyWaiting();
        FAIL() << "the run went on";
    } catch (const ProgramExit& exit) {
        EXPECT_EQ(exit.code, 129);
    }
}

} // namespace
} // namespace textdemo
