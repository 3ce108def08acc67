/*
 * Holds the popup that edits one track's crossfade. The constructor reads the track's settings
 * once and loads every control with them. Each control's callback then sends the new value to the
 * processor, when there is one, and to the curve display, which is repainted. toggleCollapsed
 * switches between the full panel and its header bar, and resized hides or lays out the body to
 * match. The close button only calls onClose.
 */
#include "CrossfadePanel.h"

#include "TolvaneProcessor.h"

namespace
{
    const juce::Colour transparent = juce::Colours::transparentBlack;
    const juce::Colour brightCyan { 0xff00e0ff };
    const juce::Colour captionGrey { 0xff888888 };

    /** The settings the panel starts from: the track's own, or the defaults when the
        panel has no processor or no such track. */
    CrossfadeSettings initialSettings (const TolvaneProcessor* processor, int track)
    {
        // Guards the array index; an out-of-range track or a missing processor yields
        // default-constructed settings.
        if (processor == nullptr || track < 0 || track >= numTracks)
            return {};

        return processor->crossfadeSettings[(size_t) track];
    }
} // namespace

//==============================================================================
CrossfadePanel::CrossfadePanel (TolvaneProcessor* processorToEdit, int track)
    : processor (processorToEdit), trackIndex (track)
{
    const auto settings = initialSettings (processor, trackIndex);

    enableButton.setButtonText ("Enable");
    // Without notification, so building the panel writes nothing back to the processor.
    enableButton.setToggleState (settings.enabled, juce::dontSendNotification);
    enableButton.setClickingTogglesState (true);
    enableButton.onClick = [this]
    {
        // The click has already flipped the toggle state.
        if (processor != nullptr)
            processor->setCrossfadeEnabled (trackIndex, enableButton.getToggleState());
    };
    enableButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff1a1e25));
    enableButton.setColour (juce::TextButton::buttonOnColourId, brightCyan);
    enableButton.setColour (juce::TextButton::textColourOffId, juce::Colour (0xffaaaaaa));
    enableButton.setColour (juce::TextButton::textColourOnId, juce::Colour (0xff0d1015));
    enableButton.setColour (juce::ComboBox::outlineColourId, juce::Colour (0x3300e0ff));
    addAndMakeVisible (enableButton);

    collapseButton.setButtonText (juce::String::charToString (0x2013));
    collapseButton.setColour (juce::TextButton::buttonColourId, transparent);
    collapseButton.setColour (juce::TextButton::textColourOffId, captionGrey);
    collapseButton.setColour (juce::ComboBox::outlineColourId, transparent);
    collapseButton.onClick = [this] { toggleCollapsed(); };
    addAndMakeVisible (collapseButton);

    closeButton.setButtonText ("X");
    closeButton.setColour (juce::TextButton::buttonColourId, transparent);
    closeButton.setColour (juce::TextButton::textColourOffId, juce::Colour (0xffff6b6b));
    closeButton.setColour (juce::ComboBox::outlineColourId, transparent);
    closeButton.onClick = [this]
    {
        // The owner may take the panel away in here, so nothing follows the call.
        if (onClose)
            onClose();
    };
    addAndMakeVisible (closeButton);

    setUpLengthSlider (fadeInLengthSlider, settings.fadeInPercent);
    // The slider allows only 1 to 50 percent in half steps, so the processor and the display get
    // values from that range.
    fadeInLengthSlider.onValueChange = [this]
    {
        const auto v = (float) fadeInLengthSlider.getValue();

        if (processor != nullptr)
            processor->setFadeInLength (trackIndex, v);

        curveDisplay.fadeInPercent = v;
        curveDisplay.repaint();
    };
    addAndMakeVisible (fadeInLengthSlider);

    setUpCaption (fadeInLengthLabel, "Length");

    setUpCurveBox (fadeInCurveBox, settings.fadeInCurve);
    fadeInCurveBox.onChange = [this]
    {
        // Item IDs are curve codes plus one, because a ComboBox ID of 0 means no selection;
        // subtracting one gives back the code. The Linear item has ID linear + 1.
        const auto c = fadeInCurveBox.getSelectedId() - 1;

        if (processor != nullptr)
            processor->setFadeInCurve (trackIndex, c);

        curveDisplay.fadeInCurve = c;
        curveDisplay.repaint();
    };
    addAndMakeVisible (fadeInCurveBox);

    setUpCaption (fadeInCurveLabel, "Curve");

    setUpLengthSlider (fadeOutLengthSlider, settings.fadeOutPercent);
    fadeOutLengthSlider.onValueChange = [this]
    {
        const auto v = (float) fadeOutLengthSlider.getValue();

        if (processor != nullptr)
            processor->setFadeOutLength (trackIndex, v);

        curveDisplay.fadeOutPercent = v;
        curveDisplay.repaint();
    };
    addAndMakeVisible (fadeOutLengthSlider);

    setUpCaption (fadeOutLengthLabel, "Length");

    setUpCurveBox (fadeOutCurveBox, settings.fadeOutCurve);
    fadeOutCurveBox.onChange = [this]
    {
        const auto c = fadeOutCurveBox.getSelectedId() - 1;

        if (processor != nullptr)
            processor->setFadeOutCurve (trackIndex, c);

        curveDisplay.fadeOutCurve = c;
        curveDisplay.repaint();
    };
    addAndMakeVisible (fadeOutCurveBox);

    setUpCaption (fadeOutCurveLabel, "Curve");

    // The controls were set without notification and no callback has run, so the display gets the
    // settings directly here.
    curveDisplay.fadeInCurve = settings.fadeInCurve;
    curveDisplay.repaint();
    curveDisplay.fadeOutCurve = settings.fadeOutCurve;
    curveDisplay.repaint();
    curveDisplay.fadeInPercent = settings.fadeInPercent;
    curveDisplay.repaint();
    curveDisplay.fadeOutPercent = settings.fadeOutPercent;
    curveDisplay.repaint();
    addAndMakeVisible (curveDisplay);

    // Every child is added before setSize, so the resized call it triggers lays all of them out.
    setSize (panelWidth, expandedHeight);
}

