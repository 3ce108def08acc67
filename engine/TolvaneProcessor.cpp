#include "TolvaneProcessor.h"

#include "AudioFileOpener.h"
#include "LoopBuilder.h"
#include "LoopMixer.h"
#include "MixExporter.h"
#include "TempoDetector.h"
#include "TolvaneEditor.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <thread>

namespace
{
    /** Holds a critical section for its lifetime, waiting for it by retrying rather than by
        sleeping on it. A thread asleep on the lock would turn the audio thread's release of
        it into a system call to wake that thread; this way the audio thread's try and
        release never leave user space. The audio thread holds the lock for one block at
        most, so the wait is short.
    */
    class LockWithoutSleeping final
    {
    public:
        explicit LockWithoutSleeping (const juce::CriticalSection& lockToHold) noexcept
            : lock (lockToHold)
        {
            while (! lock.tryEnter())
                std::this_thread::yield();
        }

        ~LockWithoutSleeping() { lock.exit(); }

    private:
        const juce::CriticalSection& lock;

        JUCE_DECLARE_NON_COPYABLE (LockWithoutSleeping)
    };
} // namespace

//==============================================================================
TolvaneProcessor::TolvaneProcessor()
    : AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
    formatManager.registerBasicFormats();

    for (auto& volume : trackVolumes)
        volume = 1.0f;
}

TolvaneProcessor::~TolvaneProcessor() = default;

//==============================================================================
const juce::String TolvaneProcessor::getName() const { return "Tolvane"; }

void TolvaneProcessor::prepareToPlay (double, int) {}
void TolvaneProcessor::releaseResources() {}

double TolvaneProcessor::getTailLengthSeconds() const { return 0.0; }
bool TolvaneProcessor::acceptsMidi() const { return true; }
bool TolvaneProcessor::producesMidi() const { return false; }
bool TolvaneProcessor::isMidiEffect() const { return false; }

juce::AudioProcessorEditor* TolvaneProcessor::createEditor() { return new TolvaneEditor (*this); }
bool TolvaneProcessor::hasEditor() const { return true; }

int TolvaneProcessor::getNumPrograms() { return 1; }
int TolvaneProcessor::getCurrentProgram() { return 0; }
void TolvaneProcessor::setCurrentProgram (int) {}
const juce::String TolvaneProcessor::getProgramName (int) { return {}; }
void TolvaneProcessor::changeProgramName (int, const juce::String&) {}

// Tolvane keeps no state across sessions: a reopened project starts with six empty tracks.
void TolvaneProcessor::getStateInformation (juce::MemoryBlock&) {}
void TolvaneProcessor::setStateInformation (const void*, int) {}

bool TolvaneProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto main = layouts.getChannelSet (false, 0);
    return main == juce::AudioChannelSet::mono() || main == juce::AudioChannelSet::stereo();
}

int TolvaneProcessor::sliceCountForDivision (int code) noexcept
{
    return code >= 1 && code <= 7 ? 1 << code : 1;
}

//==============================================================================
float TolvaneProcessor::getMasterVolume() const noexcept { return masterVolume; }

void TolvaneProcessor::setMasterVolume (float value) noexcept
{
    // jlimit passes NaN through, and a NaN gain would fill the host's buffers with NaN.
    if (! std::isnan (value))
        masterVolume = juce::jlimit (0.0f, 1.0f, value);
}

float TolvaneProcessor::getTrackVolume (int track) const noexcept
{
    return isValidTrack (track) ? trackVolumes[(size_t) track].load() : 1.0f;
}

void TolvaneProcessor::setTrackVolume (int track, float value) noexcept
{
    if (isValidTrack (track) && ! std::isnan (value))
        trackVolumes[(size_t) track] = juce::jlimit (0.0f, 1.0f, value);
}

float TolvaneProcessor::getMasterLevel (int channel) const noexcept
{
    return juce::isPositiveAndBelow (channel, 2) ? masterLevels[(size_t) channel].load() : 0.0f;
}

float TolvaneProcessor::getTrackLevel (int track, int channel) const noexcept
{
    if (! isValidTrack (track) || ! juce::isPositiveAndBelow (channel, 2))
        return 0.0f;

    return trackLevels[(size_t) track][(size_t) channel];
}

