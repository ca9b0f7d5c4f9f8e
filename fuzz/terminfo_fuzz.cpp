// The compiled terminal descriptions read from $TERMINFO, ~/.terminfo and
// $TERMINFO_DIRS: any bytes, in either number format, with or without the
// extended part, must parse without reading past the file or overflowing.
// libFuzzer hands over a buffer of exactly the input's size, so a read past
// its end is an AddressSanitizer report.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/terminal/colours.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    textdemo::ParseTerminfoColours({reinterpret_cast<const char*>(data), size});
    return 0;
}
