#include "WavChunkCheck.h"

#include <algorithm>

namespace
{
    constexpr int chunkName (const char (&name)[5]) noexcept
    {
        return (int) ((juce::uint32) (juce::uint8) name[0]
                      | ((juce::uint32) (juce::uint8) name[1] << 8)
                      | ((juce::uint32) (juce::uint8) name[2] << 16)
                      | ((juce::uint32) (juce::uint8) name[3] << 24));
    }
} // namespace

// The walk follows the one in JUCE's WavAudioFormatReader, from the same start to the same
// end in the same steps, but stops at the end of the file.
bool WavChunkCheck::hasOverlongMetadata (const juce::File& file)
{
    juce::FileInputStream in (file);

    if (in.failedToOpen())
        return false;

    const auto fileSize = (juce::uint64) in.getTotalLength();
    const auto firstChunk = in.readInt();
    const auto isRF64 = firstChunk == chunkName ("RF64");

    if (! isRF64 && firstChunk != chunkName ("RIFF"))
        return false;

    juce::uint64 end = 0;

    if (isRF64)
        in.skipNextBytes (4); // the size comes from the "ds64" chunk
    else
        end = (juce::uint64) (juce::uint32) in.readInt() + (juce::uint64) in.getPosition();

    const auto startOfRiffChunk = (juce::uint64) in.getPosition();

    if (in.readInt() != chunkName ("WAVE"))
        return false;

    juce::uint64 rf64DataLength = 0;

    if (isRF64)
    {
        if (in.readInt() != chunkName ("ds64"))
            return false;

        const auto length = (juce::uint32) in.readInt();

        if (length < 28)
            return false;

        const auto chunkEnd = (juce::uint64) in.getPosition() + length + (length & 1);
        end = (juce::uint64) in.readInt64() + startOfRiffChunk;
        const auto dataLength = in.readInt64();
        rf64DataLength = dataLength > 0 ? (juce::uint64) dataLength : 0;
        in.setPosition ((juce::int64) std::min (chunkEnd, fileSize));
    }

    const auto limit = std::min (end, fileSize);

    while ((juce::uint64) in.getPosition() < limit)
    {
        const auto type = in.readInt();
        const auto length = (juce::uint64) (juce::uint32) in.readInt();
        const auto start = (juce::uint64) in.getPosition();

        if ((type == chunkName ("smpl") || type == chunkName ("cue ") || type == chunkName ("LIST"))
            && start + length > fileSize)
            return true;

        const auto bodyLength = type == chunkName ("data") && rf64DataLength > 0 ? rf64DataLength : length;
        const auto chunkEnd = start + bodyLength + (bodyLength & 1);

        // A chunk reaching the end of the file (or wrapping around) ends the walk.
        if (chunkEnd >= limit || chunkEnd <= start)
            break;

        in.setPosition ((juce::int64) chunkEnd);
    }

    return false;
}
