/*
 * Shows each step's chance as a bar and sets it from the mouse position. Painting reads the
 * sequence directly, while edits go through editProbability. A timer repaints 20 times a second,
 * so the lit step follows the sequence without any notification. The view holds only a reference,
 * so the sequence must outlive it.
 */
#include "ChanceSequenceView.h"

#include "engines/GlitchProcessor.h"

ChanceSequenceView::ChanceSequenceView (ChanceSequence& s) : sequence (s)
{
    startTimerHz (20);
}

juce::Rectangle<float> ChanceSequenceView::barArea (int step) const
{
    const float width = (float) getWidth() / (float) ChanceSequence::numSteps;
    return { width * (float) step, 0.0f, width, (float) getHeight() };
}

void ChanceSequenceView::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff1e2326));
    const int active = sequence.activeStep.load();
    for (int step = 0; step < ChanceSequence::numSteps; ++step)
    {
        auto area = barArea (step).reduced (2.0f);
        const float chance = juce::jlimit (0.0f, 1.0f, sequence.probabilities[step]);
        g.setColour (juce::Colours::white.withAlpha (0.08f));
        g.fillRect (area);
        g.setColour (step == active ? juce::Colour (0xffc8e06a) : juce::Colour (0xff7fa650));
        g.fillRect (area.withTop (area.getBottom() - area.getHeight() * chance));
        g.setColour (juce::Colours::white.withAlpha (0.7f));
        g.drawText (juce::String (juce::roundToInt (chance * 100.0f)) + "%", area.withHeight (16.0f),
                    juce::Justification::centred);
    }
}

void ChanceSequenceView::setChance (int step, float chance)
{
    // A drag can leave the view sideways, which yields a step outside the array.
    if (juce::isPositiveAndBelow (step, ChanceSequence::numSteps))
        sequence.editProbability (step, chance);
    repaint();
}

// With 16 steps in a width of 800, x = 120 falls in step 2; y = 50 in a height of 200 gives 0.75.
void ChanceSequenceView::setFromMouse (juce::Point<float> position)
{
    const int step = (int) (position.x / ((float) getWidth() / (float) ChanceSequence::numSteps));
    setChance (step, 1.0f - position.y / (float) juce::jmax (1, getHeight()));
}

void ChanceSequenceView::mouseDown (const juce::MouseEvent& e) { setFromMouse (e.position); }
void ChanceSequenceView::mouseDrag (const juce::MouseEvent& e) { setFromMouse (e.position); }
