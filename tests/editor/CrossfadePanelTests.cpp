/*
 * Drives the crossfade popup through a real processor and editor, the way a user would: the
 * fixture builds both, clicks a track's XF button to open the popup, and then works the popup's
 * controls through CrossfadePanelTestAccess. The tests check the popup's layout, colours and
 * texts, and how it collapses, closes and is deleted. They also check that each control change
 * lands in processor.crossfadeSettings and in the curve display, and that it triggers a loop
 * rebuild, which the marker on loopBuffers[5] reveals. SetUp must create the editor before the
 * access object, and TearDown must drop them in reverse order before it pumps the message queue.
 */
#include <gtest/gtest.h>

#include "ComponentRendering.h"
#include "EditorTestAccess.h"

namespace
{
    /** An editor on its own processor with a way to see whether a loop rebuild ran:
        track 5 has no source, so a rebuild leaves its loop empty, and the fixture can
        plant a one-sample loop there before each step. */
    class CrossfadePopup : public testing::Test
    {
    protected:
        void SetUp() override
        {
            // createEditor hands back a base-class editor; the dynamic_cast yields null if it is
            // not a TolvaneEditor, and the ASSERT then ends SetUp before access is built.
            editor.reset (dynamic_cast<TolvaneEditor*> (processor.createEditor()));
            ASSERT_NE (editor, nullptr);
            // The access object works on the editor it is given, so it is created only once the
            // editor exists.
            access = std::make_unique<TolvaneEditorTestAccess> (*editor);
        }

        void TearDown() override
        {
            // The access object goes first because it refers to the editor; the editor goes next
            // while the processor is still alive.
            access.reset();
            editor.reset();
            // Pumps the queue so that popup deletions posted during the test run now, not in the
            // next test; the test fails if dispatchPostedMessages returns false.
            EXPECT_TRUE (dispatchPostedMessages());
        }

        // A 1 x 1 buffer has one channel, so rebuiltSinceMarker stays false until something
        // replaces this buffer with one that has no channels.
        void plantRebuildMarker() { processor.loopBuffers[5] = juce::AudioBuffer<float> (1, 1); }
        bool rebuiltSinceMarker() const { return processor.loopBuffers[5].getNumChannels() == 0; }

        // An ASSERT inside a void helper only returns from the helper, so the calling test carries
        // on after a failed click.
        void clickCrossfadeButton (int track) { ASSERT_TRUE (click (access->strip (track).crossfadeButton)); }

        /** Clicks a track's XF button and returns the popup it opened. */
        CrossfadePanel& openPanel (int track)
        {
            // Throws rather than asserting because a reference must be returned; gtest counts the
            // uncaught exception as a failure of the test. The popup pointer is read only if the
            // click went through.
            if (! click (access->strip (track).crossfadeButton) || access->crossfadePanel() == nullptr)
                throw std::runtime_error ("no popup opened for track " + std::to_string (track));

            return *access->crossfadePanel();
        }

        // Members are destroyed in reverse order of declaration, so the processor outlives the
        // editor and the access object even without TearDown.
        TolvaneProcessor processor;
        std::unique_ptr<TolvaneEditor> editor;
        std::unique_ptr<TolvaneEditorTestAccess> access;
    };

    // The percent fields use EXPECT_FLOAT_EQ, which allows a few units in the last place, while
    // the flag and the curve codes must match exactly.
    void expectSettingsEqual (const CrossfadeSettings& a, const CrossfadeSettings& b)
    {
        EXPECT_EQ (a.enabled, b.enabled);
        EXPECT_FLOAT_EQ (a.fadeInPercent, b.fadeInPercent);
        EXPECT_FLOAT_EQ (a.fadeOutPercent, b.fadeOutPercent);
        EXPECT_EQ (a.fadeInCurve, b.fadeInCurve);
        EXPECT_EQ (a.fadeOutCurve, b.fadeOutCurve);
    }

    // The expanded popup in editor coordinates: 380 wide and 310 tall at (360, 205), so it spans y
    // 205 to 515. Collapsing keeps x, y and width and only shortens it.
    const juce::Rectangle<int> expandedBounds { 360, 205, 380, 310 };
} // namespace

