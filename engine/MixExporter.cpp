#include "MixExporter.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <new>

namespace
{
    /** What the export learns about the bytes it sends to its file. */
    struct StreamReport
    {
        bool allAccepted = true; /**< false once any write or seek has failed */
        juce::int64 end = 0;     /**< the furthest position written to */
    };

    /** Hands everything on to a file stream that the export keeps for itself.

        The WAV writer owns and deletes the stream it is given; passing it this one
        instead keeps the file stream alive after the writer has finished the file, so
        the export can flush it and check that every byte arrived.
    */
    class ReportingStream final : public juce::OutputStream
    {
    public:
        ReportingStream (juce::FileOutputStream& fileToUse, StreamReport& reportToUse) noexcept
            : file (fileToUse), report (reportToUse)
        {
        }

        void flush() override { file.flush(); }

        bool setPosition (juce::int64 newPosition) override { return note (file.setPosition (newPosition)); }

        juce::int64 getPosition() override { return file.getPosition(); }

        bool write (const void* data, size_t numBytes) override { return note (file.write (data, numBytes)); }

        bool writeRepeatedByte (juce::uint8 byte, size_t numTimesToRepeat) override
        {
            return note (file.writeRepeatedByte (byte, numTimesToRepeat));
        }

    private:
        bool note (bool succeeded) noexcept
        {
            report.allAccepted = report.allAccepted && succeeded;
            report.end = std::max (report.end, file.getPosition());
            return succeeded;
        }

        juce::FileOutputStream& file;
        StreamReport& report;

        JUCE_DECLARE_NON_COPYABLE (ReportingStream)
    };
} // namespace

//==============================================================================
bool MixExporter::exportMix (const std::array<Track, numTracks>& tracks, const juce::File& target)
{
    const auto format = findFormat (tracks);

    if (format.numSamples == 0)
        return false;

    // A folder of the chosen name is never the user's file to replace.
    if (target == juce::File() || target.isDirectory() || ! canWriteRate (format.sampleRate))
        return false;

    try
    {
        juce::AudioBuffer<float> mix (numChannels, format.numSamples);
        mix.clear();

        for (const auto& track : tracks)
            addTrack (track, mix);

        return writeWavFile (mix, format.sampleRate, target);
    }
    catch (const std::bad_alloc&)
    {
        // Too long a mix for the memory at hand: the export fails like any other,
        // before or without touching the target.
        return false;
    }
}

MixExporter::Format MixExporter::findFormat (const std::array<Track, numTracks>& tracks) noexcept
{
    Format format;

    for (const auto& track : tracks)
    {
        const auto n = track.source != nullptr ? track.source->getNumSamples() : 0;

        // Only a strictly longer track takes over, so the first track of the longest
        // length sets the rate; one whose rate is unknown keeps the rate found so far.
        if (n > format.numSamples)
        {
            format.numSamples = n;

            if (track.sampleRate > 0.0)
                format.sampleRate = track.sampleRate;
        }
    }

    return format;
}

void MixExporter::addTrack (const Track& track, juce::AudioBuffer<float>& mix) noexcept
{
    if (track.source == nullptr)
        return;

    const auto& source = *track.source;
    const auto n = source.getNumSamples();
    const auto numSourceChannels = source.getNumChannels();

    if (n <= 0 || numSourceChannels <= 0)
        return;

    jassert (mix.getNumChannels() == numChannels && mix.getNumSamples() >= n);

    // Sample j belongs to slice min (S - 1, j / step): every slice is step samples long,
    // the last one also takes the remainder, and a source shorter than its slice count
    // gives one sample to each of its first n slices.
    const auto numSlices = std::max (1, track.numSlices);
    const auto step = std::max (1, n / numSlices);

    for (int slice = 0; slice < numSlices; ++slice)
    {
        const auto start = std::min (n, slice * step);
        const auto end = slice == numSlices - 1 ? n : std::min (n, (slice + 1) * step);

        if (start >= end)
            break;

        if (track.mutedFlags != nullptr && track.mutedFlags[slice])
            continue;

        for (int channel = 0; channel < numChannels; ++channel)
        {
            const auto sourceChannel = numSourceChannels == 1 ? 0 : channel;
            juce::FloatVectorOperations::add (mix.getWritePointer (channel, start),
                                              source.getReadPointer (sourceChannel, start),
                                              end - start);
        }
    }
}

bool MixExporter::canWriteRate (double sampleRate) noexcept
{
    // The WAV header holds the rate and the bytes per second as 32-bit integers.
    constexpr auto bytesPerFrame = numChannels * bitsPerSample / 8;
    return sampleRate > 0.0 && sampleRate <= static_cast<double> (std::numeric_limits<int>::max() / bytesPerFrame);
}

bool MixExporter::writeWavFile (const juce::AudioBuffer<float>& mix, double sampleRate, const juce::File& target)
{
    // The new file is built under a hidden name in the target's folder, so that moving
    // it over the target at the end is a rename within one volume. The temporary file
    // is deleted when this object goes, whatever happened in between.
    const juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);
    const auto& newFile = temporary.getFile();

    StreamReport report;

    {
        juce::FileOutputStream file (newFile, 32768);

        if (file.failedToOpen())
            return false;

        auto stream = std::make_unique<ReportingStream> (file, report);

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(),
                                                                              sampleRate,
                                                                              juce::AudioChannelSet::canonicalChannelSet (numChannels),
                                                                              bitsPerSample,
                                                                              juce::StringPairArray(),
                                                                              0));

        if (writer == nullptr)
            return false;

        juce::ignoreUnused (stream.release()); // the writer owns it now

        const auto wroteAll = writer->writeFromFloatArrays (mix.getArrayOfReadPointers(), numChannels, mix.getNumSamples());

        // Destroying the writer writes the final header; flushing pushes the last
        // buffered bytes to the disk.
        writer.reset();
        file.flush();

        if (! wroteAll || ! report.allAccepted || file.getStatus().failed())
            return false;
    }

    // A short write to a full disk reports no error of its own; the file's size shows it.
    if (newFile.getSize() != report.end)
        return false;

    return temporary.overwriteTargetFileWithTemporary();
}
