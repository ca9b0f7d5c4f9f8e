// The Debian package as a user gets it: made by CPack from the build tree,
// its files, its fields against what the program links and opens, lintian and
// the desktop-entry validator on it, the program run from it, and, where this
// machine allows it without changing anything else, installed with apt and
// removed again.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <png.h>

#include "platform/vga.h"
#include "support/desktop_entry.h"
#include "support/files.h"
#include "support/process.h"
#include "support/text_files.h"

namespace {

using textdemo::testing::DesktopGroups;
using textdemo::testing::DesktopValue;
using textdemo::testing::Lines;
using textdemo::testing::ReadDesktopEntry;

namespace fs = std::filesystem;

struct Result {
    int status = -1;
    std::string output; // standard output and standard error
};

Result Shell(const std::string& command)
{
    const textdemo::testing::ShellResult run =
        textdemo::testing::RunShell("(" + command + ") 2>&1");
    return {run.status, run.out};
}

std::string Quoted(const fs::path& path)
{
    return textdemo::testing::Quoted(path.string());
}

// "a (>= 1), b, c" -> {a, b, c}
std::set<std::string> PackageNames(const std::string& field)
{
    std::set<std::string> names;
    const std::regex name(R"((?:^|,)\s*([a-z0-9][a-z0-9+.-]+))");
    for (auto it = std::sregex_iterator(field.begin(), field.end(), name);
         it != std::sregex_iterator(); ++it) {
        names.insert((*it)[1]);
    }
    return names;
}

const std::vector<std::string> kFiles = {
    "./usr/bin/textdemo",
    "./usr/share/applications/textdemo.desktop",
    "./usr/share/bash-completion/completions/textdemo",
    "./usr/share/doc/textdemo/changelog.gz",
    "./usr/share/doc/textdemo/copyright",
    "./usr/share/fish/vendor_completions.d/textdemo.fish",
    "./usr/share/icons/hicolor/128x128/apps/textdemo.png",
    "./usr/share/icons/hicolor/48x48/apps/textdemo.png",
    "./usr/share/icons/hicolor/64x64/apps/textdemo.png",
    "./usr/share/man/man1/textdemo.1.gz",
    "./usr/share/zsh/vendor-completions/_textdemo",
};

class Package : public ::testing::Test {
  protected:
    // One package for all the tests: made once, in a directory of its own.
    static void SetUpTestSuite()
    {
        dir_ = textdemo::testing::EmptyFolder("package");
        build_ = Shell("cpack --config '" TEXTDEMO_BUILD_DIR "/CPackConfig.cmake' -G DEB -B " +
                       Quoted(dir_));
        for (const fs::directory_entry& entry : fs::directory_iterator(dir_)) {
            if (entry.path().extension() == ".deb") {
                deb_ = entry.path();
            }
        }
        if (!deb_.empty()) {
            root_ = dir_ / "root";
            extract_ = Shell("dpkg-deb -x " + Quoted(deb_) + " " + Quoted(root_));
        }
    }

    static void TearDownTestSuite() { fs::remove_all(dir_); }

    void SetUp() override
    {
        ASSERT_EQ(build_.status, 0) << build_.output;
        ASSERT_FALSE(deb_.empty()) << "cpack made no .deb:\n" << build_.output;
        ASSERT_EQ(extract_.status, 0) << extract_.output;
    }

    static std::string Field(const std::string& name)
    {
        Result field = Shell("dpkg-deb -f " + Quoted(deb_) + " " + name);
        EXPECT_EQ(field.status, 0) << field.output;
        return field.output.substr(0, field.output.find_last_not_of('\n') + 1);
    }

    static inline fs::path dir_;
    static inline fs::path deb_;
    static inline fs::path root_;
    static inline Result build_;
    static inline Result extract_;
};

TEST_F(Package, IsNamedAsAptExpectsAndHoldsExactlyItsFiles)
{
    EXPECT_TRUE(std::regex_match(deb_.filename().string(),
                                 std::regex(R"(textdemo_\d+\.\d+\.\d+_amd64\.deb)")))
        << deb_.filename();
    EXPECT_EQ(Field("Package"), "textdemo");
    EXPECT_EQ(Field("Architecture"), "amd64");

    // Files only (directories end in /), with their owners and modes.
    Result contents = Shell("dpkg-deb --contents " + Quoted(deb_));
    ASSERT_EQ(contents.status, 0) << contents.output;
    std::vector<std::string> files;
    for (const std::string& line : Lines(contents.output)) {
        std::istringstream fields(line);
        std::string mode, owner, size, date, time, path;
        fields >> mode >> owner >> size >> date >> time >> path;
        SCOPED_TRACE(line);
        EXPECT_EQ(owner, "root/root");
        if (path.back() == '/') {
            EXPECT_EQ(mode, "drwxr-xr-x");
            continue;
        }
        EXPECT_EQ(mode, path == "./usr/bin/textdemo" ? "-rwxr-xr-x" : "-rw-r--r--");
        files.push_back(path);
    }
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, kFiles);

