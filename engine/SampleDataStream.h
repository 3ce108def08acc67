#pragma once

#include <juce_core/juce_core.h>

#include <memory>

//==============================================================================
/**
    A stream that reads a header held in memory, then a range of bytes of an open file:
    a file's sample data behind a header made for it, as one stream that a reader can
    position freely.

    Reads past the end of the range deliver nothing, and positions past it are held at its
    end, so a reader that looks further than the samples finds the stream exhausted.
*/
class SampleDataStream final : public juce::InputStream
{
public:
    /** The stream reads header, then numSampleBytes of source from byte sampleDataStart. */
    SampleDataStream (juce::MemoryBlock header, std::unique_ptr<juce::InputStream> source,
                      juce::int64 sampleDataStart, juce::int64 numSampleBytes);

    juce::int64 getTotalLength() override;
    bool isExhausted() override;
    int read (void* destBuffer, int maxBytesToRead) override;
    juce::int64 getPosition() override;
    bool setPosition (juce::int64 newPosition) override;

private:
    juce::MemoryBlock header;
    std::unique_ptr<juce::InputStream> source;
    juce::int64 sampleDataStart, numSampleBytes, position = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SampleDataStream)
};
