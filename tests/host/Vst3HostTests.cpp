/*
 * Loads the built VST3 bundle through the framework's VST3 host format and checks what it declares
 * to a host: name, vendor, version, category, instrument flag, MIDI input, no inputs and one
 * stereo output bus. The second test then runs one block through a prepared instance and expects
 * silence from an empty instrument.
 */
#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
    juce::File bundle() { return juce::File (TOLVANE_VST3_BUNDLE); }

    std::unique_ptr<juce::PluginDescription> describeBundle (juce::VST3PluginFormat& format)
    {
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, bundle().getFullPathName());

        // Zero or several types both give null, so the tests stop at their ASSERT_NE instead of
        // picking one.
        if (found.size() != 1)
            return nullptr;

        // Copied out because the OwnedArray deletes its descriptions when this function returns.
        return std::make_unique<juce::PluginDescription> (*found.getFirst());
    }
} // namespace

TEST (Vst3Bundle, DescribesTheInstrument)
{
    ASSERT_TRUE (bundle().isDirectory()) << "No VST3 bundle at " << bundle().getFullPathName();

    juce::VST3PluginFormat format;
    const auto description = describeBundle (format);
    ASSERT_NE (description, nullptr);

    EXPECT_EQ (description->name, "Tolvane");
    EXPECT_EQ (description->manufacturerName, "Ombrel-Works");
    EXPECT_EQ (description->version, "1.0.0");
    EXPECT_EQ (description->category, "Instrument|Synth");
    EXPECT_TRUE (description->isInstrument);
}

TEST (Vst3Bundle, InstanceTakesMidiAndPlaysSilenceWhenEmpty)
{
    juce::VST3PluginFormat format;
    const auto description = describeBundle (format);
    ASSERT_NE (description, nullptr);

    juce::String error;
    auto instance = format.createInstanceFromDescription (*description, 48000.0, 512, error);
    ASSERT_NE (instance, nullptr) << error;

    EXPECT_EQ (instance->getName(), "Tolvane");
    EXPECT_TRUE (instance->acceptsMidi());
    EXPECT_FALSE (instance->producesMidi());
    EXPECT_EQ (instance->getTotalNumInputChannels(), 0);
    EXPECT_EQ (instance->getTotalNumOutputChannels(), 2);
    ASSERT_EQ (instance->getBusCount (false), 1);
    EXPECT_EQ (instance->getBus (false, 0)->getName(), "Output");

    instance->prepareToPlay (48000.0, 512);

    juce::AudioBuffer<float> block (2, 512);
    // Prefilled with 0.5 so that a magnitude of zero afterwards proves the instance overwrote
    // every sample.
    for (int c = 0; c < block.getNumChannels(); ++c)
        juce::FloatVectorOperations::fill (block.getWritePointer (c), 0.5f, block.getNumSamples());

    juce::MidiBuffer midi;
    // Even a full-velocity note at sample 0 must stay silent when nothing is loaded.
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 1.0f), 0);
    instance->processBlock (block, midi);

    EXPECT_EQ (block.getMagnitude (0, block.getNumSamples()), 0.0f);

    instance->releaseResources();
}
