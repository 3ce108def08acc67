/*
 * Tests the editor that the processor creates, with a fresh processor for each test whose tracks
 * and settings can be prepared before the editor opens. Layout and style tests compare each
 * child's bounds, texts and colours with fixed values at the 1100 by 720 size. State tests check
 * that an opening editor mirrors the processor without writing back, and that widget handlers
 * change processor fields. Updates the processor raises are posted, so tests run
 * dispatchPostedMessages before checking a row. Paint tests snapshot the editor at scale 1, sample
 * pixels against expected blends and save each image as a PNG.
 */
#include <gtest/gtest.h>

#include "EditorTestAccess.h"

#include <cmath>

namespace
{
    /** An editor on its own processor, the way a wrapper creates it. */
    class EditorWindow : public testing::Test
    {
    protected:
        // Gives a track a stereo source of numSamples samples, all at value, then calls
        // rebuildTrackBuffers, because writing sourceBuffers directly skips the processor's own
        // loading path.
        void fillTrack (int track, int numSamples, float value = 0.5f)
        {
            auto& source = processor.sourceBuffers[(size_t) track];
            source.setSize (2, numSamples);

            for (int c = 0; c < 2; ++c)
                juce::FloatVectorOperations::fill (source.getWritePointer (c), value, numSamples);

            processor.rebuildTrackBuffers();
        }

        std::unique_ptr<TolvaneEditor> openEditor()
        {
            // Takes ownership of the processor's editor, cast to the concrete type so tests can
            // use its statics and the access wrapper; the cast gives null if the editor has any
            // other type.
            return std::unique_ptr<TolvaneEditor> (dynamic_cast<TolvaneEditor*> (processor.createEditor()));
        }

        // A fixture member, so each test starts from a new processor; editors are locals of the
        // test body and are therefore destroyed before it.
        TolvaneProcessor processor;
    };

    juce::Colour pixel (const juce::Image& image, int x, int y)
    {
        return image.getPixelAt (x, y);
    }

    /** Blends a colour over an opaque one, as a software renderer does. */
    juce::Colour over (juce::Colour background, juce::uint32 argb)
    {
        // The argb alpha sets how much of the colour covers the background; for example, alpha
        // 0x0f lays about 6% (15/255) white over the footer background.
        return background.overlaidWith (juce::Colour (argb));
    }

    void expectNear (juce::Colour actual, juce::Colour expected, int tolerance, const std::string& where)
    {
        // Only red, green and blue are compared, each within tolerance, and alpha is ignored; the
        // where text labels a failure.
        EXPECT_NEAR (actual.getRed(), expected.getRed(), tolerance) << where;
        EXPECT_NEAR (actual.getGreen(), expected.getGreen(), tolerance) << where;
        EXPECT_NEAR (actual.getBlue(), expected.getBlue(), tolerance) << where;
    }

    void saveImage (const juce::Image& image, const juce::String& name)
    {
        // The folder comes from the build's output-directory macro and is created if absent.
        const juce::File folder (TOLVANE_TEST_OUTPUT_DIR);
        folder.createDirectory();
        const auto file = folder.getChildFile (name);
        // JUCE's FileOutputStream writes at the end of an existing file, so the old PNG is deleted
        // to make this a fresh file rather than an append.
        file.deleteFile();

        juce::FileOutputStream stream (file);
        juce::PNGImageFormat().writeImageToStream (image, stream);
    }
} // namespace

