/*
 * Builds and runs the plugin window. The constructor wires the buttons, sliders, division boxes,
 * waveforms and pads to processor operations, then hooks the processor's load and pattern
 * callbacks, which post a single-row refresh to the message thread behind a SafePointer. A timer
 * copies playhead progress and levels into the waveforms and meters. Layout, painting and the
 * folder hit test all derive row positions from rowHeightFor and rowTopFor, so the painted panels
 * and the child bounds stay aligned. The editor keeps at most one file chooser and one open
 * crossfade popup, and a closed popup is parked until the message loop deletes it.
 */
#include "TolvaneEditor.h"

#include "TolvaneAssets.h"

namespace
{
    const juce::Colour cyan { 0xff5bc0de };
    const juce::Colour brightCyan { 0xff00e0ff };

    // The four button widths plus three 8-px gaps, 374 px in all; resized() centres this span.
    constexpr int topButtonsWidth = 80 + 90 + 80 + 100 + 3 * 8;

    /** The colours of one of the four top buttons; a zero-alpha-and-unset entry is left alone. */
    struct ButtonColours
    {
        // Not owned; points at one of the editor's own buttons.
        juce::TextButton* button;
        juce::uint32 background;
        std::optional<juce::uint32> backgroundOn;
        juce::uint32 text;
        juce::uint32 outline;
    };
} // namespace

//==============================================================================
TolvaneEditor::TolvaneEditor (TolvaneProcessor& p)
    : AudioProcessorEditor (p), processorRef (p)
{
    // setSize runs resized() here, before the children are set up; it only sets bounds and colours
    // on members that already exist.
    setSize (editorWidth, editorHeight);
    // Installed on the editor so that every child draws through it; the destructor and the failure
    // path below remove it again before the member is destroyed.
    setLookAndFeel (&customLookAndFeel);

    headerFont = makeHeaderFont();

    // The Play and Stop labels are written as UTF-8 escapes and turned into text by fromUTF8
    // below.
    const std::pair<juce::TextButton*, const char*> buttons[] = {
        { &randomButton, "Random" },
        { &playButton, "\xe2\x96\xb6 Play" },
        { &stopButton, "\xe2\x96\xa0 Stop" },
        { &exportButton, "Export WAV" },
    };

    for (auto [button, text] : buttons)
        button->setButtonText (juce::String::fromUTF8 (text));

    randomButton.onClick = [this] { processorRef.randomizeSlices(); };
    playButton.onClick = [this]
    {
        // Play and Stop act on every track, from 0 upward.
        for (int t = 0; t < numTracks; ++t)
            processorRef.playTrack (t);
    };
    stopButton.onClick = [this]
    {
        for (int t = 0; t < numTracks; ++t)
            processorRef.stopTrack (t);
    };
    exportButton.onClick = [this] { launchExportChooser(); };

    for (auto [button, text] : buttons)
        addAndMakeVisible (*button);

    // Starts from the processor's current master volume without notification, so building the UI
    // writes nothing back.
    setUpGainSlider (masterGainSlider, processorRef.masterVolume);
    masterGainSlider.onValueChange = [this] { processorRef.setMasterVolume ((float) masterGainSlider.getValue()); };
    addAndMakeVisible (masterGainSlider);

    addAndMakeVisible (masterMeter);

    for (int track = 0; track < numTracks; ++track)
        setUpTrackStrip (track);

    // Nothing after this point may leave the processor calling into an editor that
    // never finished construction.
    try
    {
        // Neither callback touches the editor directly; each goes through postRowUpdate, so the
        // work runs on the message thread and is dropped once the editor is gone.
        processorRef.onTrackLoaded = [this] (int track) { postRowUpdate (track, &TolvaneEditor::handleTrackLoaded); };
        processorRef.onPatternChanged = [this] (int track) { postRowUpdate (track, &TolvaneEditor::handlePatternChanged); };

        // Started last, once every strip is set up, because each tick touches all strips and both
        // meters.
        startTimer (refreshIntervalMs);
    }
    catch (...)
    {
        // A throw must not leave the processor holding lambdas that capture this half-built
        // editor.
        processorRef.onTrackLoaded = nullptr;
        processorRef.onPatternChanged = nullptr;
        setLookAndFeel (nullptr);
        throw;
    }
}

