#include "TempoDetector.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#if defined (__x86_64__) || defined (_M_X64)
 #define TOLVANE_TEMPO_X64 1
 #include <immintrin.h>
 #if defined (_MSC_VER) && ! defined (__clang__)
  #include <intrin.h>
  #define TOLVANE_TARGET_AVX2
 #else
  #define TOLVANE_TARGET_AVX2 __attribute__ ((target ("avx2")))
 #endif
#else
 #define TOLVANE_TEMPO_X64 0
#endif

// Every product and every sum in this file is rounded on its own, in the order written:
// no multiply and add may be fused, or the kernels would stop matching each other.
// (GCC contracts nothing in ISO C++ mode, which the build uses.)
#if defined (__clang__)
 #pragma STDC FP_CONTRACT OFF
#elif defined (_MSC_VER)
 #pragma fp_contract (off)
#endif

namespace
{
    //==============================================================================
    constexpr int candidateBeatCounts[] = { 1, 2, 3, 4, 6, 8, 12, 16, 32, 64 };
    constexpr double weightedErrorFactor = 0.5; // for 4, 8 and 16 beats
    constexpr double lowestTempo = 60.0;
    constexpr double highestTempo = 200.0;
    constexpr double startError = 1e9;
    constexpr double hopDivisor = 4000.0;
    constexpr int leastEnvelopeFrames = 100;
    constexpr double leastCorrelation = 0.2;
    constexpr double secondsPerMinute = 60.0;

    /** 2^31: a double below it truncates into an int. */
    constexpr double intLimit = 2147483648.0;

    //==============================================================================
    /** cross / sqrt (tail * head), or 0 when that root is not positive. */
    double correlationOf (double cross, double head, double tail) noexcept
    {
        const auto root = std::sqrt (tail * head);
        return root > 0.0 ? cross / root : 0.0;
    }

    TempoDetector::LagMatch findBestLagDirect (const float* envelope, int numFrames, int minLag, int maxLag) noexcept
    {
        const auto half = numFrames / 2;
        TempoDetector::LagMatch best { minLag, -1.0 };

        for (auto lag = minLag; lag <= maxLag; ++lag)
        {
            double cross = 0.0, head = 0.0, tail = 0.0;

            for (int k = 0; k < half; ++k)
            {
                const auto a = (double) envelope[k];
                const auto b = (double) envelope[k + lag];
                cross += a * b;
                head += a * a;
                tail += b * b;
            }

            const auto correlation = correlationOf (cross, head, tail);

            if (correlation > best.correlation)
                best = { lag, correlation };
        }

        return best;
    }

    //==============================================================================
    /*  The blocked kernels carry lanes x rows lags through each pass over the envelope.

        Lag minLag + j * stride + i sits in lane j of row i. A window holds the envelope
        as doubles, lane-interleaved: lane j of window row g is frame first + g + j * stride.
        For frame k of a pass that starts at frame first - minLag, the value that lag row i
        multiplies is then lane j of window row (k - start) + i, so the lags of one row
        read one contiguous group of lanes.

        A kernel call adds `count` frames to the cross and tail sums of one block of rows:
          frames     the count envelope values of the pass, widened to double
          window     the window, from the block's first row on
          cross/tail the block's rows x lanes running sums, in the same layout
        Each sum takes its terms in frame order, so every lag's sums come out exactly as
        the direct loops make them.
    */
    using BlockKernel = void (*) (const double* frames, int count, const double* window, double* cross, double* tail);

    constexpr int portableLanes = 1, portableRows = 8;

    void accumulatePortable (const double* frames, int count, const double* window, double* cross, double* tail) noexcept
    {
        double c[portableRows], t[portableRows];
        std::copy (cross, cross + portableRows, c);
        std::copy (tail, tail + portableRows, t);

        for (int k = 0; k < count; ++k)
        {
            const auto a = frames[k];
            const auto* b = window + k;

            for (int r = 0; r < portableRows; ++r)
            {
                const auto v = b[r];
                c[r] += a * v;
                t[r] += v * v;
            }
        }

        std::copy (c, c + portableRows, cross);
        std::copy (t, t + portableRows, tail);
    }

#if TOLVANE_TEMPO_X64
    constexpr int sse2Lanes = 2, sse2Rows = 6;

