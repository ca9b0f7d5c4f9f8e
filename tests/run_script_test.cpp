// ./run as a new user meets it: on a tree whose source does not compile it
// says that it builds and shows the compiler's error.

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

TEST(RunScript, ShowsTheCompilersErrorOnABrokenSource)
{
    const fs::path source = TEXTDEMO_SOURCE_DIR;
    const fs::path tree = fs::temp_directory_path() / ("textdemo-run-" + std::to_string(getpid()));
    fs::remove_all(tree);
    fs::create_directories(tree);
    for (const char* part : {"CMakeLists.txt", "CMakePresets.json", "LICENSE", "run", "scripts",
                             "src", "tests", "bench", "doc", "cmake", "packaging", "tools"}) {
        fs::copy(source / part, tree / part, fs::copy_options::recursive);
    }
    // Every unit includes the seam, so the build fails at its first compile.
    {
        std::ofstream broken(tree / "src/platform/platform.h", std::ios::app);
        broken << "\nthis line is not C++;\n";
    }
    const fs::path log = tree / "run.log";
    const std::string command =
        "cd '" + tree.string() + "' && ./run --version > '" + log.string() + "' 2>&1 < /dev/null";
    const int raw = std::system(command.c_str());
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    const std::string output = text.str();
    fs::remove_all(tree);

    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 1) << raw;
    EXPECT_NE(output.find("the first build takes about a minute"), std::string::npos) << output;
    EXPECT_NE(output.find("platform.h"), std::string::npos) << output;
    EXPECT_NE(output.find("error"), std::string::npos) << output;
    EXPECT_EQ(output.find("textdemo 0.1"), std::string::npos) << "ran a stale program";
}

} // namespace
