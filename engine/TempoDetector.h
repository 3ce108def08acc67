#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

//==============================================================================
/**
    Estimates the tempo of a loop in whole beats per minute.

    The first stage assumes that the loop holds a whole number of beats and tries a
    fixed list of beat counts; it looks only at the length and the sample rate. Only
    when no count gives a tempo from 60 to 200 BPM does the second stage autocorrelate
    the amplitude envelope of the first channel, over the lags from the beat period of
    200 BPM to that of 60 BPM.

    The autocorrelation can be computed by several kernels. They all accumulate each
    lag's sums in the same order from the same values, so they give bit-identical
    results; they differ only in how many lags they carry through one pass over the
    envelope.
*/
class TempoDetector final
{
public:
    //==============================================================================
    /** Ways of computing the envelope autocorrelation. */
    enum class Kernel
    {
        direct,   /**< one lag after another: the plain nested loops */
        portable, /**< several lags per pass over the envelope, plain C++ */
        sse2,     /**< several lags per pass, two lags to a register (x86-64 only) */
        avx2,     /**< several lags per pass, four lags to a register (x86-64 CPUs with AVX2) */
        fastest   /**< the fastest of the above that this machine runs */
    };

    /** True when the kernel can run on this machine. */
    static bool isSupported (Kernel kernel) noexcept;

    //==============================================================================
    /** The tempo of a buffer in whole beats per minute, or 0 when none is found.

        Sample rates that are not finite and positive give 0, and so do rates whose
        envelope hop would not fit an int or whose shortest lag would be 0 (below
        10/3 Hz). A buffer without channels has no envelope: only the first stage can
        find its tempo.

        Throws std::bad_alloc when the envelope cannot be allocated.
    */
    static double detect (const juce::AudioBuffer<float>& buffer, double sampleRate, Kernel kernel = Kernel::fastest);

    /** The first stage: the whole tempo at which numSamples hold a whole number of beats
        from the list 1, 2, 3, 4, 6, 8, 12, 16, 32, 64, or 0 when none lies in 60 to 200 BPM.
        Between near fits, 4, 8 and 16 beats count their rounding error half.
    */
    static double fitWholeBeats (int numSamples, double sampleRate) noexcept;

    //==============================================================================
    /** A lag of the envelope autocorrelation and its normalised correlation. */
    struct LagMatch
    {
        int lag = 0;
        double correlation = -1.0;
    };

    /** The lag from minLag to maxLag whose correlation over the first numFrames / 2 envelope
        values is highest; the earliest lag wins ties. A lag whose sums have no energy
        correlates 0. Needs 1 <= minLag <= maxLag <= numFrames / 2.

        Throws std::bad_alloc when a blocked kernel cannot allocate its working memory.
    */
    static LagMatch findBestLag (const float* envelope, int numFrames, int minLag, int maxLag, Kernel kernel);

    TempoDetector() = delete;
};
