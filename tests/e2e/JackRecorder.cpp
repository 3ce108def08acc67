// jack_recorder: a minimal JACK client that records named output ports of another
// client into a 32-bit float WAV file, for the end-to-end test of the standalone program.
//
//   jack_recorder --out FILE [--client NAME] [--ready FILE] [--progress FILE] [--seconds MAX] SOURCE...
//
// It registers one input port per SOURCE, connects each SOURCE to it as soon as that
// port exists (the program under test may start after the recorder), and records every
// frame from the moment it is activated until it receives SIGINT or SIGTERM, or MAX
// seconds have passed. Then it writes FILE and exits. The server is the one named by
// JACK_DEFAULT_SERVER, as for every JACK client; it is never started from here.
//
// With --progress, it keeps FILE up to date (replacing it whole every few milliseconds)
// with one line, "frames N connected C first F last L": the frames recorded so far, how
// many sources are connected, and the first and last frame that held sound (-1 while
// none has), so that a test can wait for what it needs to have been heard.

#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
    volatile std::sig_atomic_t stopRequested = 0;

    void onSignal (int) { stopRequested = 1; }

    struct Recorder
    {
        jack_client_t* client = nullptr;
        std::vector<jack_port_t*> ports;
        std::vector<float> frames; // interleaved, preallocated for the longest recording
        size_t capacityFrames = 0;
        std::atomic<size_t> recordedFrames { 0 };
        std::atomic<int> xruns { 0 };
    };

    int process (jack_nframes_t n, void* arg)
    {
        auto& r = *static_cast<Recorder*> (arg);
        const auto numChannels = r.ports.size();
        const auto start = r.recordedFrames.load (std::memory_order_relaxed);
        const auto count = std::min<size_t> (n, r.capacityFrames - start);

        for (size_t c = 0; c < numChannels; ++c)
        {
            const auto* in = static_cast<const float*> (jack_port_get_buffer (r.ports[c], n));

            for (size_t i = 0; i < count; ++i)
                r.frames[(start + i) * numChannels + c] = in[i];
        }

        r.recordedFrames.store (start + count, std::memory_order_release);
        return 0;
    }

    int onXrun (void* arg)
    {
        static_cast<Recorder*> (arg)->xruns.fetch_add (1);
        return 0;
    }

    void put32 (std::ofstream& out, uint32_t v)
    {
        const unsigned char b[4] = { static_cast<unsigned char> (v), static_cast<unsigned char> (v >> 8),
                                     static_cast<unsigned char> (v >> 16), static_cast<unsigned char> (v >> 24) };
        out.write (reinterpret_cast<const char*> (b), 4);
    }

    void put16 (std::ofstream& out, uint16_t v)
    {
        const unsigned char b[2] = { static_cast<unsigned char> (v), static_cast<unsigned char> (v >> 8) };
        out.write (reinterpret_cast<const char*> (b), 2);
    }

    bool writeFloatWav (const std::string& path, const float* data, size_t numFrames,
                        uint16_t numChannels, uint32_t sampleRate)
    {
        std::ofstream out (path, std::ios::binary | std::ios::trunc);

        if (! out)
            return false;

        const auto dataBytes = static_cast<uint32_t> (numFrames * numChannels * sizeof (float));

        out.write ("RIFF", 4);
        put32 (out, 4 + (8 + 16) + (8 + dataBytes));
        out.write ("WAVE", 4);
        out.write ("fmt ", 4);
        put32 (out, 16);
        put16 (out, 3); // IEEE float
        put16 (out, numChannels);
        put32 (out, sampleRate);
        put32 (out, sampleRate * numChannels * 4u);
        put16 (out, static_cast<uint16_t> (numChannels * 4u));
        put16 (out, 32);
        out.write ("data", 4);
        put32 (out, dataBytes);
        // Little-endian hosts only, which is every machine this test runs on.
        out.write (reinterpret_cast<const char*> (data), static_cast<std::streamsize> (dataBytes));
        return static_cast<bool> (out);
    }

    /** The first and last frames that held sound, kept up to date as frames arrive. */
    struct SoundSpan
    {
        long long first = -1, last = -1;
        size_t scanned = 0;

        void scan (const Recorder& r, size_t recorded)
        {
            const auto numChannels = r.ports.size();

            for (; scanned < recorded; ++scanned)
            {
                for (size_t c = 0; c < numChannels; ++c)
                {
                    if (std::fabs (r.frames[scanned * numChannels + c]) > soundThreshold)
                    {
                        if (first < 0)
                            first = static_cast<long long> (scanned);

                        last = static_cast<long long> (scanned);
                        break;
                    }
                }
            }
        }

        static constexpr float soundThreshold = 1.0e-7f;
    };

    void writeProgress (const std::string& path, size_t recorded, size_t connected, const SoundSpan& span)
    {
        const auto partial = path + ".partial";

        {
            std::ofstream out (partial, std::ios::trunc);
            out << "frames " << recorded << " connected " << connected << " first " << span.first
                << " last " << span.last << "\n";
        }

        std::rename (partial.c_str(), path.c_str());
    }

    void usage()
    {
        std::fprintf (stderr, "usage: jack_recorder --out FILE [--client NAME] [--ready FILE] [--progress FILE] "
                              "[--seconds MAX] SOURCE...\n");
    }
} // namespace