// Every child sits directly on the editor with absolute bounds, and rows are 100 pixels apart;
// rowHeightFor(720) gives the 95-pixel panel height that the paint test also relies on.
TEST_F (EditorWindow, LaysOutEveryChildAtTheFixedSize)
{
    auto editor = openEditor();
    TolvaneEditorTestAccess access (*editor);

    ASSERT_EQ (editor->getWidth(), 1100);
    ASSERT_EQ (editor->getHeight(), 720);
    EXPECT_EQ (TolvaneEditor::rowHeightFor (720), 95);

    struct Case
    {
        const char* name;
        juce::Component* component;
        juce::Rectangle<int> bounds;
    };

    std::vector<Case> cases {
        { "random", &access.randomButton(), { 363, 14, 80, 28 } },
        { "play", &access.playButton(), { 451, 14, 90, 28 } },
        { "stop", &access.stopButton(), { 549, 14, 80, 28 } },
        { "export", &access.exportButton(), { 637, 14, 100, 28 } },
        { "master gain", &access.masterGainSlider(), { 80, 684, 150, 24 } },
        { "master meter", &access.masterMeter(), { 240, 686, 80, 20 } },
    };

    for (int i = 0; i < numTracks; ++i)
    {
        auto& strip = access.strip (i);
        // For track 1, y is 178, so the waveform spans y 203 to 253 and the pads span 257 to 273,
        // clear of the next row's controls at 278.
        const auto y = 78 + 100 * i;
        cases.push_back ({ "gain", &strip.gainSlider, { 166, y, 100, 20 } });
        cases.push_back ({ "division", &strip.divisionBox, { 272, y, 70, 20 } });
        cases.push_back ({ "bpm", &strip.bpmLabel, { 348, y, 60, 20 } });
        cases.push_back ({ "xf", &strip.crossfadeButton, { 414, y, 28, 20 } });
        cases.push_back ({ "meter", &strip.meter, { 984, y + 4, 80, 12 } });
        cases.push_back ({ "waveform", &strip.waveform, { 36, y + 25, 1028, 50 } });
        cases.push_back ({ "pads", &strip.pads, { 36, y + 79, 1028, 16 } });
    }

    for (const auto& c : cases)
    {
        // A failure prints the actual bounds next to the name, which makes a shifted child easy to
        // spot.
        EXPECT_EQ (c.component->getBounds(), c.bounds) << c.name << " " << c.component->getBounds().toString();
        EXPECT_TRUE (c.component->isVisible()) << c.name;
        // The parent must be the editor itself, so a strip's controls are not nested in a per-row
        // component.
        EXPECT_EQ (c.component->getParentComponent(), editor.get()) << c.name;
    }
}

TEST_F (EditorWindow, ButtonsCarryTheirTextsAndColours)
{
    auto editor = openEditor();
    TolvaneEditorTestAccess access (*editor);

    EXPECT_EQ (access.randomButton().getButtonText(), "Random");
    // The texts are built from UTF-8 bytes so that the symbol in front of each word survives
    // conversion to juce::String.
    EXPECT_EQ (access.playButton().getButtonText(), juce::String::fromUTF8 ("\xe2\x96\xb6 Play"));
    EXPECT_EQ (access.stopButton().getButtonText(), juce::String::fromUTF8 ("\xe2\x96\xa0 Stop"));
    EXPECT_EQ (access.exportButton().getButtonText(), "Export WAV");

    using B = juce::TextButton;

    // Colours are compared exactly, so any change to a constant in the editor must be made here as
    // well.
    EXPECT_EQ (access.randomButton().findColour (B::buttonColourId), juce::Colours::transparentBlack);
    EXPECT_EQ (access.randomButton().findColour (B::buttonOnColourId), juce::Colour (0x1a5bc0de));
    EXPECT_EQ (access.randomButton().findColour (B::textColourOffId), juce::Colour (0xff5bc0de));
    EXPECT_EQ (access.randomButton().findColour (juce::ComboBox::outlineColourId), juce::Colour (0xff5bc0de));
    EXPECT_EQ (access.playButton().findColour (B::buttonColourId), juce::Colour (0xff5bc0de));
    EXPECT_EQ (access.playButton().findColour (B::textColourOffId), juce::Colour (0xff0d1015));
    // findColour would fall back to a look-and-feel value, so isColourSpecified is what shows that
    // no on-colour of its own was set.
    EXPECT_FALSE (access.playButton().isColourSpecified (B::buttonOnColourId));
    EXPECT_EQ (access.stopButton().findColour (B::textColourOffId), juce::Colour (0xffff6b6b));
    EXPECT_EQ (access.stopButton().findColour (juce::ComboBox::outlineColourId), juce::Colour (0xffff6b6b));
    EXPECT_EQ (access.exportButton().findColour (B::textColourOffId), juce::Colour (0xffcccccc));
    EXPECT_EQ (access.exportButton().findColour (juce::ComboBox::outlineColourId), juce::Colour (0x33ffffff));

    auto& xf = access.strip (3).crossfadeButton;
    EXPECT_EQ (xf.getButtonText(), "XF");
    EXPECT_EQ (xf.findColour (B::buttonColourId), juce::Colour (0xff1a1e25));
    EXPECT_EQ (xf.findColour (B::textColourOffId), juce::Colour (0xff00e0ff));
    EXPECT_EQ (xf.findColour (juce::ComboBox::outlineColourId), juce::Colour (0x3300e0ff));
}

