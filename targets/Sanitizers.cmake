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

# tolvane_compile_modules_plain (target module...): the named JUCE modules' sources, as the
# target compiles them, get neither sanitizers nor optimisation. For code a tree's tests
# never run, or a test harness's own copy of the framework: instrumented and optimised,
# those modules take most of a sanitizer tree's compile time.
function (tolvane_compile_modules_plain target)
    foreach (module IN LISTS ARGN)
        get_target_property (module_sources ${module} INTERFACE_SOURCES)
        set_source_files_properties (${module_sources} TARGET_DIRECTORY ${target}
            PROPERTIES COMPILE_OPTIONS "-fno-sanitize=all;-O0")
    endforeach()
endfunction()

# The window, graphics and device modules, which only the editor, the deliverables and the
# window tests use.
set (tolvane_gui_modules juce_graphics juce_gui_basics juce_gui_extra juce_audio_devices juce_audio_utils)