TolvaneEditor::~TolvaneEditor()
{
    // Detached before the member look and feel is destroyed, so no component is left pointing at
    // it.
    setLookAndFeel (nullptr);
    // No meter or playhead update can run during teardown.
    stopTimer();

    // Clearing the callbacks stops new posts; updates already queued are skipped by the
    // SafePointer check in postRowUpdate.
    processorRef.onTrackLoaded = nullptr;
    processorRef.onPatternChanged = nullptr;
}

juce::Font TolvaneEditor::makeHeaderFont()
{
    // Built from embedded font data; a null result is handled below.
    auto typeface = juce::Typeface::createSystemTypefaceFor (TolvaneAssets::OrbitronVariableFont_wght_ttf,
                                                            (size_t) TolvaneAssets::OrbitronVariableFont_wght_ttfSize);

    // Without a usable typeface the header falls back to the default font.
    if (typeface == nullptr)
        return juce::Font (juce::FontOptions()).withHeight (24.0f);

    // 24 px is only a base height; paint() rescales the font to 11 and 22 px.
    return juce::Font (juce::FontOptions (typeface)).withHeight (24.0f);
}

void TolvaneEditor::setUpGainSlider (juce::Slider& slider, float value)
{
    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    // 0 to 1 in steps of 0.01, so every value handed to the processor is a multiple of 0.01.
    slider.setRange (0.0, 1.0, 0.01);
    slider.setValue ((double) value, juce::dontSendNotification);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
}

void TolvaneEditor::setUpTrackStrip (int track)
{
    auto& strip = trackStrips[(size_t) track];
    const auto t = (size_t) track;

    // Item IDs are the division code + 1, because a ComboBox ID of 0 means that nothing is
    // selected; code 0, "1 Bar", is ID 1.
    const char* divisions[] = { "1 Bar", "1/2", "1/4", "1/8", "1/16", "1/32", "1/64", "1/128" };

    for (int code = 0; code < 8; ++code)
        strip.divisionBox.addItem (divisions[code], code + 1);

    // A stored code of 3 selects ID 4, "1/8".
    strip.divisionBox.setSelectedId (processorRef.divisionCodes[t] + 1, juce::dontSendNotification);
    strip.divisionBox.onChange = [this, track]
    {
        // Turns the ID back into a code: ID 5, "1/16", becomes code 4.
        processorRef.setDivision (track, trackStrips[(size_t) track].divisionBox.getSelectedId() - 1);
    };
    addAndMakeVisible (strip.divisionBox);

    strip.bpmLabel.setJustificationType (juce::Justification::centredLeft);
    strip.bpmLabel.setColour (juce::Label::textColourId, cyan);
    strip.bpmLabel.setText (bpmText (processorRef.trackBpm[t]), juce::dontSendNotification);
    strip.bpmLabel.setFont (juce::Font (juce::FontOptions (11.0f)));
    addAndMakeVisible (strip.bpmLabel);

    setUpGainSlider (strip.gainSlider, processorRef.trackVolumes[t]);
    strip.gainSlider.onValueChange = [this, track]
    {
        processorRef.setTrackVolume (track, (float) trackStrips[(size_t) track].gainSlider.getValue());
    };
    addAndMakeVisible (strip.gainSlider);

    // Only a track that already holds samples gets its buffer now; an empty track's waveform has
    // no buffer until handleTrackLoaded sets one.
    if (processorRef.sourceBuffers[t].getNumSamples() > 0)
    {
        // Points into the processor's storage; the waveform reads through it whenever it paints.
        strip.waveform.buffer = &processorRef.sourceBuffers[t];
        strip.waveform.repaint();
    }

    // Clicks on the waveform and on the pads toggle the same slice; neither handler redraws the
    // row itself.
    strip.waveform.onSliceClicked = [this, track] (int slice) { processorRef.toggleSlice (track, slice); };
    addAndMakeVisible (strip.waveform);

    addAndMakeVisible (strip.meter);

    strip.pads.onPadClicked = [this, track] (int pad) { processorRef.toggleSlice (track, pad); };
    addAndMakeVisible (strip.pads);

    strip.crossfadeButton.setButtonText ("XF");
    strip.crossfadeButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff1a1e25));
    strip.crossfadeButton.setColour (juce::TextButton::textColourOffId, brightCyan);
    // The outline uses the ComboBox colour ID because LookAndFeel_V4 reads that ID when it draws a
    // button's outline.
    strip.crossfadeButton.setColour (juce::ComboBox::outlineColourId, juce::Colour (0x3300e0ff));
    strip.crossfadeButton.onClick = [this, track] { toggleCrossfadePanel (track); };
    addAndMakeVisible (strip.crossfadeButton);

    // Hands the new waveform and pads the track's slice count and flags.
    refreshTrackRow (track);
}

