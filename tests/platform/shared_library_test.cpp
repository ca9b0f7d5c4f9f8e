#include "platform/shared_library.h"

#include <gtest/gtest.h>

#include <string>

namespace textdemo {
namespace {

// The C library's maths, which every system has under this name.
inline constexpr const char* kMaths = "libm.so.6";

TEST(SharedLibrary, OpensTheFirstNameFoundAndFindsItsFunctions)
{
    SharedLibrary library;
    ASSERT_TRUE(library.Open({"libtextdemo-absent.so.0", kMaths})) << library.Error();
    EXPECT_STREQ(library.Soname(), kMaths);
    EXPECT_EQ(library.Error(), "");

    double (*cosine)(double) = nullptr;
    ASSERT_TRUE(library.Find("cos", cosine)) << library.Error();
    EXPECT_EQ(cosine(0.0), 1.0);

    void (*absent)() = reinterpret_cast<void (*)()>(1);
    EXPECT_FALSE(library.Find("textdemo_absent_function", absent));
    EXPECT_EQ(absent, nullptr);
    EXPECT_EQ(library.Error(), std::string(kMaths) + " has no textdemo_absent_function");
}

TEST(SharedLibrary, ALibraryNotFoundIsToldInTheLoadersWords)
{
    SharedLibrary library;
    EXPECT_FALSE(library.Open({"libtextdemo-absent.so.0", "libtextdemo-missing.so.1"}));
    EXPECT_EQ(library.Soname(), nullptr);
    // The loader names the file and says what stopped it; the last tried is
    // the one told.
    EXPECT_NE(library.Error().find("libtextdemo-missing.so.1: cannot open shared object file"),
              std::string::npos)
        << library.Error();

    void (*function)() = nullptr;
    EXPECT_FALSE(library.Find("cos", function));
}

} // namespace
} // namespace textdemo