float TolvaneProcessor::getPlayheadProgress (int track) const noexcept
{
    if (! isValidTrack (track))
        return -1.0f;

    const auto t = (size_t) track;
    const auto length = loopBuffers[t].getNumSamples();

    if (! trackPlaying[t] || length <= 0 || loopBuffers[t].getNumChannels() <= 0)
        return -1.0f;

    // Until the next block wraps it, a position can lie beyond a loop that a rebuild has
    // just shortened; the block will play it modulo the length, and so it is shown.
    return (float) (((playPositions[t].load() % length) + length) % length) / (float) length;
}

//==============================================================================
void TolvaneProcessor::playTrack (int track) noexcept
{
    if (! isValidTrack (track))
        return;

    rewindTrack (track);
    trackPlaying[(size_t) track] = true;
}

void TolvaneProcessor::stopTrack (int track) noexcept
{
    if (! isValidTrack (track))
        return;

    trackPlaying[(size_t) track] = false;
    rewindTrack (track);
}

void TolvaneProcessor::rewindTrack (int track) noexcept
{
    // A plain store is enough here: processBlock() only replaces a position that still holds
    // the value its block started from.
    if (isValidTrack (track))
        playPositions[(size_t) track] = 0;
}

//==============================================================================
void TolvaneProcessor::toggleSlice (int track, int slice)
{
    if (! isValidTrack (track) || slice < 0 || slice >= sliceCountForDivision (divisionCodes[(size_t) track]))
        return;

    auto& flag = sliceMuted[(size_t) track][(size_t) slice];
    flag = ! flag;

    rebuildTrackBuffers();
    firePatternChanged (track);
}

void TolvaneProcessor::setDivision (int track, int code)
{
    if (! isValidTrack (track))
        return;

    divisionCodes[(size_t) track] = code;
    sliceMuted[(size_t) track].fill (false);

    rebuildTrackBuffers();
    firePatternChanged (track);
}

void TolvaneProcessor::randomizeSlices()
{
    juce::Random random;

    for (size_t t = 0; t < (size_t) numTracks; ++t)
    {
        const auto numSlices = sliceCountForDivision (divisionCodes[t]);

        // Empty and single-slice tracks keep their flags and take no draw.
        if (sourceBuffers[t].getNumSamples() < 1 || numSlices <= 1)
            continue;

        for (size_t s = 0; s < (size_t) numSlices; ++s)
            sliceMuted[t][s] = random.nextBool();
    }

    rebuildTrackBuffers();

    for (int t = 0; t < numTracks; ++t)
        firePatternChanged (t);
}

void TolvaneProcessor::firePatternChanged (int track)
{
    if (onPatternChanged)
        onPatternChanged (track);
}

//==============================================================================
void TolvaneProcessor::setFadeInLength (int track, float percent)
{
    if (! isValidTrack (track) || std::isnan (percent))
        return;

    crossfadeSettings[(size_t) track].fadeInPercent = juce::jlimit (0.0f, 50.0f, percent);
    rebuildTrackBuffers();
}

void TolvaneProcessor::setFadeOutLength (int track, float percent)
{
    if (! isValidTrack (track) || std::isnan (percent))
        return;

    crossfadeSettings[(size_t) track].fadeOutPercent = juce::jlimit (0.0f, 50.0f, percent);
    rebuildTrackBuffers();
}

void TolvaneProcessor::setFadeInCurve (int track, int code)
{
    if (! isValidTrack (track))
        return;

    crossfadeSettings[(size_t) track].fadeInCurve = code;
    rebuildTrackBuffers();
}

void TolvaneProcessor::setFadeOutCurve (int track, int code)
{
    if (! isValidTrack (track))
        return;

    crossfadeSettings[(size_t) track].fadeOutCurve = code;
    rebuildTrackBuffers();
}

void TolvaneProcessor::setCrossfadeEnabled (int track, bool on)
{
    if (! isValidTrack (track))
        return;

    crossfadeSettings[(size_t) track].enabled = on;
    rebuildTrackBuffers();
}

//==============================================================================
void TolvaneProcessor::rebuildTrackBuffers()
{
    const LockWithoutSleeping lock (bufferLock);

    for (size_t t = 0; t < (size_t) numTracks; ++t)
    {
        try
        {
            LoopBuilder::build (sourceBuffers[t],
                                loopLengths[t],
                                sliceCountForDivision (divisionCodes[t]),
                                sliceMuted[t].data(),
                                crossfadeSettings[t],
                                loopBuffers[t]);
        }
        catch (const std::bad_alloc&)
        {
            // No memory for this loop: the track falls silent with an empty loop rather
            // than keep one that no longer matches its source, and the other tracks
            // are rebuilt as usual.
            loopBuffers[t] = juce::AudioBuffer<float>();
        }
    }
}

