/*
 * Tests the editor's file choosers: each test gets its own temporary sandbox and a HOME folder
 * inside it with a Desktop folder, so the export dialog's starting folder is known. FakeFileDialog
 * records each dialog call's arguments and working folder and supplies a preset answer, a cancel
 * or a delayed answer. Dialogs end and report back asynchronously, so tests wait with waitForCalls
 * and waitForDialogsToEnd and pump posted messages with dispatchUntil before checking loaded
 * tracks or written files. The fixture builds the processor and then the editor, and tears down
 * the editor before waiting for dialogs, restoring HOME and deleting the sandbox.
 */
#include <gtest/gtest.h>

#include "EditorTestAccess.h"
#include "FakeFileDialog.h"

#include <cstdlib>

namespace juce
{
    // Readable failure messages for the dialog's arguments and folders.
    inline void PrintTo (const StringArray& strings, std::ostream* os) { *os << "[" << strings.joinIntoString (" | ") << "]"; }
    // These overloads are in namespace juce, so GoogleTest finds them by argument-dependent lookup
    // when it prints failed comparisons.
    inline void PrintTo (const File& file, std::ostream* os) { *os << file.getFullPathName(); }
} // namespace juce

namespace
{
    /** An editor whose file dialogs are answered by FakeFileDialog, in a home folder
        of its own (with a Desktop folder) so that the export's starting place is known. */
    class FileChoosers : public testing::Test
    {
    protected:
        void SetUp() override
        {
            // HOME is remembered, or an empty string if it is unset, so that TearDown can put it
            // back.
            previousHome = getenv ("HOME") != nullptr ? getenv ("HOME") : "";
            ASSERT_TRUE (sandbox.createDirectory());
            useHome ("home");

            // The editor is created only after HOME points into the sandbox.
            editor.reset (dynamic_cast<TolvaneEditor*> (processor.createEditor()));
            ASSERT_NE (editor, nullptr);
            access = std::make_unique<TolvaneEditorTestAccess> (*editor);
        }

        void TearDown() override
        {
            // The access wrapper refers to the editor, so it goes first; destroying the editor
            // then ends its choosers, and only after that can the dialogs be waited for.
            access.reset();
            editor.reset();
            EXPECT_TRUE (dialog.waitForDialogsToEnd()) << "a dialog program outlived its editor";
            setenv ("HOME", previousHome.toRawUTF8(), 1);
            sandbox.deleteRecursively();
        }

        /** Makes a folder of the sandbox, with a Desktop folder inside, the user's home. */
        juce::File useHome (const juce::String& name)
        {
            const auto home = sandbox.getChildFile (name);
            home.getChildFile ("Desktop").createDirectory();
            // The variable is overwritten for the whole process, so every later home-folder lookup
            // sees this folder.
            setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
            return home;
        }