    inline void addLagsSse2 (__m128d& cross, __m128d& tail, __m128d a, const double* b) noexcept
    {
        const auto v = _mm_loadu_pd (b);
        cross = _mm_add_pd (cross, _mm_mul_pd (a, v));
        tail = _mm_add_pd (tail, _mm_mul_pd (v, v));
    }

    void accumulateSse2 (const double* frames, int count, const double* window, double* cross, double* tail) noexcept
    {
        auto c0 = _mm_loadu_pd (cross), c1 = _mm_loadu_pd (cross + 2), c2 = _mm_loadu_pd (cross + 4);
        auto c3 = _mm_loadu_pd (cross + 6), c4 = _mm_loadu_pd (cross + 8), c5 = _mm_loadu_pd (cross + 10);
        auto t0 = _mm_loadu_pd (tail), t1 = _mm_loadu_pd (tail + 2), t2 = _mm_loadu_pd (tail + 4);
        auto t3 = _mm_loadu_pd (tail + 6), t4 = _mm_loadu_pd (tail + 8), t5 = _mm_loadu_pd (tail + 10);

        for (int k = 0; k < count; ++k)
        {
            const auto a = _mm_load1_pd (frames + k);
            const auto* b = window + sse2Lanes * k;
            addLagsSse2 (c0, t0, a, b);
            addLagsSse2 (c1, t1, a, b + 2);
            addLagsSse2 (c2, t2, a, b + 4);
            addLagsSse2 (c3, t3, a, b + 6);
            addLagsSse2 (c4, t4, a, b + 8);
            addLagsSse2 (c5, t5, a, b + 10);
        }

        _mm_storeu_pd (cross, c0);
        _mm_storeu_pd (cross + 2, c1);
        _mm_storeu_pd (cross + 4, c2);
        _mm_storeu_pd (cross + 6, c3);
        _mm_storeu_pd (cross + 8, c4);
        _mm_storeu_pd (cross + 10, c5);
        _mm_storeu_pd (tail, t0);
        _mm_storeu_pd (tail + 2, t1);
        _mm_storeu_pd (tail + 4, t2);
        _mm_storeu_pd (tail + 6, t3);
        _mm_storeu_pd (tail + 8, t4);
        _mm_storeu_pd (tail + 10, t5);
    }

    constexpr int avx2Lanes = 4, avx2Rows = 4;

    TOLVANE_TARGET_AVX2 inline void addLagsAvx2 (__m256d& cross, __m256d& tail, __m256d a, const double* b) noexcept
    {
        const auto v = _mm256_loadu_pd (b);
        cross = _mm256_add_pd (cross, _mm256_mul_pd (a, v));
        tail = _mm256_add_pd (tail, _mm256_mul_pd (v, v));
    }

    TOLVANE_TARGET_AVX2 void accumulateAvx2 (const double* frames, int count, const double* window, double* cross, double* tail) noexcept
    {
        auto c0 = _mm256_loadu_pd (cross), c1 = _mm256_loadu_pd (cross + 4);
        auto c2 = _mm256_loadu_pd (cross + 8), c3 = _mm256_loadu_pd (cross + 12);
        auto t0 = _mm256_loadu_pd (tail), t1 = _mm256_loadu_pd (tail + 4);
        auto t2 = _mm256_loadu_pd (tail + 8), t3 = _mm256_loadu_pd (tail + 12);

        for (int k = 0; k < count; ++k)
        {
            const auto a = _mm256_broadcast_sd (frames + k);
            const auto* b = window + avx2Lanes * k;
            addLagsAvx2 (c0, t0, a, b);
            addLagsAvx2 (c1, t1, a, b + 4);
            addLagsAvx2 (c2, t2, a, b + 8);
            addLagsAvx2 (c3, t3, a, b + 12);
        }

        _mm256_storeu_pd (cross, c0);
        _mm256_storeu_pd (cross + 4, c1);
        _mm256_storeu_pd (cross + 8, c2);
        _mm256_storeu_pd (cross + 12, c3);
        _mm256_storeu_pd (tail, t0);
        _mm256_storeu_pd (tail + 4, t1);
        _mm256_storeu_pd (tail + 8, t2);
        _mm256_storeu_pd (tail + 12, t3);
    }