CrossfadePanel::~CrossfadePanel() = default;

void CrossfadePanel::setUpLengthSlider (juce::Slider& slider, float percent)
{
    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    slider.setRange (1.0, 50.0, 0.5);
    slider.setValue ((double) percent, juce::dontSendNotification);
    slider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 42, 18);
    slider.setTextValueSuffix (" %");
    slider.setColour (juce::Slider::textBoxTextColourId, juce::Colour (0xffcccccc));
    slider.setColour (juce::Slider::textBoxBackgroundColourId, juce::Colour (0xff12151c));
    slider.setColour (juce::Slider::textBoxOutlineColourId, transparent);
}

void CrossfadePanel::setUpCaption (juce::Label& label, const juce::String& text)
{
    label.setText (text, juce::dontSendNotification);
    label.setColour (juce::Label::textColourId, captionGrey);
    label.setFont (juce::Font (juce::FontOptions (10.0f)));
    addAndMakeVisible (label);
}

void CrossfadePanel::setUpCurveBox (juce::ComboBox& box, int curve)
{
    // IDs come from the CurveType codes, so the list order does not affect which code is stored.
    box.addItem ("Equal Power", equalPower + 1);
    box.addItem ("Linear", linear + 1);
    box.addItem ("S-Curve", sCurve + 1);
    box.setSelectedId (curve + 1, juce::dontSendNotification);
}

//==============================================================================
void CrossfadePanel::toggleCollapsed()
{
    // Flips the flag first, because resized and paint both branch on it.
    collapsed = ! collapsed;

    // setSize keeps the top-left corner, so the collapsed bar stays where the header was.
    setSize (getWidth(), collapsed ? collapsedHeight : expandedHeight);
    // resized also switches the body's visibility, so it is called here as well as through
    // setSize.
    resized();
    repaint();
}