        /** A short stereo 16-bit WAV file of clicks. */
        juce::File writeWav (const juce::String& name)
        {
            const auto file = sandbox.getChildFile (name);
            // 22050 frames at 44100 Hz make half a second, with a click every 5512 samples: at 0,
            // 5512, 11024, 16536 and 22048.
            juce::AudioBuffer<float> audio (2, 22050);
            audio.clear();

            for (int i = 0; i < audio.getNumSamples(); i += 5512)
                for (int c = 0; c < 2; ++c)
                    audio.setSample (c, i, 0.8f);

            auto stream = std::make_unique<juce::FileOutputStream> (file);
            juce::WavAudioFormat wav;
            // The writer takes ownership of the stream only once it has been created; until then
            // the unique_ptr still holds the stream and would delete it on failure.
            std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), 44100.0, 2, 16, {}, 0));

            if (writer == nullptr)
                throw std::runtime_error ("cannot write the test WAV file");

            // The writer now owns the stream, and it finishes the file when it goes out of scope
            // at return, before any test reads it.
            stream.release();
            writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
            return file;
        }

        /** Gives track 0 one second of sound, so that there is a mix to export. */
        void giveTrackSound()
        {
            // One second of silence with a single nonzero sample is enough for an export to have a
            // mix to write.
            processor.sourceBuffers[0].setSize (2, 44100);
            processor.sourceBuffers[0].clear();
            processor.sourceBuffers[0].setSample (0, 100, 0.5f);
            processor.trackSampleRates[0] = 44100.0;
            processor.rebuildTrackBuffers();
        }

        static bool isWav (const juce::File& file)
        {
            auto stream = file.createInputStream();

            if (stream == nullptr)
                return false;

            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (stream.release(), true));
            // The reader owns the stream it receives; a file counts only if it is 24-bit stereo,
            // unlike the 16-bit files that writeWav produces.
            return reader != nullptr && reader->numChannels == 2 && reader->bitsPerSample == 24;
        }

        bool trackLoaded (int track, const juce::File& file) const
        {
            // Both the recorded path and a non-empty buffer are required, since either one alone
            // could be left over from another step.
            return processor.trackFiles[(size_t) track] == file && processor.sourceBuffers[(size_t) track].getNumSamples() > 0;
        }

        // The dialog is declared first, so it is destroyed last, after the editor and the
        // processor.
        FakeFileDialog dialog;
        // A new Uuid gives each run its own sandbox folder.
        juce::File sandbox { juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tolvane-choosers-" + juce::Uuid().toString()) };
        juce::String previousHome;
        TolvaneProcessor processor;
        std::unique_ptr<TolvaneEditor> editor;
        std::unique_ptr<TolvaneEditorTestAccess> access;
    };

    /** A press on the editor at a point, with a mouse button, modifiers and click count. */
    juce::MouseEvent pressAt (juce::Component& editor, float x, float y,
                              juce::ModifierKeys mods = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                              int clicks = 1)
    {
        const auto now = juce::Time::getCurrentTime();
        const juce::Point<float> position (x, y);

        // The editor is both the event and the originating component, with the press position
        // doubling as the mouse-down position and the press time as now.
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                                 juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                                 &editor, &editor, now, position, now, clicks, false);
    }

    juce::StringArray openArguments (int track)
    {
        // The title numbers tracks from 1, so track 3 shows as "Track 4".
        return { "--file-selection", "--title=Select WAV for Track " + juce::String (track + 1), "--file-filter=*.wav" };
    }

    const juce::StringArray exportArguments { "--file-selection", "--title=Export Mix to WAV", "--save",
                                              "--file-filter=*.wav", "--filename=Tolvane_export.wav" };
} // namespace

// The folder box for row d spans x 138 to 160 and y top to top + 22, where top = 77 + 100d; the
// edges are half-open, so 159.9 is inside but 160 is not.
TEST_F (FileChoosers, FolderBoxesOpenTheirTracksChooserForAnyButton)
{
    using M = juce::ModifierKeys;
    const M left (M::leftButtonModifier), right (M::rightButtonModifier), middle (M::middleButtonModifier);

    struct Case
    {
        const char* what;
        float x, y;
        int row; // -1: no chooser
        M mods = M (M::leftButtonModifier);
        int clicks = 1;
    };

    std::vector<Case> cases;

    for (int d = 0; d < numTracks; ++d)
    {
        const auto top = (float) (77 + 100 * d);
        cases.push_back ({ "top-left corner", 138.0f, top, d });
        cases.push_back ({ "just inside the bottom-right corner", 159.9f, top + 21.9f, d });
        cases.push_back ({ "right edge (x 160)", 160.0f, top + 10.0f, -1 });
        cases.push_back ({ "bottom edge (y top + 22)", 148.0f, top + 22.0f, -1 });
        cases.push_back ({ "left of the box", 137.9f, top + 10.0f, -1 });
        cases.push_back ({ "above the box", 148.0f, top - 0.1f, -1 });
        cases.push_back ({ "number badge", 46.0f, top + 11.0f, -1 });
        cases.push_back ({ "track name", 90.0f, top + 11.0f, -1 });
    }

    // Row 2's box starts at y 277, so 288 is inside it; this and the next two cases show that any
    // button, modifier or click count opens the chooser.
    cases.push_back ({ "right button", 149.0f, 288.0f, 2, right });
    cases.push_back ({ "middle button", 149.0f, 388.0f, 3, middle });
    cases.push_back ({ "double click with shift and control", 149.0f, 488.0f, 4,
                       M (M::leftButtonModifier | M::shiftModifier | M::ctrlModifier), 2 });
    // Row 0's box ends at y 99 and row 1's starts at 177, so y 140 hits neither.
    cases.push_back ({ "between two rows", 149.0f, 140.0f, -1 });
    cases.push_back ({ "on the waveform area", 600.0f, 400.0f, -1 });
    cases.push_back ({ "right button outside", 170.0f, 88.0f, -1, right });
    cases.push_back ({ "middle button on the badge", 46.0f, 88.0f, -1, middle });

    for (const auto& c : cases)
    {
        const auto* before = access->fileChooser();
        const auto callsBefore = dialog.calls().size();

        editor->mouseDown (pressAt (*editor, c.x, c.y, c.mods, c.clicks));

        const auto where = std::string (c.what) + " at (" + std::to_string (c.x) + ", " + std::to_string (c.y) + ")";

        if (c.row < 0)
        {
            // An unchanged chooser pointer means the press opened nothing.
            EXPECT_EQ (access->fileChooser(), before) << where;
            continue;
        }

        // A new chooser replaces the old one at once; its dialog names the row's track.
        EXPECT_NE (access->fileChooser(), before) << where;
        // The dialog reports its call asynchronously, so the test waits for the count to grow
        // before reading the last call.
        ASSERT_TRUE (dialog.waitForCalls (callsBefore + 1)) << where;
        EXPECT_EQ (dialog.calls().back().arguments, openArguments (c.row)) << where;
    }

    // Two inside cases per row plus the three extra openings give 2 * numTracks + 3 dialog calls.
    EXPECT_EQ (dialog.calls().size(), (size_t) (2 * numTracks + 3));
}

