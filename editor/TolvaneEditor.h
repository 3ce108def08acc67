#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "TolvaneProcessor.h"

//==============================================================================
/** Tolvane's window: a fixed 1100 x 720 editor on a TolvaneProcessor. */
class TolvaneEditor final : public juce::AudioProcessorEditor
{
public:
    static constexpr int editorWidth = 1100;
    static constexpr int editorHeight = 720;

    explicit TolvaneEditor (TolvaneProcessor&);
    ~TolvaneEditor() override;

    void paint (juce::Graphics& g) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TolvaneEditor)
};
