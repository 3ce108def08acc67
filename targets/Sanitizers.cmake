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