void CrossfadePanel::resized()
{
    const auto w = getWidth();

    // Centred in the header: at the full width of 380 it starts at x = 150. The close and collapse
    // buttons sit at the right edge.
    enableButton.setBounds ((w - 80) / 2, 6, 80, 22);
    closeButton.setBounds (w - 30, 5, 24, 24);
    collapseButton.setBounds (w - 58, 5, 24, 24);

    juce::Component* const body[] = { &curveDisplay,
                                      &fadeInLengthSlider, &fadeInCurveBox, &fadeOutLengthSlider, &fadeOutCurveBox,
                                      &fadeInLengthLabel, &fadeInCurveLabel, &fadeOutLengthLabel, &fadeOutCurveLabel };

    if (collapsed)
    {
        // Hidden children keep their bounds for when the panel opens again.
        for (auto* child : body)
            child->setVisible (false);

        return;
    }

    for (auto* child : body)
        child->setVisible (true);

    // Two columns share the width. At w = 380 each control is 130 wide, and the right column runs
    // from 235 to 365.
    const auto column = w / 2 - 60;

    curveDisplay.setBounds (10, 42, w - 20, 110);
    fadeInLengthLabel.setBounds (10, 178, 40, 18);
    fadeInLengthSlider.setBounds (50, 178, column, 20);
    fadeInCurveLabel.setBounds (10, 204, 40, 18);
    fadeInCurveBox.setBounds (50, 204, column, 22);
    fadeOutLengthLabel.setBounds (w / 2 + 5, 178, 40, 18);
    fadeOutLengthSlider.setBounds (w / 2 + 45, 178, column, 20);
    fadeOutCurveLabel.setBounds (w / 2 + 5, 204, 40, 18);
    fadeOutCurveBox.setBounds (w / 2 + 45, 204, column, 22);
}

//==============================================================================
void CrossfadePanel::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto h = getHeight();
    const auto fw = (float) w;

    g.fillAll (juce::Colour (0xff14161c));

    g.setColour (juce::Colour (0x33ffffff));
    g.drawRoundedRectangle (juce::Rectangle<float> (0.0f, 0.0f, fw, (float) h), 8.0f, 1.0f);

    // jmin keeps the header inside the panel if the panel is ever shorter than the collapsed bar.
    const auto headerHeight = juce::jmin (h, collapsedHeight);
    g.setColour (juce::Colour (0xff1a1e28));
    g.fillRoundedRectangle (juce::Rectangle<float> (0.0f, 0.0f, fw, (float) headerHeight), 8.0f);

    // An open panel squares off the header's bottom corners; a collapsed one keeps them round.
    if (! collapsed)
        g.fillRect (juce::Rectangle<float> (0.0f, (float) (headerHeight - 8), fw, 8.0f));

    g.setFont (juce::FontOptions (13.0f).withStyle ("Bold"));
    g.setColour (brightCyan);
    // Tracks are shown counting from 1, while trackIndex counts from 0.
    g.drawText ("XF - Track " + juce::String (trackIndex + 1),
                juce::Rectangle<float> (10.0f, 0.0f, 100.0f, 34.0f), juce::Justification::centredLeft, true);

    // A collapsed panel shows only its header, so the captions and the divider are skipped.
    if (collapsed)
        return;

    const auto half = w / 2;
    const auto captionWidth = (float) (half - 15);

    g.setFont (juce::FontOptions (11.0f).withStyle ("Bold"));
    g.setColour (juce::Colour (0xb200e0ff));
    g.drawText ("FADE IN", juce::Rectangle<float> (10.0f, 160.0f, captionWidth, 16.0f), juce::Justification::centredLeft, true);
    g.setColour (juce::Colour (0xb2ffffff));
    g.drawText ("FADE OUT", juce::Rectangle<float> ((float) (half + 5), 160.0f, captionWidth, 16.0f), juce::Justification::centredLeft, true);

    // The divider runs from the captions' top to 8 pixels above the bottom, from 160 to 302 at
    // full height. It is drawn only when that length is positive.
    if (h - 8 > 160)
    {
        g.setColour (juce::Colour (0x22ffffff));
        g.drawVerticalLine ((int) (fw * 0.5f), 160.0f, (float) (h - 8));
    }
}
