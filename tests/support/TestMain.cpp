#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

// Every suite runs on a thread that owns JUCE's message manager, as the editor and
// the processor's callbacks expect; nothing here needs a display.
int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