// Opening the popup must only read the track's stored settings: the controls and the curve display
// show them, and the processor is left exactly as it was.
TEST_F (CrossfadePopup, OpensCentredOnTopShowingTheStoredSettingsAndWritesNothing)
{
    CrossfadeSettings stored;
    stored.enabled = true;
    stored.fadeInPercent = 22.5f;
    stored.fadeOutPercent = 7.0f;
    stored.fadeInCurve = sCurve;
    stored.fadeOutCurve = linear;
    processor.crossfadeSettings[2] = stored;
    plantRebuildMarker();

    auto& panel = openPanel (2);
    CrossfadePanelTestAccess p (panel);

    EXPECT_EQ (panel.getBounds(), expandedBounds);
    EXPECT_EQ (panel.getParentComponent(), editor.get());
    EXPECT_TRUE (panel.isVisible());
    // JUCE keeps children in z-order with the last one frontmost, so this checks that the popup is
    // drawn and hit-tested above the strips.
    EXPECT_EQ (editor->getChildren().getLast(), &panel);
    EXPECT_EQ (p.trackIndex(), 2);
    EXPECT_FALSE (p.collapsed());

    EXPECT_TRUE (p.enableButton().getToggleState());
    EXPECT_EQ (p.fadeInLengthSlider().getValue(), 22.5);
    EXPECT_EQ (p.fadeOutLengthSlider().getValue(), 7.0);
    EXPECT_EQ (p.fadeInCurveBox().getText(), "S-Curve");
    EXPECT_EQ (p.fadeOutCurveBox().getText(), "Linear");
    EXPECT_EQ (p.curveDisplay().fadeInCurve, sCurve);
    EXPECT_EQ (p.curveDisplay().fadeOutCurve, linear);
    EXPECT_FLOAT_EQ (p.curveDisplay().fadeInPercent, 22.5f);
    EXPECT_FLOAT_EQ (p.curveDisplay().fadeOutPercent, 7.0f);

    // Nothing reached the processor: no setter ran, so nothing was rebuilt or stored.
    EXPECT_FALSE (rebuiltSinceMarker());
    expectSettingsEqual (processor.crossfadeSettings[2], stored);

    // Every other track still holds default-constructed settings.
    for (int t = 0; t < numTracks; ++t)
        if (t != 2)
            expectSettingsEqual (processor.crossfadeSettings[(size_t) t], CrossfadeSettings {});
}

