/*
 * Checks the processor's fixed answers to the host and its starting state. At the start there are
 * six empty, stopped tracks with unity volume and default crossfades. The checks also cover that
 * no state is saved or restored, that only mono or stereo output is accepted, the
 * division-to-slice-count table, the editor's fixed size and the plugin factory. Each test builds
 * its own processor, so none depends on another.
 */
#include <gtest/gtest.h>

#include "TolvaneProcessor.h"

namespace
{
    using Layout = juce::AudioProcessor::BusesLayout;

    // A layout with a single output bus and no inputs.
    Layout outputLayout (const juce::AudioChannelSet& output)
    {
        Layout layout;
        layout.outputBuses.add (output);
        return layout;
    }
} // namespace

TEST (Processor, StartsWithSixEmptyStoppedTracks)
{
    TolvaneProcessor processor;

    // No callbacks are set until someone assigns them.
    EXPECT_FALSE (processor.onTrackLoaded);
    EXPECT_FALSE (processor.onPatternChanged);
    EXPECT_EQ (processor.masterVolume.load(), 1.0f);
    EXPECT_EQ (processor.masterLevels[0].load(), 0.0f);
    EXPECT_EQ (processor.masterLevels[1].load(), 0.0f);

    for (size_t t = 0; t < (size_t) numTracks; ++t)
    {
        SCOPED_TRACE (t);
        EXPECT_EQ (processor.sourceBuffers[t].getNumChannels(), 0);
        EXPECT_EQ (processor.sourceBuffers[t].getNumSamples(), 0);
        EXPECT_EQ (processor.loopBuffers[t].getNumSamples(), 0);
        EXPECT_TRUE (processor.trackNames[t].isEmpty());
        EXPECT_EQ (processor.trackFiles[t], juce::File());
        EXPECT_EQ (processor.trackSampleRates[t], 0.0);
        EXPECT_EQ (processor.trackBpm[t], 0.0);
        EXPECT_EQ (processor.loopLengths[t], 0);
        EXPECT_FALSE (processor.trackPlaying[t].load());
        EXPECT_EQ (processor.playPositions[t].load(), 0);
        EXPECT_EQ (processor.sourceLengths[t], 0);
        EXPECT_EQ (processor.divisionCodes[t], 0);

        for (auto muted : processor.sliceMuted[t])
            EXPECT_FALSE (muted);

        const auto& crossfade = processor.crossfadeSettings[t];
        EXPECT_FALSE (crossfade.enabled);
        // Crossfades start disabled, at 10% in and out, with curve 0.
        EXPECT_EQ (crossfade.fadeInPercent, 10.0f);
        EXPECT_EQ (crossfade.fadeOutPercent, 10.0f);
        EXPECT_EQ (crossfade.fadeInCurve, 0);
        EXPECT_EQ (crossfade.fadeOutCurve, 0);

        EXPECT_EQ (processor.trackLevels[t][0].load(), 0.0f);
        EXPECT_EQ (processor.trackLevels[t][1].load(), 0.0f);
        EXPECT_EQ (processor.trackVolumes[t].load(), 1.0f);
    }
}

TEST (Processor, AnswersTheHost)
{
    TolvaneProcessor processor;

    EXPECT_EQ (processor.getName(), "Tolvane");
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_TRUE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_TRUE (processor.hasEditor());

    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    // There is only one program, so selecting another is ignored.
    processor.setCurrentProgram (3);
    EXPECT_EQ (processor.getCurrentProgram(), 0);

    for (int index : { -1, 0, 1, 7 })
        EXPECT_TRUE (processor.getProgramName (index).isEmpty()) << index;

    ASSERT_EQ (processor.getBusCount (true), 0);
    ASSERT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getBus (false, 0)->getDefaultLayout(), juce::AudioChannelSet::stereo());
    EXPECT_TRUE (processor.getBus (false, 0)->isEnabledByDefault());

    const auto& formats = processor.formatManager;
    // The order matters: the first four formats must be WAV, AIFF, FLAC and Ogg-Vorbis.
    ASSERT_GE (formats.getNumKnownFormats(), 4);
    EXPECT_EQ (formats.getKnownFormat (0)->getFormatName(), "WAV file");
    EXPECT_EQ (formats.getKnownFormat (1)->getFormatName(), "AIFF file");
    EXPECT_EQ (formats.getKnownFormat (2)->getFormatName(), "FLAC file");
    EXPECT_EQ (formats.getKnownFormat (3)->getFormatName(), "Ogg-Vorbis file");
}

TEST (Processor, KeepsNoState)
{
    TolvaneProcessor processor;
    processor.setDivision (2, 4);
    processor.toggleSlice (2, 3);

    // Saving leaves the block exactly as it was, neither cleared nor appended to.
    juce::MemoryBlock block ("keep", 4);
    processor.getStateInformation (block);
    EXPECT_EQ (block, juce::MemoryBlock ("keep", 4));

    const char garbage[] = "anything at all";
    // Arbitrary bytes are ignored, so the division and the muted slice stay as set.
    processor.setStateInformation (garbage, (int) sizeof (garbage));
    EXPECT_EQ (processor.divisionCodes[2], 4);
    EXPECT_TRUE (processor.sliceMuted[2][3]);
}

TEST (Processor, AcceptsMonoAndStereoOutputsOnly)
{
    TolvaneProcessor processor;

    struct Case
    {
        const char* name;
        Layout layout;
        bool supported;
    };

    Layout withInput = outputLayout (juce::AudioChannelSet::stereo());
    // Any input bus is disregarded; only the output's channel set decides.
    withInput.inputBuses.add (juce::AudioChannelSet::create5point1());

    const Case cases[] = {
        { "mono", outputLayout (juce::AudioChannelSet::mono()), true },
        { "stereo", outputLayout (juce::AudioChannelSet::stereo()), true },
        { "stereo with an input bus", withInput, true },
        { "two discrete channels", outputLayout (juce::AudioChannelSet::discreteChannels (2)), false },
        { "quadraphonic", outputLayout (juce::AudioChannelSet::quadraphonic()), false },
        { "disabled output", outputLayout (juce::AudioChannelSet::disabled()), false },
        { "no output bus", Layout(), false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (processor.isBusesLayoutSupported (c.layout), c.supported) << c.name;
}

TEST (Processor, SliceCountForDivision)
{
    // Codes 0 to 7 give 2^code slices. Every other code, including 8, negatives and the minimum
    // int, falls back to 1.
    const std::pair<int, int> cases[] = {
        { 0, 1 }, { 1, 2 }, { 2, 4 }, { 3, 8 }, { 4, 16 }, { 5, 32 }, { 6, 64 }, { 7, 128 }, { 8, 1 }, { -1, 1 }, { 31, 1 }, { std::numeric_limits<int>::min(), 1 }
    };

    for (auto [code, slices] : cases)
        EXPECT_EQ (TolvaneProcessor::sliceCountForDivision (code), slices) << code;
}

TEST (Processor, CreatesAFixedSizeEditor)
{
    TolvaneProcessor processor;
    // createEditor hands ownership to the caller, so the unique_ptr deletes it.
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());

    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getWidth(), 1100);
    EXPECT_EQ (editor->getHeight(), 720);
    EXPECT_EQ (&editor->processor, &processor);
}

TEST (Processor, FactoryMakesATolvaneProcessor)
{
    std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
    // The host entry point must return the concrete processor type.
    EXPECT_NE (dynamic_cast<TolvaneProcessor*> (processor.get()), nullptr);
}