    // No maintainer scripts and no conffiles: dpkg alone puts the files in
    // place and takes them all away again.
    const fs::path control = dir_ / "control";
    Result unpacked = Shell("dpkg-deb -e " + Quoted(deb_) + " " + Quoted(control));
    ASSERT_EQ(unpacked.status, 0) << unpacked.output;
    std::set<std::string> members;
    for (const fs::directory_entry& entry : fs::directory_iterator(control)) {
        members.insert(entry.path().filename());
    }
    EXPECT_EQ(members, (std::set<std::string>{"control", "md5sums"}));

    // Debian's compression: no name or time stamp in the header (gzip -n).
    for (const char* gz :
         {"usr/share/man/man1/textdemo.1.gz", "usr/share/doc/textdemo/changelog.gz"}) {
        SCOPED_TRACE(gz);
        std::ifstream in(root_ / gz, std::ios::binary);
        unsigned char header[10] = {};
        in.read(reinterpret_cast<char*>(header), sizeof header);
        EXPECT_EQ(header[0], 0x1F);
        EXPECT_EQ(header[1], 0x8B);
        EXPECT_EQ(header[3] & 0x08, 0) << "a file name in the header";
        EXPECT_EQ(header[4] | header[5] | header[6] | header[7], 0) << "a time stamp";
    }
}

// Depends: what the program links, found by dpkg-shlibdeps, and the font.
// Recommends: the package of each library the program opens itself, as this
// machine's dpkg knows it, and nothing it links (those are Depends).
TEST_F(Package, DependsOnWhatItLinksAndRecommendsWhatItOpens)
{
    const std::set<std::string> depends = PackageNames(Field("Depends"));
    for (const char* needed : {"console-data", "libc6", "libstdc++6", "libpng16-16", "zlib1g"}) {
        EXPECT_EQ(depends.count(needed), 1u) << needed << " in " << Field("Depends");
    }
    const std::set<std::string> recommends = PackageNames(Field("Recommends"));

    const fs::path program = root_ / "usr/bin/textdemo";
    Result linked = Shell("readelf -d " + Quoted(program));
    ASSERT_EQ(linked.status, 0) << linked.output;
    std::set<std::string> needed;
    const std::regex needed_line(R"(\(NEEDED\).*\[(.*)\])");
    for (const std::string& line : Lines(linked.output)) {
        std::smatch match;
        if (std::regex_search(line, match, needed_line)) {
            needed.insert(match[1]);
        }
    }
    ASSERT_EQ(needed.count("libpng16.so.16"), 1u) << linked.output;

    // The sonames the program names to the dynamic loader itself.
    Result named = Shell("strings -a " + Quoted(program) +
                         " | grep -oE 'lib[A-Za-z0-9_+-]+(-[0-9.]+)?\\.so\\.[0-9]+' | sort -u");
    std::set<std::string> opened;
    for (const std::string& soname : Lines(named.output)) {
        if (needed.count(soname) == 0) {
            opened.insert(soname);
        }
    }
    for (const char* soname : {"libSDL2-2.0.so.0", "libavformat.so.59", "libavcodec.so.59",
                               "libswscale.so.6", "libswresample.so.4", "libavutil.so.57"}) {
        EXPECT_EQ(opened.count(soname), 1u) << soname << " is not opened by name";
    }
    std::set<std::string> owners;
    for (const std::string& soname : opened) {
        SCOPED_TRACE(soname);
        Result owner = Shell("dpkg -S '/usr/lib/x86_64-linux-gnu/" + soname + "'");
        ASSERT_EQ(owner.status, 0) << owner.output;
        const std::string package = owner.output.substr(0, owner.output.find(':'));
        owners.insert(package);
        EXPECT_EQ(depends.count(package), 0u) << package << " is needed only when opened";
    }
    EXPECT_EQ(recommends, owners) << Field("Recommends");
}

