#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

#include "CrossfadeCurveDisplay.h"

class TolvaneProcessor;

//==============================================================================
/**
    The popup in which the user edits one track's crossfade settings: Enable, the
    fade-in and fade-out lengths in percent of a slice, and the two curves, with a
    curve display that follows every change.

    The panel reads the track's settings once, when it is built, setting every control
    without notification; from then on each user change goes straight to the
    processor's crossfade setter (which rebuilds the loops before it returns) and then
    to the curve display. The collapse button shrinks the panel to its header bar and
    back; the close button calls onClose, which the owner sets.
*/
class CrossfadePanel final : public juce::Component
{
public:
    static constexpr int panelWidth = 380;
    static constexpr int expandedHeight = 310;
    static constexpr int collapsedHeight = 34;

    /** Builds an expanded 380 x 310 panel for one track of the processor (not owned).
        A track outside 0 to 5, or no processor, shows the default settings; the
        processor's setters ignore such a track. */
    CrossfadePanel (TolvaneProcessor* processorToEdit, int track);
    ~CrossfadePanel() override;

    //==============================================================================
    void paint (juce::Graphics&) override;
    void resized() override;

    //==============================================================================
    /** Called by the close button; the owner sets it before showing the panel. */
    std::function<void()> onClose;

private:
    //==============================================================================
    TolvaneProcessor* processor;
    int trackIndex;
    bool collapsed = false;

    juce::TextButton enableButton;
    juce::TextButton collapseButton;
    juce::TextButton closeButton;
    juce::Slider fadeInLengthSlider;
    juce::Label fadeInLengthLabel;
    juce::ComboBox fadeInCurveBox;
    juce::Label fadeInCurveLabel;
    juce::Slider fadeOutLengthSlider;
    juce::Label fadeOutLengthLabel;
    juce::ComboBox fadeOutCurveBox;
    juce::Label fadeOutCurveLabel;
    CrossfadeCurveDisplay curveDisplay;

    //==============================================================================
    void setUpLengthSlider (juce::Slider&, float percent);
    void setUpCaption (juce::Label&, const juce::String& text);
    void setUpCurveBox (juce::ComboBox&, int curve);
    void toggleCollapsed();

    friend class CrossfadePanelTestAccess;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CrossfadePanel)
};