// Each child's bounds are relative to the popup. The curve display's 360 x 110 is the size the
// curve display tests render at.
TEST_F (CrossfadePopup, ChildrenCarryTheirTextsColoursAndPlaces)
{
    auto& panel = openPanel (0);
    CrossfadePanelTestAccess p (panel);

    struct Child
    {
        const char* name;
        juce::Component& component;
        juce::Rectangle<int> bounds;
    };

    // The header controls sit in the top 34 rows, the collapsed height: the enable button at y 6,
    // and close and collapse at y 5 with height 24.
    const Child children[] = {
        { "enable", p.enableButton(), { 150, 6, 80, 22 } },
        { "close", p.closeButton(), { 350, 5, 24, 24 } },
        { "collapse", p.collapseButton(), { 322, 5, 24, 24 } },
        { "curve display", p.curveDisplay(), { 10, 42, 360, 110 } },
        { "fade-in length label", p.fadeInLengthLabel(), { 10, 178, 40, 18 } },
        { "fade-in length", p.fadeInLengthSlider(), { 50, 178, 130, 20 } },
        { "fade-in curve label", p.fadeInCurveLabel(), { 10, 204, 40, 18 } },
        { "fade-in curve", p.fadeInCurveBox(), { 50, 204, 130, 22 } },
        { "fade-out length label", p.fadeOutLengthLabel(), { 195, 178, 40, 18 } },
        { "fade-out length", p.fadeOutLengthSlider(), { 235, 178, 130, 20 } },
        { "fade-out curve label", p.fadeOutCurveLabel(), { 195, 204, 40, 18 } },
        { "fade-out curve", p.fadeOutCurveBox(), { 235, 204, 130, 22 } },
    };

    for (const auto& c : children)
    {
        EXPECT_EQ (c.component.getBounds(), c.bounds) << c.name;
        EXPECT_TRUE (c.component.isVisible()) << c.name;
    }

    EXPECT_EQ (p.enableButton().getButtonText(), "Enable");
    EXPECT_TRUE (p.enableButton().getClickingTogglesState());
    EXPECT_EQ (p.collapseButton().getButtonText(), juce::String::charToString (0x2013));
    EXPECT_EQ (p.closeButton().getButtonText(), "X");

    for (auto* label : { &p.fadeInLengthLabel(), &p.fadeOutLengthLabel(), &p.fadeInCurveLabel(), &p.fadeOutCurveLabel() })
    {
        EXPECT_EQ (label->findColour (juce::Label::textColourId), juce::Colour (0xff888888));
        EXPECT_FLOAT_EQ (label->getFont().getHeight(), 10.0f);
    }

    EXPECT_EQ (p.fadeInLengthLabel().getText(), "Length");
    EXPECT_EQ (p.fadeOutCurveLabel().getText(), "Curve");

    for (auto* slider : { &p.fadeInLengthSlider(), &p.fadeOutLengthSlider() })
    {
        // Both length sliders run from 1 to 50 percent in steps of 0.5, and show their value with
        // a " %" suffix, as in "12.5 %".
        EXPECT_EQ (slider->getMinimum(), 1.0);
        EXPECT_EQ (slider->getMaximum(), 50.0);
        EXPECT_EQ (slider->getInterval(), 0.5);
        EXPECT_EQ (slider->getTextBoxPosition(), juce::Slider::TextBoxRight);
        EXPECT_TRUE (slider->isTextBoxEditable());
        EXPECT_EQ (slider->getTextBoxWidth(), 42);
        EXPECT_EQ (slider->getTextBoxHeight(), 18);
        EXPECT_EQ (slider->getTextFromValue (12.5), "12.5 %");
        EXPECT_EQ (slider->findColour (juce::Slider::textBoxTextColourId), juce::Colour (0xffcccccc));
        EXPECT_EQ (slider->findColour (juce::Slider::textBoxBackgroundColourId), juce::Colour (0xff12151c));
        EXPECT_EQ (slider->findColour (juce::Slider::textBoxOutlineColourId), juce::Colours::transparentBlack);
    }

    for (auto* box : { &p.fadeInCurveBox(), &p.fadeOutCurveBox() })
    {
        // ASSERT stops this test here if the item count is wrong, so the item reads below never
        // run past the end of the list.
        ASSERT_EQ (box->getNumItems(), 3);
        EXPECT_EQ (box->getItemText (0), "Equal Power");
        EXPECT_EQ (box->getItemText (1), "Linear");
        EXPECT_EQ (box->getItemText (2), "S-Curve");
        // Item ids run one above the index, so the item at index 2 has id 3.
        EXPECT_EQ (box->getItemId (2), 3);
    }

    using B = juce::TextButton;
    const auto clear = juce::Colours::transparentBlack;

    EXPECT_EQ (p.enableButton().findColour (B::buttonColourId), juce::Colour (0xff1a1e25));
    EXPECT_EQ (p.enableButton().findColour (B::buttonOnColourId), juce::Colour (0xff00e0ff));
    EXPECT_EQ (p.enableButton().findColour (B::textColourOffId), juce::Colour (0xffaaaaaa));
    EXPECT_EQ (p.enableButton().findColour (B::textColourOnId), juce::Colour (0xff0d1015));
    // ComboBox::outlineColourId is the id that JUCE's default look and feel reads for a button's
    // outline, so these lines set or clear the button borders.
    EXPECT_EQ (p.enableButton().findColour (juce::ComboBox::outlineColourId), juce::Colour (0x3300e0ff));
    EXPECT_EQ (p.collapseButton().findColour (B::buttonColourId), clear);
    EXPECT_EQ (p.collapseButton().findColour (B::textColourOffId), juce::Colour (0xff888888));
    EXPECT_EQ (p.collapseButton().findColour (juce::ComboBox::outlineColourId), clear);
    EXPECT_EQ (p.closeButton().findColour (B::buttonColourId), clear);
    EXPECT_EQ (p.closeButton().findColour (B::textColourOffId), juce::Colour (0xffff6b6b));
    EXPECT_EQ (p.closeButton().findColour (juce::ComboBox::outlineColourId), clear);
}