TEST_F(Package, PassesLintianAndTheDesktopEntryValidates)
{
    // Errors and warnings fail; what lintian only mentions (I:) and its
    // note about running as root do not.
    Result lintian = Shell("lintian --no-cfg " + Quoted(deb_));
    std::vector<std::string> complaints;
    for (const std::string& line : Lines(lintian.output)) {
        if (line.rfind("E: ", 0) == 0 || line.rfind("W: ", 0) == 0) {
            complaints.push_back(line);
        }
    }
    EXPECT_TRUE(complaints.empty()) << lintian.output;
    EXPECT_NE(lintian.status, 127) << "lintian is not installed (scripts/install-deps --test)";

    const fs::path entry = root_ / "usr/share/applications/textdemo.desktop";
    Result validate = Shell("desktop-file-validate " + Quoted(entry));
    EXPECT_EQ(validate.status, 0) << validate.output;
    EXPECT_EQ(validate.output, "");
    // From a menu nobody can know what to type at the show's prompt, so the
    // entry itself plays at the intended pace; the prompt is an action.
    const DesktopGroups groups = ReadDesktopEntry(entry);
    EXPECT_EQ(DesktopValue(groups, "Desktop Entry", "Terminal"), "false");
    EXPECT_EQ(DesktopValue(groups, "Desktop Entry", "Icon"), "textdemo");
    EXPECT_EQ(DesktopValue(groups, "Desktop Entry", "Actions"), "ask-delay;crt;");
    // The entry's own command and its actions', each with the name a menu
    // shows it by, and no other group.
    std::map<std::string, std::string> execs;
    std::map<std::string, std::string> names;
    for (const auto& [group, keys] : groups) {
        execs[group] = DesktopValue(groups, group, "Exec");
        names[group] = DesktopValue(groups, group, "Name");
    }
    EXPECT_EQ(execs, (std::map<std::string, std::string>{
                         {           "Desktop Entry",       "textdemo --window --delay 200"},
                         {"Desktop Action ask-delay",                   "textdemo --window"},
                         {      "Desktop Action crt", "textdemo --window --crt --delay 200"},
    }));
    EXPECT_EQ(names, (std::map<std::string, std::string>{
                         {           "Desktop Entry",                                 "textdemo"},
                         {"Desktop Action ask-delay", "Ask for the delay value, as the show did"},
                         {      "Desktop Action crt",                        "With the CRT look"},
    }));

    // The page as man shows it, from the package's own file.
    Result page = Shell("MANWIDTH=80 man --warnings -l " +
                        Quoted(root_ / "usr/share/man/man1/textdemo.1.gz"));
    EXPECT_EQ(page.status, 0) << page.output;
    EXPECT_NE(page.output.find("--window"), std::string::npos) << page.output;
    EXPECT_EQ(page.output.find("warning"), std::string::npos) << page.output;
}

// A run from the package's own files: the whole show on the virtual clock.
TEST_F(Package, ItsProgramPlaysTheShow)
{
    const fs::path frames = dir_ / "frames";
    Result show = Shell(Quoted(root_ / "usr/bin/textdemo") + " --headless --delay 200 --frames " +
                        Quoted(frames) + " </dev/null >/dev/null");
    EXPECT_EQ(show.status, 0) << show.output;
    EXPECT_EQ(fs::file_size(frames), 10568u * 4000u);
    fs::remove(frames);
}

// Each icon is its size, every pixel one of the 16 VGA colours, and it shows
// more than a colour or two: the show's glyphs, not a blank square.
TEST_F(Package, IconsAreTheShowsGlyphsInTheVgaPalette)
{
    std::set<uint32_t> palette;
    for (const auto& colour : textdemo::kVgaPalette) {
        palette.insert(uint32_t{colour.r} << 16 | uint32_t{colour.g} << 8 | colour.b);
    }
    for (int size : {48, 64, 128}) {
        SCOPED_TRACE(size);
        const std::string side = std::to_string(size);
        const fs::path icon =
            root_ / ("usr/share/icons/hicolor/" + side + "x" + side + "/apps/textdemo.png");
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        ASSERT_NE(png_image_begin_read_from_file(&image, icon.c_str()), 0) << image.message;
        EXPECT_EQ(image.width, static_cast<png_uint_32>(size));
        EXPECT_EQ(image.height, static_cast<png_uint_32>(size));
        image.format = PNG_FORMAT_RGB;
        std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
        ASSERT_NE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr), 0)
            << image.message;
        std::set<uint32_t> colours;
        for (std::size_t i = 0; i + 2 < pixels.size(); i += 3) {
            colours.insert(uint32_t{pixels[i]} << 16 | uint32_t{pixels[i + 1]} << 8 |
                           pixels[i + 2]);
        }
        for (uint32_t colour : colours) {
            EXPECT_EQ(palette.count(colour), 1u) << std::hex << colour;
        }
        EXPECT_GE(colours.size(), 6u);
    }
}

