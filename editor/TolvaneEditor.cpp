#include "TolvaneEditor.h"

TolvaneEditor::TolvaneEditor (TolvaneProcessor& p)
    : AudioProcessorEditor (p)
{
    setSize (editorWidth, editorHeight);
}

TolvaneEditor::~TolvaneEditor() = default;

void TolvaneEditor::paint (juce::Graphics& g)
{
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff14161c), 0.0f, 0.0f,
                                             juce::Colour (0xff1a1e25), 0.0f, (float) getHeight(), false));
    g.fillAll();
}