// Clicking a second XF button while a popup is open only closes the open popup; opening one for
// the new track takes a further click.
TEST_F (CrossfadePopup, CrossfadeButtonOfAnotherTrackOnlyClosesThePopup)
{
    openPanel (4);
    // A SafePointer turns null when its component is deleted, which shows when the deferred
    // deletion has happened.
    juce::Component::SafePointer<CrossfadePanel> first (access->crossfadePanel());

    clickCrossfadeButton (1);

    EXPECT_EQ (access->crossfadePanel(), nullptr);
    // The popup leaves the editor's children at once, but is deleted only once the message loop
    // runs.
    EXPECT_FALSE (editor->getChildren().contains (first.getComponent()));
    EXPECT_TRUE (dispatchUntil ([&] { return first == nullptr; }));

    // The change is made after the first popup closed and before the second opens, so the slider
    // value shows that each popup reads the settings when it opens.
    processor.crossfadeSettings[1].fadeOutPercent = 33.0f;

    auto& second = openPanel (1);
    CrossfadePanelTestAccess p (second);
    EXPECT_EQ (p.trackIndex(), 1);
    EXPECT_FALSE (p.collapsed());
    EXPECT_EQ (second.getBounds(), expandedBounds);
    EXPECT_EQ (p.fadeOutLengthSlider().getValue(), 33.0);
}

TEST_F (CrossfadePopup, CollapsesToItsHeaderAndExpandsInPlace)
{
    auto& panel = openPanel (3);
    CrossfadePanelTestAccess p (panel);

    juce::Component* const header[] = { &p.enableButton(), &p.collapseButton(), &p.closeButton() };
    juce::Component* const body[] = { &p.curveDisplay(), &p.fadeInLengthSlider(), &p.fadeInLengthLabel(),
                                      &p.fadeInCurveBox(), &p.fadeInCurveLabel(), &p.fadeOutLengthSlider(),
                                      &p.fadeOutLengthLabel(), &p.fadeOutCurveBox(), &p.fadeOutCurveLabel() };

    std::vector<juce::Rectangle<int>> expandedPlaces;
    for (auto* child : body)
        expandedPlaces.push_back (child->getBounds());

    // JUCE's getComponentAt finds nothing inside a component that is not visible, so the editor
    // must be shown before the hit tests.
    editor->setVisible (true);

    // The centre of an XF button, in editor coordinates.
    const auto xfCentre = [] (int track) { return juce::Point<int> (428, 88 + 100 * track); };

    // Expanded, the popup lies over the XF buttons of tracks 2 to 4.
    for (int track = 0; track < numTracks; ++track)
    {
        // Worked example: track 2's button centre is (428, 288), which lies inside x 360 to 740
        // and y 205 to 515. Track 1's centre at y 188 and track 5's at y 588 fall outside the
        // popup.
        auto* hit = editor->getComponentAt (xfCentre (track));
        EXPECT_EQ (hit == &access->strip (track).crossfadeButton, track < 2 || track > 4) << "track " << track;
    }

    ASSERT_TRUE (click (p.collapseButton()));

    EXPECT_TRUE (p.collapsed());
    // Collapsed, the popup spans y 205 to 239, which is above track 2's button centre at y 288, so
    // no XF button is covered.
    EXPECT_EQ (panel.getBounds(), expandedBounds.withHeight (34));

    for (auto* child : header)
        EXPECT_TRUE (child->isVisible());

    // The body children are hidden but keep the places they had when expanded, and expanding shows
    // them again in the same places.
    for (size_t i = 0; i < std::size (body); ++i)
    {
        EXPECT_FALSE (body[i]->isVisible()) << i;
        EXPECT_EQ (body[i]->getBounds(), expandedPlaces[i]) << i;
    }

    // The enable button stays where it was in the header.
    EXPECT_EQ (p.enableButton().getBounds(), juce::Rectangle<int> (150, 6, 80, 22));

    // Collapsed, every XF button takes clicks again.
    for (int track = 0; track < numTracks; ++track)
        EXPECT_EQ (editor->getComponentAt (xfCentre (track)), &access->strip (track).crossfadeButton) << "track " << track;

    ASSERT_TRUE (click (p.collapseButton()));

    EXPECT_FALSE (p.collapsed());
    EXPECT_EQ (panel.getBounds(), expandedBounds);

    for (size_t i = 0; i < std::size (body); ++i)
    {
        EXPECT_TRUE (body[i]->isVisible()) << i;
        EXPECT_EQ (body[i]->getBounds(), expandedPlaces[i]) << i;
    }

    // Neither click touched the processor.
    expectSettingsEqual (processor.crossfadeSettings[3], CrossfadeSettings {});
}