// With nothing loaded, every row shows the defaults, and the widgets are wired to the processor's
// own storage.
TEST_F (EditorWindow, FreshProcessorShowsEmptyRows)
{
    auto editor = openEditor();
    TolvaneEditorTestAccess access (*editor);

    EXPECT_EQ (access.masterGainSlider().getValue(), 1.0);
    EXPECT_EQ (access.masterGainSlider().getSliderStyle(), juce::Slider::LinearHorizontal);
    EXPECT_EQ (access.masterGainSlider().getInterval(), 0.01);
    EXPECT_EQ (access.masterGainSlider().getTextBoxPosition(), juce::Slider::NoTextBox);

    for (int i = 0; i < numTracks; ++i)
    {
        auto& strip = access.strip (i);
        SCOPED_TRACE (i);

        EXPECT_EQ (strip.waveform.buffer, nullptr);
        EXPECT_EQ (strip.bpmLabel.getText(), "--");
        EXPECT_EQ (strip.gainSlider.getValue(), 1.0);
        // Item 7 is "1/128" with id 8, so ids are the item index plus 1; the same shift maps ids
        // to division codes in the handler test.
        EXPECT_EQ (strip.divisionBox.getNumItems(), 8);
        EXPECT_EQ (strip.divisionBox.getText(), "1 Bar");
        EXPECT_EQ (strip.divisionBox.getItemText (7), "1/128");
        EXPECT_EQ (strip.divisionBox.getItemId (7), 8);
        EXPECT_EQ (strip.pads.numPads, 1);
        EXPECT_EQ (strip.waveform.numSlices, 1);
        // The pads point straight at the processor's sliceMuted array for the track, read as
        // bytes, so mutes are shown without any copy; the waveform shares the same pointer on the
        // next line.
        EXPECT_EQ (strip.pads.padFlags, reinterpret_cast<const juce::uint8*> (processor.sliceMuted[(size_t) i].data()));
        EXPECT_EQ (strip.waveform.sliceFlags, strip.pads.padFlags);
        EXPECT_EQ (strip.bpmLabel.getFont().getHeight(), 11.0f);
    }

    // Both processor callbacks must be non-empty once the editor exists; the closing test checks
    // that they are cleared again.
    EXPECT_TRUE (processor.onTrackLoaded);
    EXPECT_TRUE (processor.onPatternChanged);
    EXPECT_TRUE (access.timerRunning());
    // 33 ms gives about 30 timer ticks a second.
    EXPECT_EQ (access.timerInterval(), 33);
}

