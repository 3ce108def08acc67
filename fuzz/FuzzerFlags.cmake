# Instruments everything built after this point for libFuzzer with AddressSanitizer and
# UndefinedBehaviorSanitizer, JUCE's modules included. Any undefined behaviour stops the run.
if (NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message (FATAL_ERROR "TOLVANE_BUILD_FUZZERS needs clang: configure with CC=clang CXX=clang++")
endif()

if (NOT TOLVANE_SANITIZER STREQUAL "")
    message (FATAL_ERROR "TOLVANE_BUILD_FUZZERS brings its own sanitizers; leave TOLVANE_SANITIZER empty")
endif()

add_compile_options (-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
add_link_options (-fsanitize=address,undefined)
