/*
 * Lays out an envelope graph above four knobs bound to one ADSRMod's parameters, or to null ones
 * when there is no ADSRMod.
 */
#include "ADSR_ControlUI.h"

#include "modulation/ADSRMod.h"

ADSR_ControlUI::ADSR_ControlUI (ADSRMod* m) : mod (m), graph (m)
{
    setName ("Envelope");
    addAndMakeVisible (graph);
    MidiParam* params[] = { nullptr, nullptr, nullptr, nullptr };
    if (mod != nullptr)
    {
        params[0] = mod->attackParam;
        params[1] = mod->decayParam;
        params[2] = mod->sustainParam;
        params[3] = mod->releaseParam;
    }
    const char* captions[] = { "A", "D", "S", "R" };
    for (int i = 0; i < 4; ++i)
    {
        auto* knob = knobs.add (new ZV_Slider (params[i]));
        knob->setNameIfChanged (captions[i]);
        addAndMakeVisible (knob);
    }
    setRepaintsOnMouseActivity (true);
    // Comes last because a size change calls resized(), which places the knobs made above.
    setSize (150, 200);
}

void ADSR_ControlUI::resized()
{
    const int w = getWidth(), h = getHeight();
    const bool compact = h <= 110;
    graph.setBounds (0, 0, w, (int) ((float) h * (compact ? 0.8f : 0.6f)));
    const int t = graph.getBottom();
    // Three gaps of 4 px make up the 12: a width of 150 gives 34.5 px a knob, at x 0, 38, 77 and
    // 115.
    const float g = (float) (w - 12) * 0.25f;
    for (int i = 0; i < knobs.size(); ++i)
    {
        knobs[i]->forceKnobDrag = ! compact;
        knobs[i]->setBounds ((int) ((g + 4.0f) * (float) i), t, (int) g, h - t);
    }
}