    bool cpuRunsAvx2() noexcept
    {
       #if defined (_MSC_VER) && ! defined (__clang__)
        int info[4] {};
        __cpuid (info, 0);

        if (info[0] < 7)
            return false;

        __cpuid (info, 1);
        constexpr int osxsave = 1 << 27, avx = 1 << 28;

        // The CPU must have AVX and the operating system must save the YMM registers.
        if ((info[2] & osxsave) == 0 || (info[2] & avx) == 0 || (_xgetbv (0) & 6) != 6)
            return false;

        __cpuidex (info, 7, 0);
        return (info[1] & (1 << 5)) != 0;
       #else
        return __builtin_cpu_supports ("avx2") != 0;
       #endif
    }
#endif

    //==============================================================================
    TempoDetector::LagMatch findBestLagBlocked (const float* envelope, int numFrames, int minLag, int maxLag,
                                                int lanes, int rows, BlockKernel kernel)
    {
        const auto half = numFrames / 2;
        const auto numLags = maxLag - minLag + 1;
        const auto lagsPerLane = (numLags + lanes - 1) / lanes;
        const auto stride = (lagsPerLane + rows - 1) / rows * rows;
        const auto numSums = (size_t) stride * (size_t) lanes;

        std::vector<double> cross (numSums), tail (numSums);

        // The frames of one pass and their window stay in the second-level cache.
        constexpr int framesPerPass = 4096;
        constexpr size_t alignment = 64;
        const auto windowRows = (size_t) (framesPerPass + stride);
        std::vector<double> heads ((size_t) framesPerPass);
        std::vector<double> windowStorage (windowRows * (size_t) lanes + alignment / sizeof (double));
        auto* window = windowStorage.data();

        while (reinterpret_cast<std::uintptr_t> (window) % alignment != 0)
            ++window;

        for (int start = 0; start < half; start += framesPerPass)
        {
            const auto count = std::min (framesPerPass, half - start);
            const auto first = (std::int64_t) start + minLag;
            const auto numRows = count + stride;

            for (int k = 0; k < count; ++k)
                heads[(size_t) k] = (double) envelope[start + k];

            for (int g = 0; g < numRows; ++g)
            {
                for (int j = 0; j < lanes; ++j)
                {
                    const auto frame = first + g + (std::int64_t) j * stride;
                    window[(size_t) g * (size_t) lanes + (size_t) j] = frame < numFrames ? (double) envelope[frame] : 0.0;
                }
            }

            for (int row = 0; row < stride; row += rows)
            {
                const auto offset = (size_t) row * (size_t) lanes;
                kernel (heads.data(), count, window + offset, cross.data() + offset, tail.data() + offset);
            }
        }

        // The head sum is the same for every lag.
        double head = 0.0;

        for (int k = 0; k < half; ++k)
        {
            const auto a = (double) envelope[k];
            head += a * a;
        }

        TempoDetector::LagMatch best { minLag, -1.0 };

        for (int j = 0; j < lanes; ++j)
        {
            for (int i = 0; i < stride; ++i)
            {
                const auto lag = minLag + j * stride + i;

                if (lag > maxLag)
                    return best;

                const auto index = (size_t) i * (size_t) lanes + (size_t) j;
                const auto correlation = correlationOf (cross[index], head, tail[index]);

                if (correlation > best.correlation)
                    best = { lag, correlation };
            }
        }

        return best;
    }

    TempoDetector::Kernel resolve (TempoDetector::Kernel kernel) noexcept
    {
        using Kernel = TempoDetector::Kernel;

        if (kernel != Kernel::fastest)
            return kernel;

        if (TempoDetector::isSupported (Kernel::avx2))
            return Kernel::avx2;

        return TempoDetector::isSupported (Kernel::sse2) ? Kernel::sse2 : Kernel::portable;
    }
} // namespace

//==============================================================================
bool TempoDetector::isSupported (Kernel kernel) noexcept
{
    switch (kernel)
    {
        case Kernel::direct:
        case Kernel::portable:
        case Kernel::fastest:
            return true;

        case Kernel::sse2:
            return TOLVANE_TEMPO_X64 != 0;

        case Kernel::avx2:
           #if TOLVANE_TEMPO_X64
           {
               static const bool supported = cpuRunsAvx2();
               return supported;
           }
           #else
            return false;
           #endif
    }

    return false;
}

