# Applies TOLVANE_SANITIZER to everything built after this point, JUCE's modules included,
# so that instrumented and uninstrumented code never meet in one binary.
if (TOLVANE_SANITIZER STREQUAL "address")
    add_compile_options (-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options (-fsanitize=address,undefined)
elseif (TOLVANE_SANITIZER STREQUAL "thread")
    add_compile_options (-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options (-fsanitize=thread)
elseif (NOT TOLVANE_SANITIZER STREQUAL "")
    message (FATAL_ERROR "Unknown TOLVANE_SANITIZER '${TOLVANE_SANITIZER}'")
endif()

# A sanitizer tree is an optimised build, in which JUCE's assertions are normally compiled
# out; there they are still checked and logged ("JUCE Assertion failure in ..."), so that a
# test that scans its output can fail on them.
if (NOT TOLVANE_SANITIZER STREQUAL "")
    add_compile_definitions (JUCE_LOG_ASSERTIONS=1)
endif()