int main (int argc, char** argv)
{
    std::string outPath, readyPath, progressPath, clientName = "tolvane_recorder";
    double maxSeconds = 120.0;
    std::vector<std::string> sources;

    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;

        if (arg == "--out" && hasValue)             outPath = argv[++i];
        else if (arg == "--client" && hasValue)     clientName = argv[++i];
        else if (arg == "--ready" && hasValue)      readyPath = argv[++i];
        else if (arg == "--progress" && hasValue)   progressPath = argv[++i];
        else if (arg == "--seconds" && hasValue)    maxSeconds = std::stod (argv[++i]);
        else if (arg.rfind ("--", 0) == 0)          { usage(); return 2; }
        else                                        sources.push_back (arg);
    }

    if (outPath.empty() || sources.empty() || maxSeconds <= 0.0)
    {
        usage();
        return 2;
    }

    std::signal (SIGINT, onSignal);
    std::signal (SIGTERM, onSignal);

    Recorder r;
    jack_status_t status {};
    r.client = jack_client_open (clientName.c_str(), JackNoStartServer, &status);

    if (r.client == nullptr)
    {
        std::fprintf (stderr, "jack_recorder: cannot open a client (status 0x%x); is the server running?\n",
                      static_cast<unsigned> (status));
        return 1;
    }

    const auto sampleRate = jack_get_sample_rate (r.client);
    r.capacityFrames = static_cast<size_t> (maxSeconds * sampleRate);
    r.frames.assign (r.capacityFrames * sources.size(), 0.0f);

    for (size_t c = 0; c < sources.size(); ++c)
    {
        const auto name = "in_" + std::to_string (c + 1);
        auto* port = jack_port_register (r.client, name.c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);

        if (port == nullptr)
        {
            std::fprintf (stderr, "jack_recorder: cannot register %s\n", name.c_str());
            jack_client_close (r.client);
            return 1;
        }

        r.ports.push_back (port);
    }

    jack_set_process_callback (r.client, process, &r);
    jack_set_xrun_callback (r.client, onXrun, &r);

    if (jack_activate (r.client) != 0)
    {
        std::fprintf (stderr, "jack_recorder: cannot activate\n");
        jack_client_close (r.client);
        return 1;
    }

    if (! readyPath.empty())
        std::ofstream (readyPath) << sampleRate << "\n";

    std::vector<bool> connected (sources.size(), false);
    SoundSpan span;

    while (stopRequested == 0 && r.recordedFrames.load (std::memory_order_acquire) < r.capacityFrames)
    {
        if (! progressPath.empty())
        {
            const auto recorded = r.recordedFrames.load (std::memory_order_acquire);
            span.scan (r, recorded);
            writeProgress (progressPath, recorded,
                           static_cast<size_t> (std::count (connected.begin(), connected.end(), true)), span);
        }

        for (size_t c = 0; c < sources.size(); ++c)
        {
            if (connected[c] || jack_port_by_name (r.client, sources[c].c_str()) == nullptr)
                continue;

            const int result = jack_connect (r.client, sources[c].c_str(), jack_port_name (r.ports[c]));
            connected[c] = (result == 0 || result == EEXIST);
            std::fprintf (stderr, "jack_recorder: %s %s -> %s\n", connected[c] ? "connected" : "failed to connect",
                          sources[c].c_str(), jack_port_name (r.ports[c]));
        }

        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }

    jack_deactivate (r.client);
    jack_client_close (r.client);

    const auto numFrames = r.recordedFrames.load();
    const auto numChannels = static_cast<uint16_t> (sources.size());

    if (! writeFloatWav (outPath, r.frames.data(), numFrames, numChannels, sampleRate))
    {
        std::fprintf (stderr, "jack_recorder: cannot write %s\n", outPath.c_str());
        return 1;
    }

    size_t numConnected = 0;
    for (const bool c : connected)
        numConnected += c ? 1 : 0;

    std::fprintf (stderr, "jack_recorder: %zu frames at %u Hz, %zu of %zu sources connected, %d xruns\n",
                  numFrames, static_cast<unsigned> (sampleRate), numConnected, sources.size(), r.xruns.load());
    return numConnected == sources.size() ? 0 : 3;
}
