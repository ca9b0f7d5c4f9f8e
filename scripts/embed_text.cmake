# Writes a C++ header holding files (text, or any bytes) as std::string_view
# constants, so the program carries files that live in the repository (or
# that the build makes) as what they are.
#   cmake -DOUTPUT=header.h -DNAMESPACE=ns -DFILES="kName=path|kOther=path" -P embed_text.cmake
# Each file becomes an array of its bytes (no escaping to get wrong, no limit
# on a literal's length) and a string_view over it.

set(body "")
string(REPLACE "|" ";" entries "${FILES}")
foreach(entry ${entries})
    string(REGEX MATCH "^([A-Za-z0-9_]+)=(.*)$" _ "${entry}")
    set(name "${CMAKE_MATCH_1}")
    set(path "${CMAKE_MATCH_2}")
    file(READ "${path}" hex HEX)
    string(LENGTH "${hex}" digits)
    math(EXPR size "${digits} / 2")
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
    # Break the array into lines of 16 bytes so compilers and diffs cope.
    # (CMake's expressions have no counted repeats.)
    string(REPEAT "'[^']+'," 16 line)
    string(REGEX REPLACE "(${line})" "\\1\n    " bytes "${bytes}")
    get_filename_component(file_name "${path}" NAME)
    string(APPEND body
        "// ${file_name}\n"
        "inline constexpr char ${name}Bytes[${size} + 1] = {\n    ${bytes}'\\0'};\n"
        "inline constexpr std::string_view ${name}{${name}Bytes, ${size}};\n\n")
endforeach()

set(header "#pragma once\n\n// Generated at build time by scripts/embed_text.cmake; edit the files named below.\n\n#include <string_view>\n\nnamespace ${NAMESPACE} {\n\n${body}} // namespace ${NAMESPACE}\n")

# Rewrite only on change, so that unchanged files rebuild nothing.
if(EXISTS "${OUTPUT}")
    file(READ "${OUTPUT}" old)
    if(old STREQUAL header)
        return()
    endif()
endif()
file(WRITE "${OUTPUT}" "${header}")
