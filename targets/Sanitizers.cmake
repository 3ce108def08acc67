# Applies TOLVANE_SANITIZER to everything built after this point, JUCE's modules included,
# so that instrumented and uninstrumented code never meet in one binary.
#
# UndefinedBehaviorSanitizer joins AddressSanitizer unless TOLVANE_SANITIZE_UNDEFINED is
# OFF: it doubles the time to compile the framework's modules, which a tree that only
# hunts memory errors and leaks can spare.
option (TOLVANE_SANITIZE_UNDEFINED "With TOLVANE_SANITIZER=address, add UndefinedBehaviorSanitizer" ON)

if (TOLVANE_SANITIZER STREQUAL "address")
    if (TOLVANE_SANITIZE_UNDEFINED)
        add_compile_options (-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
        add_link_options (-fsanitize=address,undefined)
    else()
        add_compile_options (-fsanitize=address -fno-omit-frame-pointer)
        add_link_options (-fsanitize=address)
    endif()
elseif (TOLVANE_SANITIZER STREQUAL "thread")
    add_compile_options (-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options (-fsanitize=thread)
elseif (NOT TOLVANE_SANITIZER STREQUAL "")
    message (FATAL_ERROR "Unknown TOLVANE_SANITIZER '${TOLVANE_SANITIZER}'")
endif()
