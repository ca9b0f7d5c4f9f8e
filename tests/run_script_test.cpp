// ./run as a new user meets it: on a tree whose source does not compile it
// says that it builds and shows the compiler's error; its configure looks for
// nothing that only the tests need (those packages come with ./test alone),
// also in a tree configured before, when the release build had the tests.

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include "support/files.h"
#include "support/process.h"

namespace {

namespace fs = std::filesystem;

class RunScript : public ::testing::Test {
  protected:
    // A copy of the source whose build fails at its first compile, so that
    // ./run configures and starts the build, and stops there quickly.
    void SetUp() override
    {
        const fs::path source = TEXTDEMO_SOURCE_DIR;
        tree_ = textdemo::testing::EmptyFolder("run");
        for (const char* part : {"CMakeLists.txt", "CMakePresets.json", "LICENSE", "run", "scripts",
                                 "src", "tests", "bench", "doc", "cmake", "packaging", "tools"}) {
            fs::copy(source / part, tree_ / part, fs::copy_options::recursive);
        }
        // Every unit includes the seam.
        std::ofstream broken(tree_ / "src/platform/platform.h", std::ios::app);
        broken << "\nthis line is not C++;\n";
    }

    void TearDown() override { fs::remove_all(tree_); }

    // `command` in the tree; its exit status, and what it wrote to
    // standard output and standard error.
    int Run(const std::string& command, std::string& output) const
    {
        const textdemo::testing::ShellResult run = textdemo::testing::RunShell(
            "cd " + textdemo::testing::Quoted(tree_.string()) + " && " + command + " 2>&1");
        output = run.out;
        return run.status;
    }

    // ./run stopped by the broken source, after its configure.
    void ExpectTheCompilersError()
    {
        std::string output;
        EXPECT_EQ(Run("./run --version", output), 1) << output;
        EXPECT_NE(output.find("the first build takes about a minute"), std::string::npos) << output;
        EXPECT_NE(output.find("platform.h"), std::string::npos) << output;
        EXPECT_NE(output.find("error"), std::string::npos) << output;
        EXPECT_EQ(output.find("textdemo 0.1"), std::string::npos) << "ran a stale program";
    }

    std::string Cache() const
    {
        return textdemo::testing::ReadText(tree_ / "build/release/CMakeCache.txt");
    }

    fs::path tree_;
};

// What a configure records of each package it looked for: GoogleTest and
// Google Benchmark through find_package, libvterm through pkg-config.
const char* const kTestsPackages[] = {
    "GTest_DIR:", "benchmark_DIR:", "__pkg_config_checked_VTERM:"};

TEST_F(RunScript, ShowsTheCompilersErrorOnABrokenSource)
{
    ExpectTheCompilersError();
    const std::string cache = Cache();
    ASSERT_NE(cache, "") << "./run did not configure";
    EXPECT_NE(cache.find("TEXTDEMO_BUILD_TESTS:BOOL=OFF"), std::string::npos);
    for (const char* looked_for : kTestsPackages) {
        EXPECT_EQ(cache.find(looked_for), std::string::npos)
            << "the program's configure looked for " << looked_for;
    }
}

TEST_F(RunScript, ConfiguresAgainATreeThatHadTheTests)
{
    std::string output;
    ASSERT_EQ(
        Run("cmake --preset release -DTEXTDEMO_BUILD_TESTS=ON -DTEXTDEMO_BUILD_BENCH=ON", output),
        0)
        << output;
    ASSERT_NE(
        textdemo::testing::ReadText(tree_ / "build/release/build.ninja").find("textdemo_tests"),
        std::string::npos);

    ExpectTheCompilersError();
    EXPECT_NE(Cache().find("TEXTDEMO_BUILD_TESTS:BOOL=OFF"), std::string::npos);
    const std::string ninja = textdemo::testing::ReadText(tree_ / "build/release/build.ninja");
    for (const char* target : {"textdemo_tests", "plasma_bench"}) {
        EXPECT_EQ(ninja.find(target), std::string::npos) << target << " is still built";
    }
}

} // namespace
