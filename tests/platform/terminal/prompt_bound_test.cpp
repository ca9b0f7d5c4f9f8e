// A line far past the bound of an entry, typed (pasted) at the prompt of the
// show in a terminal: the entry is invalid at once, before any line end.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <string>

#include "platform/delay_entry.h"
#include "support/pty_program.h"

namespace textdemo {
namespace {

using namespace std::chrono_literals;

TEST(PromptOnAPty, ALinePastTheBoundIsError106AtOnce)
{
    testing::PtyProgram program({TEXTDEMO_BINARY, "--audio", "none"});
    ASSERT_TRUE(program.Started());
    ASSERT_TRUE(program.WaitForOutput(") = ", 10s)) << program.Output();
    // Twice the bound, with no line end: only the bound decides.
    const std::string paste(2 * kLongestEntry, '7');
    for (std::size_t at = 0; at < paste.size(); at += 512) {
        program.Type(paste.substr(at, 512));
    }
    std::optional<int> status = program.WaitExit(10s);
    ASSERT_TRUE(status) << "the prompt waited on";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 106) << *status;
    EXPECT_NE(program.Output().find("Runtime error 106"), std::string::npos);
    EXPECT_TRUE(testing::SameModes(program.Modes(), program.ModesBefore()));
}

} // namespace
} // namespace textdemo