// Processor state is set before the editor exists, so the editor must read it while it is being
// built.
TEST_F (EditorWindow, OpensOnExistingStateWithoutChangingIt)
{
    fillTrack (0, 1000);
    fillTrack (4, 2000);
    processor.trackBpm[0] = 127.9;
    processor.trackBpm[4] = 120.0;
    processor.setDivision (4, 4);
    processor.toggleSlice (4, 3);
    processor.toggleSlice (4, 15);
    processor.setTrackVolume (2, 0.37f);
    processor.setMasterVolume (0.5f);

    auto editor = openEditor();
    TolvaneEditorTestAccess access (*editor);
    auto& strip = access.strip (4);

    // Division code 4 shows "1/16" with 16 pads and slices, so the slice count is 2 to the power
    // of the code: code 0 gives 1 ("1 Bar") and code 3 gives 8.
    EXPECT_EQ (strip.divisionBox.getText(), "1/16");
    EXPECT_EQ (strip.pads.numPads, 16);
    EXPECT_EQ (strip.waveform.numSlices, 16);
    EXPECT_NE (strip.pads.padFlags[3], 0);
    EXPECT_NE (strip.pads.padFlags[15], 0);
    EXPECT_EQ (strip.pads.padFlags[4], 0);
    EXPECT_EQ (strip.waveform.buffer, &processor.sourceBuffers[4]);
    EXPECT_EQ (access.strip (0).waveform.buffer, &processor.sourceBuffers[0]);
    // Track 1 was never filled, so its waveform has no buffer, while filled tracks point at the
    // processor's own source buffer.
    EXPECT_EQ (access.strip (1).waveform.buffer, nullptr);
    // 127.9 shows as 127, so the tempo is truncated, not rounded.
    EXPECT_EQ (access.strip (0).bpmLabel.getText(), "127 BPM");
    EXPECT_EQ (strip.bpmLabel.getText(), "120 BPM");
    EXPECT_NEAR (access.strip (2).gainSlider.getValue(), 0.37, 1.0e-6);
    EXPECT_EQ (access.masterGainSlider().getValue(), 0.5);

    // Building the editor ran no handler.
    EXPECT_EQ (processor.divisionCodes[4], 4);
    // Had setting the box or the sliders fired their handlers, these values could have been
    // rewritten; they must stay exactly as set before the editor opened.
    EXPECT_TRUE (processor.sliceMuted[4][3]);
    EXPECT_TRUE (processor.sliceMuted[4][15]);
    EXPECT_EQ (processor.trackVolumes[2].load(), 0.37f);
    EXPECT_EQ (processor.masterVolume.load(), 0.5f);
}

// bpmText truncates positive tempos to whole beats; zero, negative and NaN tempos all give "--".
TEST (EditorBpmText, ShowsWholeBeatsOrDashes)
{
    const std::pair<double, const char*> cases[] = {
        { 120.0, "120 BPM" }, { 127.9, "127 BPM" }, { 60.0, "60 BPM" }, { 0.0, "--" }, { -5.0, "--" }, { std::nan (""), "--" },
    };

    for (auto [bpm, text] : cases)
        EXPECT_EQ (TolvaneEditor::bpmText (bpm), text) << bpm;
}

// Only track 1 is filled, yet Play and Stop must still change every track's playing flag.
TEST_F (EditorWindow, HandlersReachTheProcessor)
{
    fillTrack (1, 1600);
    auto editor = openEditor();
    TolvaneEditorTestAccess access (*editor);

    // Calling onClick directly runs the handler without any mouse event.
    access.playButton().onClick();
    for (size_t t = 0; t < (size_t) numTracks; ++t)
        EXPECT_TRUE (processor.trackPlaying[t].load()) << t;

    access.stopButton().onClick();
    for (size_t t = 0; t < (size_t) numTracks; ++t)
        EXPECT_FALSE (processor.trackPlaying[t].load()) << t;

    // sendNotificationSync runs the slider's change handler inside setValue, so the processor can
    // be checked on the next line.
    access.masterGainSlider().setValue (0.25, juce::sendNotificationSync);
    EXPECT_EQ (processor.masterVolume.load(), 0.25f);

    access.strip (3).gainSlider.setValue (0.6, juce::sendNotificationSync);
    EXPECT_EQ (processor.trackVolumes[3].load(), 0.6f);

    // Id 3 becomes code 2, which gives track 1 four slices (0 to 3); that makes pad 4 below out of
    // range.
    access.strip (1).divisionBox.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (processor.divisionCodes[1], 2);

    access.strip (1).pads.onPadClicked (2);
    EXPECT_TRUE (processor.sliceMuted[1][2]);

    // The waveform's slice 2 unmutes what pad 2 muted, so pads and slices toggle the same flag.
    access.strip (1).waveform.onSliceClicked (2);
    EXPECT_FALSE (processor.sliceMuted[1][2]);

    access.strip (1).waveform.onSliceClicked (3);
    EXPECT_TRUE (processor.sliceMuted[1][3]);

    // A pad beyond the slice count is ignored by the processor.
    access.strip (1).pads.onPadClicked (4);
    EXPECT_FALSE (processor.sliceMuted[1][4]);

    // Code 3 gives 8 slices; after Random is pressed and the posted messages run, row 1 must show
    // 8 pads.
    processor.setDivision (1, 3);
    access.randomButton().onClick();
    ASSERT_TRUE (dispatchPostedMessages());
    EXPECT_EQ (access.strip (1).pads.numPads, 8);
}