// Pointers to members let one loop check the slider, the stored field and the displayed field of
// each side.
TEST_F (CrossfadePopup, EveryLengthStepReachesItsSetterThenTheDisplay)
{
    auto& panel = openPanel (2);
    CrossfadePanelTestAccess p (panel);

    struct Column
    {
        const char* name;
        juce::Slider& slider;
        float CrossfadeSettings::* stored;
        float CrossfadeCurveDisplay::* shown;
    };

    const Column columns[] = {
        { "fade in", p.fadeInLengthSlider(), &CrossfadeSettings::fadeInPercent, &CrossfadeCurveDisplay::fadeInPercent },
        { "fade out", p.fadeOutLengthSlider(), &CrossfadeSettings::fadeOutPercent, &CrossfadeCurveDisplay::fadeOutPercent },
    };

    for (const auto& column : columns)
    {
        // Both sliders start at the default of 10 percent; if not, the step values below would not
        // be those of a drag.
        ASSERT_EQ (column.slider.getValue(), 10.0);

        // The values a drag from 10 to 12 reports, one notification each.
        for (const auto step : { 10.5, 11.0, 11.5, 12.0 })
        {
            plantRebuildMarker();
            // With sendNotificationSync the popup's handler runs before setValue returns, so the
            // checks below already see its effect.
            column.slider.setValue (step, juce::sendNotificationSync);

            EXPECT_FLOAT_EQ (processor.crossfadeSettings[2].*column.stored, (float) step) << column.name << " " << step;
            EXPECT_FLOAT_EQ (p.curveDisplay().*column.shown, (float) step) << column.name << " " << step;
            EXPECT_TRUE (rebuiltSinceMarker()) << column.name << " " << step;
        }

        // A drag between two steps lands on one of them.
        column.slider.setValue (12.2, juce::sendNotificationSync);
        // The slider snaps to its 0.5 interval from the minimum of 1: 1 + round ((12.2 - 1) / 0.5)
        // * 0.5 = 1 + 22 * 0.5 = 12.0.
        EXPECT_FLOAT_EQ (processor.crossfadeSettings[2].*column.stored, 12.0f) << column.name;
    }

    // Only track 2 was written.
    expectSettingsEqual (processor.crossfadeSettings[1], CrossfadeSettings {});
}

// Track 5 is also the marker track, so the choice's rebuild is visible directly.
TEST_F (CrossfadePopup, CurveChoiceStoresItsCode)
{
    auto& panel = openPanel (5);
    CrossfadePanelTestAccess p (panel);

    plantRebuildMarker();
    // Index 2 is the third item, whose text is "S-Curve".
    p.fadeOutCurveBox().setSelectedItemIndex (2, juce::sendNotificationSync);

    EXPECT_EQ (p.fadeOutCurveBox().getText(), "S-Curve");
    EXPECT_EQ (processor.crossfadeSettings[5].fadeOutCurve, sCurve);
    EXPECT_EQ (p.curveDisplay().fadeOutCurve, sCurve);
    EXPECT_TRUE (rebuiltSinceMarker());

    // The fade-in side is untouched, and then follows its own box.
    EXPECT_EQ (processor.crossfadeSettings[5].fadeInCurve, equalPower);
    EXPECT_EQ (p.curveDisplay().fadeInCurve, equalPower);

    p.fadeInCurveBox().setSelectedItemIndex (1, juce::sendNotificationSync);
    EXPECT_EQ (processor.crossfadeSettings[5].fadeInCurve, linear);
    EXPECT_EQ (p.curveDisplay().fadeInCurve, linear);
}