//==============================================================================
void TolvaneEditor::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();
    // At 1100 px wide x0 is (1100 - 374) / 2 = 363, so the buttons start at 363, 451, 549 and 637.
    const auto x0 = (w - topButtonsWidth) / 2;

    randomButton.setBounds (x0, 14, 80, 28);
    playButton.setBounds (x0 + 88, 14, 90, 28);
    stopButton.setBounds (x0 + 186, 14, 80, 28);
    exportButton.setBounds (x0 + 274, 14, 100, 28);

    masterGainSlider.setBounds (80, h - 36, 150, 24);
    masterMeter.setBounds (240, h - 34, 80, 20);

    // At the fixed 720-px height each row is (720 - 147) / 6 = 95 px.
    const auto rowHeight = rowHeightFor (h);

    for (int i = 0; i < numTracks; ++i)
    {
        auto& strip = trackStrips[(size_t) i];
        // Children start 10 px below the painted panel top given by rowTopFor, so at 720 px row
        // 1's panel is at 168 and its controls at 178.
        const auto y = 78 + i * (rowHeight + 5);

        strip.gainSlider.setBounds (166, y, 100, 20);
        strip.divisionBox.setBounds (272, y, 70, 20);
        strip.bpmLabel.setBounds (348, y, 60, 20);
        strip.crossfadeButton.setBounds (414, y, 28, 20);
        strip.meter.setBounds (w - 116, y + 4, 80, 12);
        strip.waveform.setBounds (36, y + 25, w - 72, 50);
        // Pads take what is left below the waveform, at least 16 px; at 720 px, 95 - 97 is
        // negative, so they get the minimum.
        strip.pads.setBounds (36, y + 79, w - 72, juce::jmax (rowHeight - 97, 16));
    }

    layOutTopButtons();
}

void TolvaneEditor::layOutTopButtons()
{
    // ARGB of fully transparent black, so these buttons show only their outline and text.
    const auto transparent = juce::Colours::transparentBlack.getARGB();

    const ButtonColours colours[] = {
        { &randomButton, transparent, 0x1a5bc0de, 0xff5bc0de, 0xff5bc0de },
        { &playButton, 0xff5bc0de, std::nullopt, 0xff0d1015, 0xff5bc0de },
        { &stopButton, transparent, std::nullopt, 0xffff6b6b, 0xffff6b6b },
        { &exportButton, transparent, std::nullopt, 0xffcccccc, 0x33ffffff },
    };

    for (const auto& c : colours)
    {
        c.button->setColour (juce::TextButton::buttonColourId, juce::Colour (c.background));

        // Only Random sets an on colour; the other buttons keep whatever buttonOnColourId they
        // already had.
        if (c.backgroundOn)
            c.button->setColour (juce::TextButton::buttonOnColourId, juce::Colour (*c.backgroundOn));

        c.button->setColour (juce::TextButton::textColourOffId, juce::Colour (c.text));
        c.button->setColour (juce::ComboBox::outlineColourId, juce::Colour (c.outline));
    }
}

//==============================================================================
juce::String TolvaneEditor::bpmText (double bpm)
{
    // NaN and non-positive tempi fail this test and read "--".
    if (bpm > 0.0)
        return juce::String ((int) bpm) + " BPM";

    // A positive tempo was truncated above, so 127.9 reads "127 BPM"; every other value ends here.
    return "--";
}

void TolvaneEditor::postRowUpdate (int track, void (TolvaneEditor::*update) (int))
{
    // The member-function pointer selects handleTrackLoaded or handlePatternChanged; the
    // SafePointer becomes null when the editor is deleted, so an update queued just before the
    // window closes is dropped.
    juce::MessageManager::callAsync ([editor = juce::Component::SafePointer<TolvaneEditor> (this), track, update]
                                     {
                                         if (editor != nullptr)
                                             (editor.getComponent()->*update) (track);
                                     });
}

void TolvaneEditor::refreshTrackRow (int track)
{
    const auto t = (size_t) track;
    auto& strip = trackStrips[t];

    // The count follows the stored division code, so a division change alters both the slice lines
    // and the pad count.
    const auto numSlices = TolvaneProcessor::sliceCountForDivision (processorRef.divisionCodes[t]);
    // Both children keep this raw pointer into the processor's flags and read it on every paint.
    const auto* mutedFlags = reinterpret_cast<const juce::uint8*> (processorRef.sliceMuted[t].data());

    strip.waveform.sliceFlags = mutedFlags;
    strip.waveform.numSlices = numSlices;
    strip.waveform.repaint();

    strip.pads.padFlags = mutedFlags;
    strip.pads.numPads = numSlices;
    strip.pads.repaint();
}