TEST_F (FileChoosers, LoadChooserLoadsOnlyAnExistingFile)
{
    const auto wav = writeWav ("loop.wav");
    const auto folder = sandbox.getChildFile ("a folder.wav");
    ASSERT_TRUE (folder.createDirectory());

    struct Case
    {
        const char* what;
        juce::String answer;
        bool loads;
    };

    // Only the last case names an existing regular file; an empty answer is a cancel, and the
    // folder's .wav name does not make it loadable.
    const Case cases[] = {
        { "cancelled", {}, false },
        { "missing file", sandbox.getChildFile ("gone.wav").getFullPathName(), false },
        { "folder", folder.getFullPathName(), false },
        { "existing file", wav.getFullPathName(), true },
    };

    for (const auto& c : cases)
    {
        dialog.answerWith (c.answer);
        editor->openTrackChooser (3);

        // Each case adds one call, so the case index (&c - cases) plus 1 is the count to wait for.
        ASSERT_TRUE (dialog.waitForCalls ((size_t) (&c - cases) + 1)) << c.what;
        EXPECT_EQ (dialog.calls().back().arguments, openArguments (3)) << c.what;

        // A load is reported back through posted messages, so they are pumped until the track
        // shows the file; the other cases wait until their dialog has ended so that no late load
        // can slip in.
        if (c.loads)
            EXPECT_TRUE (dispatchUntil ([&] { return trackLoaded (3, wav); })) << c.what;
        else
            ASSERT_TRUE (dialog.waitForDialogsToEnd()) << c.what;

        EXPECT_EQ (trackLoaded (3, wav), c.loads) << c.what;
        EXPECT_EQ (processor.sourceBuffers[3].getNumSamples() > 0, c.loads) << c.what;
    }

    // The load reaches the row through the processor's callback.
    EXPECT_TRUE (dispatchUntil ([&] { return access->strip (3).waveform.buffer == &processor.sourceBuffers[3]; }));

    // The chooser was opened for track 3, so every other track stays empty.
    for (int t : { 0, 1, 2, 4, 5 })
        EXPECT_EQ (processor.sourceBuffers[(size_t) t].getNumSamples(), 0) << t;
}