//==============================================================================
void TolvaneProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const juce::ScopedNoDenormals noDenormals;

    const auto numChannels = buffer.getNumChannels();
    const auto numSamples = buffer.getNumSamples();

    for (int channel = 0; channel < numChannels; ++channel)
        juce::FloatVectorOperations::clear (buffer.getWritePointer (channel), numSamples);

    {
        // While a rebuild holds the lock the tracks sit this block out: silent, unmoved,
        // their meters unchanged.
        const juce::ScopedTryLock lock (bufferLock);

        if (lock.isLocked())
            for (size_t track = 0; track < (size_t) numTracks; ++track)
                mixTrack (track, buffer);
    }

    // The master gain, and the master meters on the first two channels after it.
    const auto gain = masterVolume.load();

    for (int channel = 0; channel < numChannels; ++channel)
    {
        auto* samples = buffer.getWritePointer (channel);

        if (channel < 2)
        {
            auto& level = masterLevels[(size_t) channel];
            level = LoopMixer::nextLevel (level, LoopMixer::applyGainAndMeasure (samples, gain, numSamples));
        }
        else
        {
            juce::FloatVectorOperations::multiply (samples, gain, numSamples);
        }
    }
}

void TolvaneProcessor::mixTrack (size_t track, juce::AudioBuffer<float>& buffer) noexcept
{
    if (! trackPlaying[track])
        return;

    const auto& loop = loopBuffers[track];
    const auto length = loop.getNumSamples();

    // A loop without samples plays nothing, and one without channels has nothing to play.
    if (length <= 0 || loop.getNumChannels() <= 0)
        return;

    const auto position = playPositions[track].load();
    const auto gain = trackVolumes[track].load();

    // A rebuild may have left the position beyond a shorter loop: it goes on modulo the length.
    const auto wrap = [length] (juce::int64 index) { return (int) (((index % length) + length) % length); };
    const auto start = wrap (position);

    const auto peaks = LoopMixer::mix (loop, start, gain, buffer);

    for (size_t channel = 0; channel < 2; ++channel)
    {
        auto& level = trackLevels[track][channel];
        level = LoopMixer::nextLevel (level, peaks[channel]);
    }

    // Store the new position only over the one this block started from: a rewind stored
    // meanwhile by playTrack(), stopTrack() or a load wins. If the track was stopped while
    // this block played from its loop's first sample, put it back to 0 as the stop asked.
    auto expected = position;
    auto advanced = wrap ((juce::int64) start + buffer.getNumSamples());

    if (playPositions[track].compareExchange (expected, advanced) && ! trackPlaying[track])
        playPositions[track].compareExchange (advanced, 0);
}

//==============================================================================
namespace
{
    /** Whether the audio that a load keeps, the source and the loop cut from it at four
        bytes a sample, fits in half of the machine's memory. A file that needs more is
        refused rather than allocated: where the system grants memory that it has not got,
        the process would be ended when the read fills it, instead of the allocation failing.
        A header can claim that much in a small file (a FLAC file of 1 MB can hold hours of
        silence). When the machine's memory is unknown, the allocation alone decides. */
    bool fitsInMemory (unsigned int numChannels, juce::int64 lengthInSamples) noexcept
    {
        const auto memoryBytes = (juce::int64) juce::SystemStats::getMemorySizeInMegabytes() << 20;
        const auto keptBytes = 2 * (juce::int64) numChannels * lengthInSamples * (juce::int64) sizeof (float);

        return memoryBytes <= 0 || keptBytes <= memoryBytes / 2;
    }

