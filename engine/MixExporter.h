#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <array>

#include "TolvaneTypes.h"

/**
    Mixes the unmuted slices of every track's whole source into one stereo buffer, at
    unity gain and without fades, and writes it as a 24-bit stereo WAV file.

    The file is as long as the longest source and takes the sample rate of the first
    track of that length; no track is resampled. A mono source sounds in both channels;
    source channels beyond the first two are left out. Sums beyond full scale are
    clipped by the writer.

    The new file is written beside the target under a temporary name and moved over
    the target only once every byte of it has reached the disk, so a failed export
    leaves an existing file exactly as it was and no temporary file behind.
*/
class MixExporter final
{
public:
    /** One track as the export sees it. */
    struct Track
    {
        const juce::AudioBuffer<float>* source = nullptr; /**< the track's whole file; null or empty = no samples */
        double sampleRate = 0.0;                          /**< the file's rate; 0 or less = unknown */
        int numSlices = 1;                                /**< 1 to maxSlices */
        const bool* mutedFlags = nullptr;                 /**< numSlices flags, true = muted */
    };

    /** The rate of a file when no track of the longest length has a known rate. */
    static constexpr double defaultSampleRate = 44100.0;

    /** The channel count and bit depth of the exported file. */
    static constexpr int numChannels = 2;
    static constexpr int bitsPerSample = 24;

    /** Writes the mix of the tracks to target, replacing an existing file of that name.

        Returns true when target holds the new export. Nothing is touched, and false is
        returned, when no track holds samples, when target is a folder or an empty path,
        when the rate is too high for a WAV header to hold, when the mix cannot be
        allocated, or when the file cannot be written completely.
    */
    static bool exportMix (const std::array<Track, numTracks>& tracks, const juce::File& target);

    MixExporter() = delete;

private:
    /** The length in samples and the sample rate of the mix of the tracks. */
    struct Format
    {
        int numSamples = 0;
        double sampleRate = defaultSampleRate;
    };

    static Format findFormat (const std::array<Track, numTracks>& tracks) noexcept;

    /** Adds the unmuted slices of a track's first two channels to mix, a mono source to
        both channels of it. mix must have two channels and at least as many samples as
        the source. */
    static void addTrack (const Track& track, juce::AudioBuffer<float>& mix) noexcept;

    static bool canWriteRate (double sampleRate) noexcept;
    static bool writeWavFile (const juce::AudioBuffer<float>& mix, double sampleRate, const juce::File& target);
};
