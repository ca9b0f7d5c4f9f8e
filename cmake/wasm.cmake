# The show's engine built a second time, for WebAssembly, with the small web
# platform of src/platform/wasm in place of the native backends: the page
# that --html writes runs it. Debian's Emscripten (scripts/install-deps)
# compiles it; its optimiser runs on node, which finds Debian's acorn under
# /usr/share/nodejs by itself, and a node from elsewhere through NODE_PATH.
find_program(EMXX_EXECUTABLE em++ REQUIRED)

set(wasm_folders layers draw music effects driver platform/wasm)
set(wasm_sources)
set(wasm_headers)
foreach(folder IN LISTS wasm_folders)
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/${folder}/*.cpp)
    file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/${folder}/*.h)
    list(APPEND wasm_sources ${sources})
    list(APPEND wasm_headers ${headers})
endforeach()
# The machine's text screen and console, the entry's parser and the
# speaker's synthesiser are the native platform's own units.
foreach(unit machine delay_entry audio/speaker_synth)
    list(APPEND wasm_sources ${CMAKE_CURRENT_SOURCE_DIR}/src/platform/${unit}.cpp)
endforeach()
file(GLOB platform_headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/platform/*.h
     ${CMAKE_CURRENT_SOURCE_DIR}/src/platform/audio/*.h)
list(APPEND wasm_headers ${platform_headers})

set(wasm_flags -std=c++20 -O2 -fno-math-errno -Wall -Wextra -Wpedantic -Wshadow
    # GCC's loop pragmas mean nothing to clang.
    -Wno-unknown-pragmas
    # The presentation's transpose is written with SSE2's intrinsics, which
    # Emscripten maps onto WebAssembly's 128-bit SIMD (in every browser the
    # page is tested in).
    -msimd128 -msse2)
if(TEXTDEMO_WERROR)
    list(APPEND wasm_flags -Werror)
endif()
# A module with no JavaScript of Emscripten's: its imports are the web
# platform's own (td_*), which the page and the tests provide. Only the two
# waits suspend (asyncify), and no step of an effect, called through a
# pointer, ever waits. Memory is fixed: the show needs under a megabyte.
set(wasm_link_flags -sSTANDALONE_WASM --no-entry -sASYNCIFY
    "-sASYNCIFY_IMPORTS=[\"td_wait\",\"td_read_line\"]" -sASYNCIFY_IGNORE_INDIRECT
    -sINITIAL_MEMORY=2097152 -sTOTAL_STACK=65536 -sERROR_ON_UNDEFINED_SYMBOLS=0
    -sWARN_ON_UNDEFINED_SYMBOLS=0)

set(node_path /usr/share/nodejs)
if(DEFINED ENV{NODE_PATH})
    set(node_path "$ENV{NODE_PATH}:${node_path}")
endif()

set(engine_wasm ${CMAKE_BINARY_DIR}/wasm/engine.wasm)
add_custom_command(
    OUTPUT ${engine_wasm}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/wasm
    COMMAND ${CMAKE_COMMAND} -E env NODE_PATH=${node_path}
            ${EMXX_EXECUTABLE} ${wasm_flags} -I${CMAKE_CURRENT_SOURCE_DIR}/src ${wasm_sources}
            ${wasm_link_flags} -o ${engine_wasm}
    DEPENDS ${wasm_sources} ${wasm_headers}
    COMMENT "Compiling the show's engine for WebAssembly"
    VERBATIM)
add_custom_target(textdemo_wasm ALL DEPENDS ${engine_wasm})
