/*
 * Presents a header held in memory and then a byte range of another stream as one seekable stream
 * whose positions start at the header. A read serves any header bytes first, then seeks the source
 * and reads from the range.
 */
#include "SampleDataStream.h"

SampleDataStream::SampleDataStream (juce::MemoryBlock headerToRead, std::unique_ptr<juce::InputStream> sourceToRead,
                                    juce::int64 startOfSampleData, juce::int64 sampleBytes)
    : header (std::move (headerToRead)),
      source (std::move (sourceToRead)),
      sampleDataStart (startOfSampleData),
      numSampleBytes (juce::jmax ((juce::int64) 0, sampleBytes))
{
}

juce::int64 SampleDataStream::getTotalLength()
{
    return (juce::int64) header.getSize() + numSampleBytes;
}

bool SampleDataStream::isExhausted()
{
    return position >= getTotalLength();
}

juce::int64 SampleDataStream::getPosition()
{
    return position;
}

bool SampleDataStream::setPosition (juce::int64 newPosition)
{
    // Any position is accepted and clamped, so a seek past the end lands at the end, where reads
    // return 0.
    position = juce::jlimit ((juce::int64) 0, getTotalLength(), newPosition);
    return true;
}

int SampleDataStream::read (void* destBuffer, int maxBytesToRead)
{
    auto* dest = static_cast<char*> (destBuffer);
    auto remaining = (juce::int64) juce::jmax (0, maxBytesToRead);
    int numRead = 0;

    const auto headerSize = (juce::int64) header.getSize();

    if (position < headerSize && remaining > 0)
    {
        const auto n = juce::jmin (remaining, headerSize - position);
        memcpy (dest, static_cast<const char*> (header.getData()) + position, (size_t) n);
        position += n;
        remaining -= n;
        numRead += (int) n;
    }

    // With a 44-byte header at position 40, a read of 10 takes 4 header bytes, then sampleOffset
    // is 0 and up to 6 bytes come from sampleDataStart.
    const auto sampleOffset = position - headerSize;
    const auto wanted = juce::jmin (remaining, numSampleBytes - sampleOffset);

    // The source is repositioned for every read, so its own position never has to match; a failed
    // seek returns only the header bytes.
    if (sampleOffset >= 0 && wanted > 0 && source->setPosition (sampleDataStart + sampleOffset))
    {
        // A negative result counts as none, and a short read advances position only by the bytes
        // that arrived.
        const auto n = juce::jmax (0, source->read (dest + numRead, (int) wanted));
        position += n;
        numRead += n;
    }

    return numRead;
}
