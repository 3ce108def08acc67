#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <memory>

/** Audio files that the loading tests and benchmarks write for themselves. */
namespace AudioFileFixtures
{
    /** A fresh folder under the system's temporary folder, deleted with everything in it
        when the object goes. Its name is unique across processes: ctest runs tests side
        by side, and a name merely not taken yet can be taken by two of them at once. */
    class TemporaryFolder final
    {
    public:
        TemporaryFolder()
            : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("tolvane-audio-" + juce::Uuid().toString()))
        {
            folder.createDirectory();
        }

        ~TemporaryFolder() { folder.deleteRecursively(); }

        juce::File operator[] (const juce::String& name) const { return folder.getChildFile (name); }

    private:
        juce::File folder;

        JUCE_DECLARE_NON_COPYABLE (TemporaryFolder)
    };

    /** Writes audio to file with one of JUCE's writers; false when the format refuses the
        settings or the file cannot be written. */
    inline bool write (juce::AudioFormat& format, const juce::File& file, const juce::AudioBuffer<float>& audio,
                       double sampleRate, int bitsPerSample, int quality = 0)
    {
        file.deleteFile();
        auto stream = file.createOutputStream();

        if (stream == nullptr)
            return false;

        const std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), sampleRate,
                                                                                      (unsigned int) audio.getNumChannels(),
                                                                                      bitsPerSample, {}, quality));
        if (writer == nullptr)
            return false;

        stream.release(); // the writer owns it now
        return writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }

    /** numSamples of silence as a 16-bit mono WAV file. */
    inline bool writeSilentWav (const juce::File& file, int numSamples, double sampleRate)
    {
        juce::AudioBuffer<float> silence (1, numSamples);
        silence.clear();
        juce::WavAudioFormat wav;
        return write (wav, file, silence, sampleRate, 16);
    }

    /** A click of 10 ms (a decaying tone of 1 kHz, or of an eighth of the sample rate when
        that is lower) on every beat at the tempo, on every channel. */
    inline juce::AudioBuffer<float> clickTrack (int numChannels, int numSamples, double sampleRate, double bpm)
    {
        juce::AudioBuffer<float> audio (numChannels, numSamples);
        audio.clear();

        const auto period = sampleRate * 60.0 / bpm;
        const auto clickLength = std::max (1, (int) (sampleRate * 0.01));
        const auto toneFrequency = std::min (1000.0, sampleRate / 8.0);

        for (int beat = 0;; ++beat)
        {
            const auto start = (int) std::round (beat * period);

            if (start >= numSamples)
                break;

            for (int i = 0; i < clickLength && start + i < numSamples; ++i)
            {
                const auto decay = std::exp (-5.0 * i / clickLength);
                const auto tone = std::sin (juce::MathConstants<double>::twoPi * toneFrequency * i / sampleRate);

                for (int c = 0; c < numChannels; ++c)
                    audio.setSample (c, start + i, (float) (0.8 * decay * tone));
            }
        }

        return audio;
    }

    /** A different tone on every channel: channel c is a sine of (c + 1) * 220 Hz at
        amplitude 0.8 / (c + 1), so a swapped or missing channel shows. */
    inline juce::AudioBuffer<float> channelTones (int numChannels, int numSamples, double sampleRate)
    {
        juce::AudioBuffer<float> audio (numChannels, numSamples);

        for (int c = 0; c < numChannels; ++c)
        {
            const auto frequency = 220.0 * (c + 1);
            const auto amplitude = 0.8 / (c + 1);

            for (int i = 0; i < numSamples; ++i)
                audio.setSample (c, i, (float) (amplitude * std::sin (juce::MathConstants<double>::twoPi * frequency * i / sampleRate)));
        }

        return audio;
    }
} // namespace AudioFileFixtures