    /** Loading reads a file whole or not at all. It refuses a file without channels, with
        more samples than an int counts or without a usable sample rate, and one whose reader
        claims more than the file can hold: more channels than any basic format carries
        (JUCE's WAV and AIFF readers read frames of at most 5760 bytes, FLAC carries 8
        channels, Vorbis 255), samples of more than 32 bits, or more sample frames than any
        of the formats packs into the file's bytes (a FLAC frame of up to 65536 samples takes
        12 bytes or more, a Vorbis packet that adds up to 4096 samples a byte or more).
        Frame widths that JUCE's WAV and AIFF readers cannot read are AudioFileOpener's to
        refuse: it knows those readers' frames exactly, and other formats have no such limit.
        Nor does it take a file whose audio would not fit in memory (fitsInMemory).
    */
    bool canBeTakenWhole (const juce::AudioFormatReader& reader, juce::int64 fileSize) noexcept
    {
        constexpr unsigned int maxChannels = AudioFileOpener::maxBytesPerFrame, maxBitsPerSample = 32;
        constexpr juce::int64 maxSampleFramesPerByte = 8192;

        return reader.numChannels >= 1
            && reader.numChannels <= maxChannels
            && reader.bitsPerSample <= maxBitsPerSample
            && reader.lengthInSamples >= 0
            && reader.lengthInSamples <= std::numeric_limits<int>::max()
            && reader.lengthInSamples <= fileSize * maxSampleFramesPerByte
            && fitsInMemory (reader.numChannels, reader.lengthInSamples)
            && std::isfinite (reader.sampleRate)
            && reader.sampleRate > 0.0;
    }

    /** The whole number of four-beat bars nearest to length at the tempo, at least one
        bar and never more than length; the whole length when there is no tempo. */
    int wholeBarLoopLength (int length, double sampleRate, double bpm) noexcept
    {
        if (! (bpm > 0.0))
            return length;

        // Whole numbers kept as doubles and compared before the conversion: a bar longer
        // than a short file can exceed an int.
        const auto barLength = ((sampleRate * 60.0) / bpm) * 4.0;
        const auto bars = std::max (1.0, std::round ((double) length / barLength));
        const auto loop = std::round (bars * barLength);

        return loop <= (double) length ? (int) loop : length;
    }
} // namespace

void TolvaneProcessor::loadTrackFile (int track, const juce::File& file)
{
    if (! isValidTrack (track))
        return;

    // Held to the end of the load, callback included.
    std::unique_ptr<juce::AudioFormatReader> reader;

    // Everything that can fail happens before the track is touched: the file is read into
    // a buffer of its own, and a failed allocation anywhere, the reader's own included,
    // leaves the track as it was.
    juce::AudioBuffer<float> source;
    juce::String name;
    double sampleRate = 0.0, bpm = 0.0;
    int length = 0;

    try
    {
        // JUCE's WAV and AIFF readers are given only a file's format and samples, never
        // its metadata (see AudioFileOpener).
        reader = AudioFileOpener::createReaderFor (formatManager, file);

        if (reader == nullptr || ! canBeTakenWhole (*reader, file.getSize()))
            return;

        sampleRate = reader->sampleRate;
        length = (int) reader->lengthInSamples;
        juce::AudioBuffer<float> fresh ((int) reader->numChannels, length);

        // Samples that a reader fails to deliver stay silent instead of holding stale memory.
        fresh.clear();
        reader->read (&fresh, 0, length, 0, true, true);

        name = file.getFileNameWithoutExtension();
        bpm = detectTempo (fresh, sampleRate);
        source = std::move (fresh);
    }
    catch (const std::bad_alloc&)
    {
        return;
    }

    const auto t = (size_t) track;
    sourceBuffers[t] = std::move (source);
    trackNames[t] = name;
    trackFiles[t] = file;
    trackSampleRates[t] = sampleRate;
    sourceLengths[t] = length;
    rewindTrack (track);
    trackBpm[t] = bpm;
    loopLengths[t] = wholeBarLoopLength (length, sampleRate, bpm);
    divisionCodes[t] = 0;
    sliceMuted[t].fill (false);

    rebuildTrackBuffers();

    if (onTrackLoaded)
        onTrackLoaded (track);
}

double TolvaneProcessor::detectTempo (const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    return TempoDetector::detect (buffer, sampleRate);
}

//==============================================================================
void TolvaneProcessor::exportMixToWav (const juce::File& file)
{
    std::array<MixExporter::Track, numTracks> tracks;

    for (size_t t = 0; t < tracks.size(); ++t)
        tracks[t] = { &sourceBuffers[t], trackSampleRates[t], sliceCountForDivision (divisionCodes[t]), sliceMuted[t].data() };

    // A failed export is silent: the target keeps whatever it held before.
    MixExporter::exportMix (tracks, file);
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TolvaneProcessor();
}