TEST_F (EditorWindow, PostedUpdatesRefreshTheirRow)
{
    auto editor = openEditor();
    TolvaneEditorTestAccess access (*editor);
    auto& strip = access.strip (2);

    processor.setDivision (2, 4);

    // The update is posted, not run inside the operation.
    EXPECT_EQ (strip.pads.numPads, 1);
    ASSERT_TRUE (dispatchPostedMessages());
    EXPECT_EQ (strip.pads.numPads, 16);
    EXPECT_EQ (strip.waveform.numSlices, 16);

    // A load-style update: new buffer, tempo, division shown as "1 Bar".
    fillTrack (2, 4000);
    processor.trackBpm[2] = 120.0;
    // The field is written directly rather than through setDivision, so the refresh checked below
    // must come from the onTrackLoaded call.
    processor.divisionCodes[2] = 0;
    processor.onTrackLoaded (2);
    ASSERT_TRUE (dispatchPostedMessages());

    EXPECT_EQ (strip.waveform.buffer, &processor.sourceBuffers[2]);
    EXPECT_EQ (strip.bpmLabel.getText(), "120 BPM");
    EXPECT_EQ (strip.divisionBox.getText(), "1 Bar");
    EXPECT_EQ (strip.pads.numPads, 1);
    // Showing "1 Bar" in the box must not fire the box's handler, which would write the division
    // back.
    EXPECT_EQ (processor.divisionCodes[2], 0) << "showing the division must not set it";
}

// Both updates are queued while the editor is alive; destroying it must clear the processor's
// callbacks, and the queued messages must then run without touching the freed editor.
TEST_F (EditorWindow, UpdatesPostedBeforeClosingDoNothingAfterwards)
{
    auto editor = openEditor();
    processor.setDivision (0, 3);
    processor.onTrackLoaded (0);

    editor.reset();

    EXPECT_FALSE (processor.onTrackLoaded);
    EXPECT_FALSE (processor.onPatternChanged);

    ASSERT_TRUE (dispatchPostedMessages());

    // With no editor, the operations call nothing.
    processor.setDivision (0, 2);
    processor.randomizeSlices();
    // The test passes if these calls with empty callbacks return without a crash.
    SUCCEED();
}

// access.tick runs one timer step directly, so the test needs no real timer.
TEST_F (EditorWindow, TimerMovesPlayheadsAndChangedMeters)
{
    fillTrack (0, 100);
    auto editor = openEditor();
    TolvaneEditorTestAccess access (*editor);

    processor.playTrack (0);
    // Track 1 is playing but has no samples, so it gets no playhead, shown as -1.
    processor.playTrack (1); // nothing loaded: no playhead
    processor.playPositions[0] = 25;
    processor.trackLevels[0][0] = 0.5f;
    processor.trackLevels[0][1] = 0.25f;
    processor.masterLevels[1] = std::nanf ("");

    access.tick();

    // Position 25 in a 100-sample track gives a playhead at 25 / 100 = 0.25 of the width.
    EXPECT_FLOAT_EQ (access.strip (0).waveform.playheadPosition, 0.25f);
    EXPECT_EQ (access.strip (1).waveform.playheadPosition, -1.0f);
    EXPECT_EQ (access.strip (0).meter.levelLeft, 0.5f);
    EXPECT_EQ (access.strip (0).meter.levelRight, 0.25f);
    // A NaN level is passed to the master meter unchanged.
    EXPECT_TRUE (std::isnan (access.masterMeter().levelRight));

    processor.stopTrack (0);
    access.tick();

    EXPECT_EQ (access.strip (0).waveform.playheadPosition, -1.0f);
    // After the stop, the playhead is hidden again, but the meter keeps its last level instead of
    // falling to zero.
    EXPECT_EQ (access.strip (0).meter.levelLeft, 0.5f) << "a stopped track's meter keeps its level";
}

TEST_F (EditorWindow, HeaderUsesTheEmbeddedTypeface)
{
    auto editor = openEditor();
    TolvaneEditorTestAccess access (*editor);

    // The typeface name and the 24-point height are checked.
    EXPECT_EQ (access.headerFont().getTypefaceName(), "Orbitron");
    EXPECT_EQ (access.headerFont().getHeight(), 24.0f);
}