void TolvaneEditor::handleTrackLoaded (int track)
{
    const auto t = (size_t) track;
    auto& strip = trackStrips[t];

    strip.waveform.buffer = &processorRef.sourceBuffers[t];
    // Tells the waveform that the contents behind its buffer pointer are new.
    strip.waveform.bufferContentChanged();
    strip.waveform.repaint();

    strip.bpmLabel.setText (bpmText (processorRef.trackBpm[t]), juce::dontSendNotification);
    // Resets the box to ID 1, "1 Bar", without notification, so setDivision is not called from
    // here.
    strip.divisionBox.setSelectedId (1, juce::dontSendNotification);

    refreshTrackRow (track);

    // Redraws only the name box painted by drawTrackHeader: 24 + 38 = 62 px from the left and 10
    // px below the row's panel top, 70 by 20 px.
    repaint (62, rowTopFor (getHeight(), track) + 10, 70, 20);
}

void TolvaneEditor::handlePatternChanged (int track)
{
    // Only the flags and the slice count change here, so the buffer and the tempo label are left
    // alone.
    refreshTrackRow (track);
}

void TolvaneEditor::timerCallback()
{
    // Repaints a meter only when one of its levels changed, so idle meters are not redrawn every
    // 33 ms.
    const auto update = [] (StereoMeter& meter, float left, float right)
    {
        // Exact comparison on purpose: any change, NaN included, is shown.
        if (juce::exactlyEqual (left, meter.levelLeft) && juce::exactlyEqual (right, meter.levelRight))
            return;

        meter.levelLeft = left;
        meter.levelRight = right;
        meter.repaint();
    };

    for (int i = 0; i < numTracks; ++i)
    {
        auto& strip = trackStrips[(size_t) i];

        // Each waveform is repainted on every tick, whether or not its playhead moved.
        strip.waveform.playheadPosition = processorRef.getPlayheadProgress (i);
        strip.waveform.repaint();

        // Channel 0 feeds the left level and channel 1 the right.
        update (strip.meter, processorRef.getTrackLevel (i, 0), processorRef.getTrackLevel (i, 1));
    }

    update (masterMeter, processorRef.getMasterLevel (0), processorRef.getMasterLevel (1));
}

//==============================================================================
void TolvaneEditor::toggleCrossfadePanel (int track)
{
    // An open popup is closed whichever track it belongs to, so pressing XF on another track
    // closes it rather than switching.
    if (crossfadePanel != nullptr)
    {
        closeCrossfadePanel();
        return;
    }

    crossfadePanel = std::make_unique<CrossfadePanel> (&processorRef, track);
    // The popup's close button goes through closeCrossfadePanel, which defers the deletion.
    crossfadePanel->onClose = [this] { closeCrossfadePanel(); };
    crossfadePanel->setBounds ((getWidth() - CrossfadePanel::panelWidth) / 2,
                               (getHeight() - CrossfadePanel::expandedHeight) / 2,
                               CrossfadePanel::panelWidth,
                               CrossfadePanel::expandedHeight);
    addAndMakeVisible (*crossfadePanel);
    // The true argument also gives the popup keyboard focus.
    crossfadePanel->toFront (true);
}

void TolvaneEditor::closeCrossfadePanel()
{
    if (crossfadePanel == nullptr)
        return;

    // Taken off the editor at once, so it stops painting and receiving clicks before it is
    // deleted.
    removeChildComponent (crossfadePanel.get());

    // The popup's own close button may be calling this from inside its click handler,
    // so the popup is only parked here and deleted once the message loop has the
    // control again. A popup parked by an earlier close is deleted by this move: its
    // handler returned long ago. Should the deletion never get posted, the next close
    // or the editor's destructor deletes the parked popup instead.
    closedPanel = std::move (crossfadePanel);

    // If the editor is already gone, closedPanel was destroyed with it and nothing is left to
    // reset.
    juce::MessageManager::callAsync ([editor = juce::Component::SafePointer<TolvaneEditor> (this)]
                                     {
                                         if (editor != nullptr)
                                             editor->closedPanel.reset();
                                     });
}

