#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <array>
#include <functional>

#include "RelaxedAtomic.h"
#include "TolvaneTypes.h"

//==============================================================================
/**
    Tolvane's audio processor: six tracks, each holding one audio loop cut into
    slices that can be muted, played in sync and mixed with gains and meters.

    Threads: everything but processBlock() runs on the message thread. The audio
    thread reads the loop buffers only under bufferLock, which it merely tries; the
    play flags, play positions, gains and meter levels are shared without a lock,
    one relaxed atomic per element. A rewind of a play position (rewindTrack()) is
    never undone by the audio thread: see processBlock().

    The data members are public: the editor reads track state directly.
*/
class TolvaneProcessor final : public juce::AudioProcessor
{
public:
    //==============================================================================
    TolvaneProcessor();
    ~TolvaneProcessor() override;

    //==============================================================================
    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;

    /** Mixes the playing tracks' loops into the block with their gains, applies the master
        gain and updates the level meters. While a rebuild holds bufferLock the block stays
        silent and no track moves or meters.

        A track's advanced play position is stored only if the position still holds the value
        the block started from, so a rewind made meanwhile on the message thread stands. The
        one rewind a block can absorb is one that comes while it plays from the loop's first
        sample, and that block is itself the loop heard from its start. A track stopped during
        the block is left at position 0 as well.
    */
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    //==============================================================================
    /** The number of slices of a division code: 2 to the power of codes 1 to 7, else 1. */
    static int sliceCountForDivision (int code) noexcept;

    //==============================================================================
    // Gains, meters and playheads. The gain setters clamp to 0..1 and ignore NaN.
    float getMasterVolume() const noexcept;
    void setMasterVolume (float value) noexcept;
    float getTrackVolume (int track) const noexcept;
    void setTrackVolume (int track, float value) noexcept;

    /** Meter levels of channel 0 (left) or 1 (right); 0 for any other track or channel. */
    float getMasterLevel (int channel) const noexcept;
    float getTrackLevel (int track, int channel) const noexcept;

    /** Play position over loop length, 0 up to below 1, or -1 when the track shows no playhead
        (stopped, or a loop that cannot play: no samples or no channels). */
    float getPlayheadProgress (int track) const noexcept;

    // Transport
    void playTrack (int track) noexcept;
    void stopTrack (int track) noexcept;

    /** Moves a track's play position back to the start of its loop; an index outside 0 to 5
        is ignored. Every rewind on the message thread (play, stop, loading a file) goes
        through here rather than storing to playPositions, so that an audio block being
        mixed at the same time cannot overwrite it with the position it has advanced to.
    */
    void rewindTrack (int track) noexcept;

    // Slice patterns
    void toggleSlice (int track, int slice);
    void setDivision (int track, int code);
    void randomizeSlices();

    // Crossfades. The lengths clamp to 0..50 percent; a NaN length is ignored.
    void setFadeInLength (int track, float percent);
    void setFadeOutLength (int track, float percent);
    void setFadeInCurve (int track, int code);
    void setFadeOutCurve (int track, int code);
    void setCrossfadeEnabled (int track, bool on);

    /** Rebuilds all six loop buffers from their sources, slice flags and crossfades,
        holding bufferLock throughout. */
    void rebuildTrackBuffers();

    // Files
    /** Reads a whole audio file into a track, names the track after it, detects its tempo,
        trims its loop to whole four-beat bars, resets its division and pattern, rebuilds
        the loops and fires onTrackLoaded. A file that cannot be taken whole (one that
        AudioFileOpener refuses, no reader, unusable channels, length or sample rate, or
        no memory for it) leaves the track as it was and fires nothing.
    */
    void loadTrackFile (int track, const juce::File& file);

    /** The tempo of a buffer in whole beats per minute, or 0 when none is found (see TempoDetector). */
    static double detectTempo (const juce::AudioBuffer<float>& buffer, double sampleRate);
    void exportMixToWav (const juce::File& file);

    //==============================================================================
    std::function<void (int)> onTrackLoaded;    /**< fired at the end of a successful load */
    std::function<void (int)> onPatternChanged; /**< fired after a toggle, division change or randomise */

    juce::AudioFormatManager formatManager;

    std::array<juce::AudioBuffer<float>, numTracks> sourceBuffers; /**< each track's whole file */
    std::array<juce::AudioBuffer<float>, numTracks> loopBuffers;   /**< playback loops; written only by rebuildTrackBuffers() */
    std::array<juce::String, numTracks> trackNames;
    std::array<juce::File, numTracks> trackFiles;
    std::array<double, numTracks> trackSampleRates {};
    std::array<double, numTracks> trackBpm {};      /**< whole beats per minute, 0 = none found */
    std::array<int, numTracks> loopLengths {};      /**< in samples; 0 or less means the whole source */
    std::array<RelaxedAtomic<bool>, numTracks> trackPlaying {};
    std::array<RelaxedAtomic<int>, numTracks> playPositions {};
    std::array<int, numTracks> sourceLengths {};
    std::array<int, numTracks> divisionCodes {};
    std::array<std::array<bool, maxSlices>, numTracks> sliceMuted {};
    std::array<CrossfadeSettings, numTracks> crossfadeSettings;

    juce::CriticalSection bufferLock; /**< guards loopBuffers */

    std::array<std::array<RelaxedAtomic<float>, 2>, numTracks> trackLevels {};
    std::array<RelaxedAtomic<float>, 2> masterLevels {};
    std::array<RelaxedAtomic<float>, numTracks> trackVolumes {};
    RelaxedAtomic<float> masterVolume { 1.0f };

private:
    //==============================================================================
    static bool isValidTrack (int track) noexcept { return static_cast<unsigned int> (track) < static_cast<unsigned int> (numTracks); }

    void mixTrack (size_t track, juce::AudioBuffer<float>& buffer) noexcept;

    void firePatternChanged (int track);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TolvaneProcessor)
};
