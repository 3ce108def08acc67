#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#if JUCE_LINUX
 #include <dlfcn.h>
#endif

#include <atomic>
#include <chrono>
#include <thread>

// The VST3 module in a host window: the editor opens in a real top-level window on the
// X display, the way a host shows it, while another thread processes audio as a host's
// audio thread does. Needs a display; CTest runs it in a private Xvfb (tests/e2e/xvfb.py).

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;

    std::unique_ptr<juce::AudioPluginInstance> createInstance (juce::VST3PluginFormat& format, juce::String& error)
    {
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, juce::File (TOLVANE_VST3_BUNDLE).getFullPathName());

        if (found.size() != 1)
        {
            error = "expected one plug-in in " + juce::String (TOLVANE_VST3_BUNDLE) + ", found " + juce::String (found.size());
            return nullptr;
        }

        return format.createInstanceFromDescription (*found.getFirst(), sampleRate, blockSize, error);
    }

    /** Calls processBlock at the pace of a real device until destroyed. */
    class AudioThread final
    {
    public:
        explicit AudioThread (juce::AudioProcessor& p) : processor (p), thread ([this] { run(); }) {}

        ~AudioThread()
        {
            stopRequested = true;
            thread.join();
        }

        int blocksProcessed() const noexcept { return blocks.load(); }
        float loudestSample() const noexcept { return peak.load(); }

    private:
        void run()
        {
            juce::AudioBuffer<float> buffer (2, blockSize);
            juce::MidiBuffer midi;
            const auto period = std::chrono::microseconds (static_cast<int> (1.0e6 * blockSize / sampleRate));
            auto next = std::chrono::steady_clock::now();

            while (! stopRequested)
            {
                buffer.clear();
                processor.processBlock (buffer, midi);
                peak = juce::jmax (peak.load(), buffer.getMagnitude (0, blockSize));
                ++blocks;

                next += period;
                std::this_thread::sleep_until (next);
            }
        }

        juce::AudioProcessor& processor;
        std::atomic<bool> stopRequested { false };
        std::atomic<int> blocks { 0 };
        std::atomic<float> peak { 0.0f };
        std::thread thread;
    };

    /** A host's plug-in window: a top-level window that owns the plug-in's editor. */
    class HostWindow final : public juce::DocumentWindow
    {
    public:
        explicit HostWindow (juce::AudioProcessorEditor* editor)
            : DocumentWindow ("Tolvane", juce::Colours::black, DocumentWindow::closeButton)
        {
            setContentOwned (editor, true);
            setTopLeftPosition (40, 40);
            setVisible (true);
        }

        void closeButtonPressed() override {}
    };

    /** A JUCE host is a JUCE application: only in one does the framework make Xlib
        thread-safe (XInitThreads, which must precede every other Xlib call) and install
        X error handlers that log instead of ending the process. A bare window manager-less
        X server lacks atoms such as _NET_WM_STATE, and the framework's queries of them
        would otherwise end the test with Xlib's default "BadAtom" handler. */
    void behaveLikeAJuceApplication()
    {
        if (! juce::JUCEApplicationBase::isStandaloneApp())
            juce::JUCEApplicationBase::createInstance = [] () -> juce::JUCEApplicationBase* { return nullptr; };
    }

    /** Keeps the plug-in's shared object and the X library (which both copies of the
        framework load and unload at run time) mapped until the process ends, so that a
        leak report at exit can still name the functions that allocated. */
    void keepModulesMappedForLeakReports()
    {
       #if JUCE_LINUX
        const auto so = juce::File (TOLVANE_VST3_BUNDLE).getChildFile ("Contents/x86_64-linux/Tolvane.so");

        for (const auto& path : { so.getFullPathName(), juce::String ("libX11.so.6") })
            dlopen (path.toRawUTF8(), RTLD_LAZY | RTLD_NODELETE);
       #endif
    }

    void runMessageLoopFor (int milliseconds)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
    }

    /** Runs the message loop until the condition holds, for at least minimumMs and at most
        timeoutMs; answers whether it held. */
    template <typename Condition>
    bool runMessageLoopUntil (Condition&& holds, int minimumMs, int timeoutMs)
    {
        const auto start = juce::Time::getMillisecondCounter();
        const auto elapsed = [start] { return (int) (juce::Time::getMillisecondCounter() - start); };

        while (elapsed() < timeoutMs)
        {
            if (elapsed() >= minimumMs && holds())
                return true;

            runMessageLoopFor (5);
        }

        return holds();
    }
} // namespace

TEST (Vst3EditorWindow, OpensAndClosesFiftyTimesInATopLevelWindowWhileAudioRuns)
{
    behaveLikeAJuceApplication();
    keepModulesMappedForLeakReports();

    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        GTEST_SKIP() << "needs an X display; run it through tests/e2e/xvfb.py";

    juce::VST3PluginFormat format;
    juce::String error;
    auto instance = createInstance (format, error);
    ASSERT_NE (instance, nullptr) << error;
    ASSERT_TRUE (instance->hasEditor());

    instance->prepareToPlay (sampleRate, blockSize);

    {
        AudioThread audio (*instance);

        for (int round = 0; round < 50; ++round)
        {
            auto* editor = instance->createEditorIfNeeded();
            ASSERT_NE (editor, nullptr) << "round " << round;
            ASSERT_EQ (instance->getActiveEditor(), editor);

            {
                HostWindow window (editor);
                ASSERT_TRUE (window.isOnDesktop());

                // Until the editor shows on screen while the audio thread has processed a
                // few more blocks, and for long enough that the editor's 33 ms refresh
                // timer has fired a few times meanwhile.
                const auto blocksBefore = audio.blocksProcessed();
                const auto shownWhileAudioRuns = [&]
                {
                    return editor->isShowing() && window.getPeer() != nullptr
                        && audio.blocksProcessed() >= blocksBefore + 4;
                };

                EXPECT_TRUE (runMessageLoopUntil (shownWhileAudioRuns, 120, 10000))
                    << "round " << round << ": after 10 s the editor is " << (editor->isShowing() ? "" : "not ")
                    << "showing, the window " << (window.getPeer() != nullptr ? "has" : "has no")
                    << " peer, and " << (audio.blocksProcessed() - blocksBefore) << " blocks were processed meanwhile";

                EXPECT_EQ (editor->getWidth(), 1100) << "round " << round;
                EXPECT_EQ (editor->getHeight(), 720) << "round " << round;
            }

            // The window deleted the editor, which told the instance so.
            EXPECT_EQ (instance->getActiveEditor(), nullptr) << "round " << round;
            runMessageLoopFor (10);
        }

        // Nothing is loaded into a fresh instance: it stays silent throughout.
        EXPECT_EQ (audio.loudestSample(), 0.0f);
    }

    instance->releaseResources();
}