//==============================================================================
void TolvaneEditor::mouseDown (const juce::MouseEvent& event)
{
    const auto rowHeight = rowHeightFor (getHeight());
    // Made relative to the editor, because the folder boxes are painted in the editor's
    // coordinates.
    const auto position = event.getEventRelativeTo (this).position;

    // Any button, any modifiers, any click count.
    for (int row = 0; row < numTracks; ++row)
    {
        // At 720 px, row 0's box spans y 77 to 99 and x 138 to 160, the same square as the folder
        // box that drawTrackHeader draws at 24 + 114 and rowTop + 9.
        const auto top = (float) (68 + row * (rowHeight + 5)) + 10.0f - 1.0f;

        if (position.x >= 138.0f && position.y >= top && position.x < 160.0f && position.y < top + 22.0f)
        {
            // Rows do not overlap, so at most one row can match.
            openTrackChooser (row);
            return;
        }
    }
}

void TolvaneEditor::openTrackChooser (int track)
{
    // No initial file is given, so the dialog has no starting location of its own.
    launchChooser ("Select WAV for Track " + juce::String (track + 1),
                   juce::File(),
                   juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                   [this, track] (const juce::FileChooser& chooser)
                   {
                       const auto result = chooser.getResult();

                       // Cancelled, missing, unreadable or a folder: nothing to load.
                       if (result.existsAsFile())
                           processorRef.loadTrackFile (track, result);
                   });
}

void TolvaneEditor::launchExportChooser()
{
    // Worked out on every press: the dialog never starts where the last export went.
    const auto initialFile = juce::File::getSpecialLocation (juce::File::userDesktopDirectory)
                                 .getChildFile ("Tolvane_export.wav");

    // Save mode; launchChooser applies the "*.wav" filter.
    launchChooser ("Export Mix to WAV",
                   initialFile,
                   juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles,
                   [this] (const juce::FileChooser& chooser)
                   {
                       const auto result = chooser.getResult();

                       // The path goes on as chosen, with or without a .wav ending.
                       if (result != juce::File())
                           processorRef.exportMixToWav (result);
                   });
}

void TolvaneEditor::launchChooser (const juce::String& title, const juce::File& initialFile, int chooserFlags,
                                   std::function<void (const juce::FileChooser&)> onResult)
{
    // The new chooser is stored before the old one is deleted; deleting a chooser drops
    // its pending result, so a dialog that has been replaced never reports back.
    fileChooser = std::make_unique<juce::FileChooser> (title, initialFile, "*.wav");
    // launchAsync returns at once; onResult runs later, and only while this chooser is still the
    // one stored.
    fileChooser->launchAsync (chooserFlags, std::move (onResult));
}