// The enable button starts off for a default track, so the first click turns it on and the second
// turns it off. Each click rebuilds the loop but leaves the curve display's pixels unchanged.
TEST_F (CrossfadePopup, EnableTurnsCrossfadesOnAndOffWithoutTouchingTheDisplay)
{
    auto& panel = openPanel (0);
    CrossfadePanelTestAccess p (panel);
    const auto image = [&] { return ComponentRendering::render (p.curveDisplay()); };
    const auto before = image();

    for (const bool expected : { true, false })
    {
        plantRebuildMarker();
        ASSERT_TRUE (click (p.enableButton()));

        EXPECT_EQ (p.enableButton().getToggleState(), expected);
        EXPECT_EQ (processor.crossfadeSettings[0].enabled, expected);
        EXPECT_TRUE (rebuiltSinceMarker()) << expected;
        EXPECT_TRUE (ComponentRendering::sameImage (image(), before)) << expected;
    }
}

// Closing must detach the popup from the editor at once but delete it only later, so the handler
// that called close can still use it.
TEST_F (CrossfadePopup, CloseButtonRemovesThePopupAtOnceAndDeletesItAfterItsHandler)
{
    auto& panel = openPanel (3);
    CrossfadePanelTestAccess p (panel);
    p.fadeInLengthSlider().setValue (20.0, juce::sendNotificationSync);
    const auto settings = processor.crossfadeSettings[3];

    juce::Component::SafePointer<CrossfadePanel> watch (&panel);
    bool removedAtOnce = false;
    bool aliveAfterClose = false;

    // Wraps the editor's close so that the handler goes on using the popup after the
    // close, as any code inside the popup's own click handling may. Deleting the popup
    // inside the close would make this a use after free.
    panel.onClose = [original = panel.onClose, &panel, &watch, this, &removedAtOnce, &aliveAfterClose]
    {
        original();
        // The popup's width and onClose are read after the close returns, to check that the popup
        // is still intact at that point.
        aliveAfterClose = watch != nullptr && panel.getWidth() == CrossfadePanel::panelWidth && panel.onClose != nullptr;
        removedAtOnce = access->crossfadePanel() == nullptr && panel.getParentComponent() == nullptr;
    };

    // dispatchUntil then runs the message loop until the deferred deletion has cleared the
    // SafePointer; the test stops if that never happens.
    p.closeButton().triggerClick();
    ASSERT_TRUE (dispatchUntil ([&] { return watch == nullptr; }));

    EXPECT_TRUE (removedAtOnce);
    EXPECT_TRUE (aliveAfterClose);
    // Closing writes nothing; the 20 percent set above was already stored by the slider's handler.
    expectSettingsEqual (processor.crossfadeSettings[3], settings);

    // The next XF click opens a new popup with the values last written.
    EXPECT_EQ (CrossfadePanelTestAccess (openPanel (3)).fadeInLengthSlider().getValue(), 20.0);
}

TEST_F (CrossfadePopup, ClosingWithNoPopupOpenDoesNothing)
{
    // No popup is open, so this close must neither fail nor create anything.
    editor->closeCrossfadePanel();
    EXPECT_EQ (access->crossfadePanel(), nullptr);

    // A close button whose owner never set onClose does nothing either.
    CrossfadePanel loose (&processor, 0);
    // The panel is built directly rather than through the editor, so its onClose is never set
    // before onClick is called.
    CrossfadePanelTestAccess p (loose);
    p.closeButton().onClick();
    // The panel keeps its full width after the click.
    EXPECT_EQ (loose.getWidth(), CrossfadePanel::panelWidth);
}

TEST_F (CrossfadePopup, DestroyingTheEditorDestroysItsPopups)
{
    // One popup open, and one closed but not yet deleted by the message loop.
    openPanel (1);
    // After closeCrossfadePanel, this SafePointer tracks a popup that is detached but whose
    // deletion is still waiting in the queue.
    juce::Component::SafePointer<CrossfadePanel> closed (access->crossfadePanel());
    editor->closeCrossfadePanel();
    editor->toggleCrossfadePanel (2);
    juce::Component::SafePointer<CrossfadePanel> stillOpen (access->crossfadePanel());

    ASSERT_NE (closed, nullptr);
    ASSERT_NE (stillOpen, nullptr);

    // Destroying the editor must delete both popups itself, so both SafePointers become null
    // before any message is pumped.
    access.reset();
    editor.reset();

    EXPECT_EQ (closed, nullptr);
    EXPECT_EQ (stillOpen, nullptr);

    // The deletion the close posted finds no editor and does nothing.
    EXPECT_TRUE (dispatchPostedMessages());
}