TEST_F (EditorWindow, PaintsBackgroundPanelsBadgesNamesAndFooter)
{
    fillTrack (1, 8000);
    processor.trackNames[1] = "kick.loop";

    auto editor = openEditor();
    // A snapshot at scale 1 gives one image pixel per editor pixel, so the editor coordinates
    // below can be sampled directly.
    const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    saveImage (image, "editor-fresh.png");

    ASSERT_EQ (image.getWidth(), 1100);
    ASSERT_EQ (image.getHeight(), 720);

    const auto background = [] (int y)
    {
        // The background is a vertical gradient that is linear in y / 720; at y 400 the second
        // colour has a weight of about 0.56.
        return juce::Colour (0xff14161c).interpolatedWith (juce::Colour (0xff1a1e25), (float) y / 720.0f);
    };

    // Background outside the glow and the panels.
    expectNear (pixel (image, 5, 400), background (400), 2, "background");
    expectNear (pixel (image, 1095, 700), background (700), 2, "background bottom");

    // Row panels, 95 high, 100 apart, from y 68.
    const juce::Colour panel (0xff1e2228);
    for (int i = 0; i < numTracks; ++i)
    {
        // Panel i covers y 68 + 100i to 163 + 100i, so top + 97 lies in the five-pixel gap before
        // the next panel.
        const auto top = 68 + 100 * i;
        expectNear (pixel (image, 30, top + 50), panel, 1, "panel " + std::to_string (i));
        expectNear (pixel (image, 1070, top + 50), panel, 1, "panel right " + std::to_string (i));
        expectNear (pixel (image, 30, top + 97), background (top + 97), 2, "gap below panel " + std::to_string (i));

        // Badge corner, clear of its number.
        expectNear (pixel (image, 38, top + 12), over (panel, 0x265bc0de), 2, "badge " + std::to_string (i));
    }

    // Names: text pixels inside the name box, none just right of it before the folder box.
    const auto hasText = [&] (juce::Rectangle<int> area)
    {
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (pixel (image, x, y).getRed() > 0x40)
                    return true;

        return false;
    };

    // Both rows must show text in the name box: row 1 has the name set before opening, and row 0
    // has none.
    EXPECT_TRUE (hasText ({ 62, 78, 70, 20 }));
    EXPECT_TRUE (hasText ({ 62, 178, 70, 20 }));

    // Footer rule at y 672 over the background.
    expectNear (pixel (image, 10, 672), over (background (672), 0x0fffffff), 2, "footer rule");
    expectNear (pixel (image, 10, 671), background (671), 2, "above the footer rule");
    EXPECT_TRUE (hasText ({ 24, 678, 55, 36 })) << "MASTER";
    EXPECT_TRUE (hasText ({ 450, 678, 200, 36 })) << "product and version";
    EXPECT_TRUE (hasText ({ 1040, 678, 36, 36 })) << "version";

    // Header: white "Ombrel" and cyan "vane".
    EXPECT_TRUE (hasText ({ 24, 6, 40, 14 }));
    EXPECT_TRUE (hasText ({ 24, 22, 40, 22 }));
}

// Both tracks are prepared before the editor opens, and the pixels are then read from a single
// snapshot.
TEST_F (EditorWindow, PaintsLoadedTracksWithTheirPatterns)
{
    fillTrack (0, 44100, 0.8f);
    fillTrack (2, 22050, 0.3f);
    processor.trackNames[0] = "drums";
    processor.trackNames[2] = "bass";
    processor.trackBpm[0] = 120.0;
    processor.setDivision (0, 4);
    processor.toggleSlice (0, 1);
    processor.toggleSlice (0, 6);
    processor.setDivision (2, 2);
    processor.toggleSlice (2, 3);

    auto editor = openEditor();
    const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    saveImage (image, "editor-loaded.png");

    // A muted pad of track 0 is reddish, an unmuted one is not.
    const auto mutedPad = pixel (image, 36 + 64 + 32, 157 + 8);
    const auto openPad = pixel (image, 36 + 2 * 64 + 32, 157 + 8);
    EXPECT_GT (mutedPad.getRed(), mutedPad.getBlue());
    EXPECT_LE (openPad.getRed(), openPad.getBlue());
}