TempoDetector::LagMatch TempoDetector::findBestLag (const float* envelope, int numFrames, int minLag, int maxLag, Kernel kernel)
{
    jassert (1 <= minLag && minLag <= maxLag && maxLag <= numFrames / 2);

    switch (resolve (kernel))
    {
        case Kernel::portable:
            return findBestLagBlocked (envelope, numFrames, minLag, maxLag, portableLanes, portableRows, accumulatePortable);

       #if TOLVANE_TEMPO_X64
        case Kernel::sse2:
            return findBestLagBlocked (envelope, numFrames, minLag, maxLag, sse2Lanes, sse2Rows, accumulateSse2);

        case Kernel::avx2:
            if (isSupported (Kernel::avx2))
                return findBestLagBlocked (envelope, numFrames, minLag, maxLag, avx2Lanes, avx2Rows, accumulateAvx2);

            return findBestLagBlocked (envelope, numFrames, minLag, maxLag, sse2Lanes, sse2Rows, accumulateSse2);
       #else
        case Kernel::sse2:
        case Kernel::avx2:
       #endif
        case Kernel::direct:
        case Kernel::fastest:
            break;
    }

    return findBestLagDirect (envelope, numFrames, minLag, maxLag);
}

//==============================================================================
double TempoDetector::fitWholeBeats (int numSamples, double sampleRate) noexcept
{
    if (numSamples <= 0 || ! (sampleRate > 0.0))
        return 0.0;

    const auto duration = (double) numSamples / sampleRate;
    auto bestError = startError;
    auto result = 0.0;

    for (auto beats : candidateBeatCounts)
    {
        const auto tempo = ((double) beats / duration) * secondsPerMinute;

        if (! (tempo >= lowestTempo && tempo <= highestTempo))
            continue;

        const auto nearest = std::round (tempo);
        auto error = std::abs (tempo - nearest);

        if (beats == 4 || beats == 8 || beats == 16)
            error *= weightedErrorFactor;

        if (error < bestError)
        {
            bestError = error;
            result = nearest;
        }
    }

    return result;
}

double TempoDetector::detect (const juce::AudioBuffer<float>& buffer, double sampleRate, Kernel kernel)
{
    const auto length = buffer.getNumSamples();

    if (length == 0 || ! (sampleRate > 0.0))
        return 0.0;

    if (const auto tempo = fitWholeBeats (length, sampleRate); tempo > 0.0)
        return tempo;

    // Envelope autocorrelation. Rates whose hop overflows an int (or that are infinite)
    // have no envelope.
    const auto exactHop = sampleRate / hopDivisor;

    if (buffer.getNumChannels() < 1 || ! (exactHop < intLimit))
        return 0.0;

    const auto hop = std::max (1, (int) exactHop);
    const auto numFrames = length / hop;

    if (numFrames < leastEnvelopeFrames)
        return 0.0;

    // The envelope rate lies below 8000 Hz, so both lags fit an int. Below 10/3 Hz the
    // shortest lag would be 0, a period of no time at all.
    const auto envelopeRate = sampleRate / hop;
    const auto minLag = (int) ((envelopeRate * secondsPerMinute) / highestTempo);
    const auto maxLag = std::min ((int) ((envelopeRate * secondsPerMinute) / lowestTempo), numFrames / 2);

    if (minLag < 1 || minLag >= maxLag)
        return 0.0;

    std::vector<float> envelope ((size_t) numFrames);
    const auto* samples = buffer.getReadPointer (0);

    for (size_t i = 0; i < envelope.size(); ++i)
    {
        const auto* frame = samples + i * (size_t) hop;
        auto sum = 0.0f;

        for (int j = 0; j < hop; ++j)
            sum += std::abs (frame[j]);

        envelope[i] = sum / (float) hop;
    }

    const auto match = findBestLag (envelope.data(), numFrames, minLag, maxLag, kernel);

    if (match.correlation < leastCorrelation)
        return 0.0;

    return std::round (secondsPerMinute / ((double) match.lag / envelopeRate));
}