// Installing for real changes the machine, so only where nothing but this
// package would change: as root, with textdemo not installed, and apt
// planning to install it alone (its dependencies all present). Whatever
// happens, the package is removed again, and afterwards none of its files
// or directories that were not there before is left.
TEST_F(Package, InstallsWithAptAndRemovesWithoutATrace)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "installing needs root";
    }
    if (Shell("dpkg-query -W -f='${Status}' textdemo").output.find("installed") !=
        std::string::npos) {
        GTEST_SKIP() << "textdemo is already installed here: left alone";
    }
    const std::string apt = "DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=120 ";
    Result plan = Shell(apt + "install -s " + Quoted(deb_));
    ASSERT_EQ(plan.status, 0) << plan.output;
    std::vector<std::string> changes;
    for (const std::string& line : Lines(plan.output)) {
        if (std::regex_search(line, std::regex("^(Inst|Remv|Purg|Conf) "))) {
            changes.push_back(line.substr(0, line.find(' ', 5)));
        }
    }
    const std::vector<std::string> alone = {"Inst textdemo", "Conf textdemo"};
    if (changes != alone) {
        GTEST_SKIP() << "apt would change more than textdemo here:\n" << plan.output;
    }

    // Every path of the package, and whether it was there before.
    Result contents = Shell("dpkg-deb --contents " + Quoted(deb_) + " | awk '{print $6}'");
    std::vector<std::pair<fs::path, bool>> paths;
    for (const std::string& line : Lines(contents.output)) {
        const fs::path path = fs::path("/") / fs::path(line).lexically_normal();
        paths.emplace_back(path, fs::exists(path));
    }
    ASSERT_GT(paths.size(), kFiles.size());

    struct Remover {
        std::string apt;
        ~Remover() { Shell(apt + "remove -y textdemo"); }
    };
    Result install = Shell(apt + "install -y " + Quoted(deb_));
    Remover remover{apt};
    ASSERT_EQ(install.status, 0) << install.output;

    const fs::path frames = dir_ / "installed-frames";
    Result show = Shell("cd / && textdemo --headless --delay 200 --frames " + Quoted(frames) +
                        " </dev/null >/dev/null");
    EXPECT_EQ(show.status, 0) << show.output;
    EXPECT_EQ(Shell("command -v textdemo").output, "/usr/bin/textdemo\n");
    EXPECT_EQ(fs::file_size(frames), 10568u * 4000u);
    Result where = Shell("man -a -w textdemo");
    EXPECT_NE(where.output.find("/usr/share/man/man1/textdemo.1.gz"), std::string::npos)
        << where.output;
    Result page = Shell("MANWIDTH=80 man -P cat textdemo");
    EXPECT_EQ(page.status, 0) << page.output;
    EXPECT_NE(page.output.find("textdemo"), std::string::npos);
    Result validate = Shell("desktop-file-validate /usr/share/applications/textdemo.desktop");
    EXPECT_EQ(validate.status, 0) << validate.output;

    Result remove = Shell(apt + "remove -y textdemo");
    EXPECT_EQ(remove.status, 0) << remove.output;
    // Nothing kept, not even its record as removed with files left.
    Result status = Shell("dpkg-query -W -f='${Status}' textdemo");
    EXPECT_TRUE(status.status != 0 || status.output.find("not-installed") != std::string::npos)
        << status.output;
    EXPECT_EQ(Shell("ls /var/lib/dpkg/info/textdemo.* 2>/dev/null").output, "");
    for (const auto& [path, existed] : paths) {
        EXPECT_EQ(fs::exists(path), existed) << path;
    }
}

} // namespace