// Renders the popup expanded, then collapsed, and stacks both renders into one saved picture for a
// reviewer.
TEST_F (CrossfadePopup, PaintsHeaderCaptionsAndDividerExpandedAndOnlyTheHeaderCollapsed)
{
    using namespace ComponentRendering;

    auto& panel = openPanel (0);
    CrossfadePanelTestAccess p (panel);

    const juce::Colour background { 0xff14161c };
    const juce::Colour header { 0xff1a1e28 };

    const auto expanded = render (panel);
    ASSERT_TRUE (click (p.collapseButton()));
    const auto collapsed = render (panel);
    save (stack ({ expanded, collapsed }), "crossfade-panel");

    // The collapsed render is only the 34-row header.
    ASSERT_EQ (collapsed.getHeight(), 34);

    // Expanded, the header's bottom corners are square; collapsed, they are round.
    EXPECT_TRUE (pixelIs (expanded, 1, 32, header));
    EXPECT_TRUE (pixelIs (expanded, 378, 32, header));
    // Tolerance 8 is used because the rounded corner blends header and backdrop, so the pixel must
    // differ clearly from the header colour.
    EXPECT_FALSE (pixelIs (collapsed, 1, 32, header, 8));
    EXPECT_FALSE (pixelIs (collapsed, 378, 32, header, 8));
    EXPECT_TRUE (pixelIs (collapsed, 190, 32, header));

    // Under the header the panel body, then the divider at x 190 from y 160 to 302.
    EXPECT_TRUE (pixelIs (expanded, 5, 280, background));
    // The divider is a translucent white line one pixel wide; its neighbours at x 189 and the rows
    // below y 302 show the plain background.
    EXPECT_TRUE (pixelIs (expanded, 190, 280, over (background, { 0x22ffffff })));
    EXPECT_TRUE (pixelIs (expanded, 189, 280, background));
    EXPECT_TRUE (pixelIs (expanded, 190, 305, background));

    /** Counts pixels within a tolerance of a colour inside an area of an image. */
    const auto count = [] (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance)
    {
        int n = 0;

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto c = image.getPixelAt (x, y);
                // Alpha is ignored here, unlike pixelIs. The uint8 channels are promoted to int,
                // so the differences can go negative.
                if (std::abs (c.getRed() - colour.getRed()) <= tolerance && std::abs (c.getGreen() - colour.getGreen()) <= tolerance
                    && std::abs (c.getBlue() - colour.getBlue()) <= tolerance)
                    ++n;
            }

        return n;
    };

    // The cyan title in both states, left in the header and clear of the Enable button.
    const juce::Rectangle<int> title (10, 0, 100, 34);
    // Over 20 near-cyan pixels in the title area are taken as text, in each state.
    EXPECT_GT (count (expanded, title, juce::Colour (0xff00e0ff), 40), 20);
    EXPECT_GT (count (collapsed, title, juce::Colour (0xff00e0ff), 40), 20);

    // The captions: FADE IN in translucent cyan on the left, FADE OUT in white on the right.
    const auto cyanCaption = over (background, { 0xb200e0ff });
    const auto whiteCaption = over (background, { 0xb2ffffff });
    // Each caption is looked for in its own column's strip, rows 160 to 175, and the other
    // caption's colour must be absent from it.
    EXPECT_GT (count (expanded, { 10, 160, 175, 16 }, cyanCaption, 30), 10);
    EXPECT_EQ (count (expanded, { 10, 160, 175, 16 }, whiteCaption, 30), 0);
    EXPECT_GT (count (expanded, { 195, 160, 175, 16 }, whiteCaption, 30), 10);
    EXPECT_EQ (count (expanded, { 195, 160, 175, 16 }, cyanCaption, 30), 0);
}
