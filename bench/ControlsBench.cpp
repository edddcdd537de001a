#include "BenchSupport.h"
#include "framework/MidiParam.h"
#include "ui/StyleSheet.h"
#include "ui/ZV_Slider.h"
#include "tests/ui/ResponseCurveGraph.h"

#include <cmath>

/*  The cost of painting parameter controls with the software renderer, one iteration per
    paint. Knob 60 x 70 (its label included): "still" repaints an unchanged knob (every layer
    cached), "turning" moves it one step per paint (a new body frame is scaled and tinted and
    the pointer re-rendered, as while dragging). Graph 300 x 200: one frame of the canvas,
    rendering a response curve off screen and drawing it with its handles. */

namespace
{
struct Gui
{
    Gui()
    {
        juce::LookAndFeel::setDefaultLookAndFeel (&style);
        style.setSeedColour (juce::Colour (0xff1c2c38));
    }
    ~Gui() { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }
    juce::ScopedJuceInitialiser_GUI juce;
    StyleSheet style;
};

Gui& gui()
{
    static Gui instance;
    return instance;
}

void knobPaint (benchmark::State& state, bool turning)
{
    gui();
    MidiParam param ("Cutoff", juce::NormalisableRange<float> (20.0f, 20000.0f));
    param.setUnits ("Hz");
    param.getValueObject()->setColour (juce::Colour (0xff4fa3e0), true);
    param.setNormalisedValue (0.5f, false, 0.0);
    ZV_Slider knob (&param);
    knob.setSize (60, 70);
    juce::Image target (juce::Image::ARGB, 60, 70, true);
    int step = 0;
    for (auto _ : state)
    {
        if (turning)
            param.setNormalisedValue ((float) (step++ % 128) / 127.0f, false, 0.0);
        juce::Graphics g (target);
        knob.paintEntireComponent (g, false);
        benchmark::DoNotOptimize (target.getPixelAt (30, 30));
    }
}

void graphFrame (benchmark::State& state)
{
    gui();
    MidiParam x ("x", juce::NormalisableRange<float> (0.0f, 1.0f)), y ("y", juce::NormalisableRange<float> (0.0f, 1.0f));
    x.setNormalisedValue (0.4f, false, 0.0);
    y.setNormalisedValue (0.6f, false, 0.0);
    ResponseCurveGraph graph;
    graph.setAxisParams (&x, &y);
    graph.setSize (300, 200);
    juce::Image target (juce::Image::ARGB, 300, 200, true);
    int step = 0;
    for (auto _ : state)
    {
        graph.peak = 0.2f + 0.6f * (float) (step++ % 100) / 100.0f;
        juce::Graphics g (target);
        graph.getCanvas().paintFrame (g);
        benchmark::DoNotOptimize (target.getPixelAt (150, 100));
    }
}
} // namespace

[[maybe_unused]] const bool registered = []
{
    benchmark::RegisterBenchmark ("Controls/Knob/still", knobPaint, false)->Unit (benchmark::kMicrosecond);
    benchmark::RegisterBenchmark ("Controls/Knob/turning", knobPaint, true)->Unit (benchmark::kMicrosecond);
    benchmark::RegisterBenchmark ("Controls/Graph/300x200 frame", graphFrame)->Unit (benchmark::kMicrosecond);
    return true;
}();