TEST_F (FileChoosers, ExportButtonStartsAtTheDesktopOnEveryPress)
{
    giveTrackSound();

    // The first export goes somewhere else entirely ...
    const auto elsewhere = sandbox.getChildFile ("elsewhere");
    ASSERT_TRUE (elsewhere.createDirectory());
    dialog.answerWith (elsewhere.getChildFile ("first.wav"));

    // The first export is answered with a folder outside the home folder, so a later start at the
    // Desktop cannot be the last used folder.
    ASSERT_TRUE (click (access->exportButton()));
    ASSERT_TRUE (dialog.waitForCalls (1));
    EXPECT_EQ (dialog.calls()[0].arguments, exportArguments);
    EXPECT_EQ (dialog.calls()[0].workingDirectory, sandbox.getChildFile ("home/Desktop"));
    EXPECT_TRUE (dispatchUntil ([&] { return isWav (elsewhere.getChildFile ("first.wav")); }));

    // ... and the next one starts at the desktop again, worked out afresh.
    useHome ("other home");
    dialog.cancel();

    ASSERT_TRUE (click (access->exportButton()));
    ASSERT_TRUE (dialog.waitForCalls (2));
    EXPECT_EQ (dialog.calls()[1].arguments, exportArguments);
    EXPECT_EQ (dialog.calls()[1].workingDirectory, sandbox.getChildFile ("other home/Desktop"));

    ASSERT_TRUE (dialog.waitForDialogsToEnd());
    // The cancelled second export must leave the new Desktop empty.
    EXPECT_EQ (sandbox.getChildFile ("other home/Desktop").getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

TEST_F (FileChoosers, ExportChooserWritesToExactlyThePathChosen)
{
    giveTrackSound();

    const auto existing = sandbox.getChildFile ("existing.wav");
    ASSERT_TRUE (existing.replaceWithText ("an older file"));
    const auto fresh = sandbox.getChildFile ("new.wav");
    const auto bare = sandbox.getChildFile ("mix without ending");
    const auto folder = sandbox.getChildFile ("folder");
    ASSERT_TRUE (folder.getChildFile ("keep.txt").create());

    struct Case
    {
        const char* what;
        juce::File answer;
        bool writes;
    };

    // A path without .wav is written exactly as given, with no ending added, as the check below
    // confirms; a folder answer writes nothing and leaves its contents alone.
    const Case cases[] = {
        { "existing file, replaced", existing, true },
        { "new file", fresh, true },
        { "path without .wav", bare, true },
        { "folder, left alone", folder, false },
        { "cancelled", juce::File(), false },
    };

    for (const auto& c : cases)
    {
        dialog.answerWith (c.answer);
        editor->launchExportChooser();
        ASSERT_TRUE (dialog.waitForCalls ((size_t) (&c - cases) + 1)) << c.what;

        if (c.writes)
            EXPECT_TRUE (dispatchUntil ([&] { return isWav (c.answer); })) << c.what;
        else
            ASSERT_TRUE (dialog.waitForDialogsToEnd()) << c.what;
    }

    EXPECT_FALSE (sandbox.getChildFile ("mix without ending.wav").exists());
    EXPECT_TRUE (folder.isDirectory());
    EXPECT_TRUE (folder.getChildFile ("keep.txt").existsAsFile());

    // Nothing but the three exports, the folder and the home folder in the sandbox,
    // and nothing on the desktop.
    EXPECT_EQ (sandbox.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 5);
    EXPECT_EQ (sandbox.getChildFile ("home/Desktop").getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

TEST_F (FileChoosers, ReplacedOrOrphanedChooserNeverReportsBack)
{
    giveTrackSound();
    const auto late = sandbox.getChildFile ("late.wav");
    const auto wav = writeWav ("loop.wav");

    // An export dialog that answers late, replaced meanwhile by a load dialog.
    dialog.answerWith (late, 0.5);
    editor->launchExportChooser();
    ASSERT_TRUE (dialog.waitForCalls (1));

    // The cancel is set before the next chooser opens, so it becomes that load dialog's answer.
    dialog.cancel();
    editor->openTrackChooser (0);
    ASSERT_TRUE (dialog.waitForCalls (2));

    // A load dialog that answers late, and an editor closed meanwhile.
    dialog.answerWith (wav, 0.5);
    // This late answer would load track 1 if it reached anything, which the check at the end rules
    // out.
    editor->openTrackChooser (1);
    ASSERT_TRUE (dialog.waitForCalls (3));

    access.reset();
    editor.reset();

    // Both dialogs end, killed with their choosers or answering late, and the framework
    // has looked at them since: neither answer arrives anywhere.
    ASSERT_TRUE (dialog.waitForDialogsToEnd());

    // Neither the replaced export nor the orphaned load may act on its answer: no file is written
    // and track 1 stays empty.
    EXPECT_FALSE (late.exists());
    EXPECT_EQ (processor.sourceBuffers[1].getNumSamples(), 0);
}