//==============================================================================
void TolvaneEditor::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto h = getHeight();
    const auto fw = (float) w;

    // Background and the faint glow behind the header.
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff14161c), 0.0f, 0.0f,
                                             juce::Colour (0xff1a1e25), 0.0f, (float) h, false));
    // A vertical gradient fills the whole window from top to bottom.
    g.fillAll();

    // A radial glow centred at x = w / 2, y = 50, fading to transparent about 269 px from the
    // centre; at 1100 px wide the filled box covers x 300 to 800.
    const auto gx = fw * 0.5f - 250.0f;
    g.setGradientFill (juce::ColourGradient (juce::Colour (0x145bc0de), gx + 250.0f, 50.0f,
                                             juce::Colours::transparentBlack, gx, -50.0f, true));
    g.fillRect (juce::Rectangle<float> (gx, -50.0f, 500.0f, 200.0f));

    // Header: maker above product, each in two colour runs.
    const auto drawRuns = [&g] (const juce::Font& font, const juce::String& first, const juce::String& second,
                                int y, int height, int secondWidth)
    {
        // Measured in the bold font that draws it, so the second run starts where the first ends.
        const auto firstWidth = juce::GlyphArrangement::getStringWidth (font, first);

        g.setFont (font);
        g.setColour (juce::Colours::white);
        // The cast truncates the measured width, so 1 px is added to keep the last glyph from
        // being shortened to an ellipsis.
        g.drawText (first, juce::Rectangle<int> (24, y, (int) (firstWidth + 1.0f), height).toFloat(), juce::Justification::centredLeft, true);
        g.setColour (brightCyan);
        // The second run starts 24 px in plus the first run's width.
        g.drawText (second, juce::Rectangle<int> ((int) (firstWidth + 24.0f), y, secondWidth, height).toFloat(), juce::Justification::centredLeft, true);
    };

    // The same font at two heights: the maker line at the top and the larger product name below
    // it.
    drawRuns (headerFont.withHeight (11.0f).boldened(), "Ombrel", "-Works", 6, 14, 100);
    drawRuns (headerFont.withHeight (22.0f).boldened(), "Tol", "vane", 22, 22, 140);

    // Separator, brightest in the middle.
    const auto middle = fw * 0.5f;
    // Two half-width gradients form a 1-px line at y = 55 that is brightest at the centre and
    // fades to transparent at both ends.
    g.setGradientFill (juce::ColourGradient (juce::Colours::transparentBlack, 0.0f, 55.0f,
                                             juce::Colour (0x4d5bc0de), middle, 55.0f, false));
    g.fillRect (juce::Rectangle<int> (0, 55, w / 2, 1));
    g.setGradientFill (juce::ColourGradient (juce::Colour (0x4d5bc0de), middle, 55.0f,
                                             juce::Colours::transparentBlack, fw, 55.0f, false));
    g.fillRect (juce::Rectangle<int> (w / 2, 55, w / 2, 1));

    const auto rowHeight = rowHeightFor (h);

    // At 1100 by 720 px the row panels are 1052 by 95 px at x = 24, with tops at 68, 168, 268 and
    // onward.
    for (int i = 0; i < numTracks; ++i)
        drawTrackHeader (g, { 24, rowTopFor (h, i), w - 48, rowHeight }, i);

    // Footer.
    const auto y0 = h - 48;

    g.setColour (juce::Colour (0x0fffffff));
    // The footer starts 48 px above the bottom, y = 672 at 720 px; the master slider and meter
    // placed by resized() sit inside it.
    g.fillRect (juce::Rectangle<int> (0, y0, w, 1));

    g.setFont (juce::FontOptions (10.0f));
    g.setColour (juce::Colour (0xff888888));
    g.drawText ("MASTER", juce::Rectangle<int> (24, y0 + 6, 55, 36).toFloat(), juce::Justification::centredLeft, true);

    g.setFont (juce::FontOptions (12.0f));
    g.setColour (juce::Colour (0xff666666));
    g.drawText ("Tolvane v1.0", juce::Rectangle<int> (w / 2 - 100, y0 + 6, 200, 36).toFloat(), juce::Justification::centred, true);

    g.setFont (juce::FontOptions (10.0f));
    g.setColour (juce::Colour (0xff555555));
    g.drawText ("v1.0", juce::Rectangle<int> (w - 60, y0 + 6, 36, 36).toFloat(), juce::Justification::centredRight, true);
}

void TolvaneEditor::drawTrackHeader (juce::Graphics& g, juce::Rectangle<int> row, int track)
{
    const auto area = row.toFloat();
    const auto x = area.getX();
    const auto y = area.getY();

    g.setColour (juce::Colour (0xff1e2228));
    g.fillRoundedRectangle (area, 10.0f);

    g.setColour (juce::Colour (0x0affffff));
    g.drawRoundedRectangle (area, 10.0f, 1.0f);

    // Number badge, 12 px in from the panel's left edge and 10 px down.
    const juce::Rectangle<float> badge (x + 12.0f, y + 10.0f, 20.0f, 20.0f);
    g.setColour (juce::Colour (0x265bc0de));
    g.fillRoundedRectangle (badge, 3.0f);

    g.setColour (cyan);
    g.setFont (juce::FontOptions (11.0f));
    g.drawText (juce::String (track + 1), badge, juce::Justification::centred, true);

    // An empty name falls back to "Track n", counting from 1.
    const auto& name = processorRef.trackNames[(size_t) track];
    g.setColour (juce::Colour (0xff666666));
    g.setFont (juce::FontOptions (11.0f));
    g.drawText (name.isNotEmpty() ? name : "Track " + juce::String (track + 1),
                juce::Rectangle<int> ((int) (x + 38.0f), (int) (y + 10.0f), 70, 20).toFloat(),
                juce::Justification::centredLeft, true);

    // This 22-px square is the area that mouseDown tests to open the track's file chooser.
    const juce::Rectangle<float> folder (x + 114.0f, y + 9.0f, 22.0f, 22.0f);
    g.setColour (juce::Colour (0x1affffff));
    g.drawRoundedRectangle (folder, 3.0f, 1.0f);

    g.setColour (juce::Colour (0xff999999));
    g.setFont (juce::FontOptions (12.0f));
    // The folder glyph is written as UTF-8 bytes and turned into text by fromUTF8.
    g.drawText (juce::String::fromUTF8 ("\xf0\x9f\x93\x82"), folder, juce::Justification::centred, true);
}
