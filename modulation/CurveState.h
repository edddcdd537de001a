#pragma once

#include "modulation/dsp/Curve.h"

#include <juce_data_structures/juce_data_structures.h>

/*  A curve's points in a value tree given by its owner: "numPts", "windowLength", and one child
    "pt" followed by the point index per point ("x", "y", "active", "curve_x", "curve_y",
    "curveType").

    Loading keeps at least one point and at most Curve::maxPoints, whatever the count says;
    missing or non-numeric fields keep the point's current value, and positions, values and
    bends are brought into 0..1. It ends with a rebuild, so the audio thread sees the new
    points from its next block. */
void loadCurveState (Curve& curve, juce::ValueTree tree);
void saveCurveState (Curve& curve, juce::ValueTree tree);
