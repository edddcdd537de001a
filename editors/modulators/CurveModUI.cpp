/*
 * Places a curve editor above four knobs and, on a 30 Hz timer, copies the modulator's phase into
 * Curve::lastX, from which the editor draws its play head.
 */
#include "CurveModUI.h"

#include "modulation/CurveMod.h"

CurveModUI::CurveModUI (CurveMod* m) : AutoModUI (m), curveMod (m), editor (&m->curve)
{
    addAndMakeVisible (editor);
    addKnobs (knobs, { { m->lengthParam, "Length: Adjust the duration of the curve sweep (bars/beats).", true, true },
                       { m->loopModeParam, "Loop: repeat the curve continuously, or play once (one-shot).", false },
                       { m->syncParam, "Sync: Lock the curve to host tempo.", false },
                       { m->rangeParam, "Mode: +/- for bipolar output, + for unipolar output.", false } });
    startTimerHz (30);
}

CurveModUI::~CurveModUI()
{
    stopTimer();
}

void CurveModUI::timerCallback()
{
    if (curveMod != nullptr)
        curveMod->curve.lastX = curveMod->getCurrentPhase();
    editor.repaint();
}

void CurveModUI::resized()
{
    const int w = getWidth(), h = getHeight();
    editor.setBounds (4, 0, juce::jmax (0, w - 8), (int) (h * 0.6f));
    if (w < 40)
        return;
    // At a height of 200 the graph takes 120, so t is 124 and d is 76. Sync and Range share one
    // column, each at half that height.
    const int t = editor.getBottom() + 4, d = juce::jmax (0, h - t);
    knobs[length]->setBounds (0, t, d, d);
    knobs[loop]->setBounds (w - 2 * d, t, d, d);
    knobs[sync]->setBounds (w - d, t, d, d / 2);
    knobs[range]->setBounds (w - d, t + d / 2, d, d / 2);
}
