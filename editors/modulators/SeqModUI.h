#pragma once

#include "editors/modulators/AutoModUI.h"
#include "ui/SyncRepaintComponent.h"
#include "ui/ZV_Slider.h"

class SeqMod;

/** The step sequencer's editor in a rack slot: the sequence as a filled curve to draw into, the
    playing position as a dot (orange; red shades while recording is armed), the steps under the
    mouse highlighted, eight knobs and an "X" button that clears every step. */
class SeqModUI : public AutoModUI
{
public:
    explicit SeqModUI (SeqMod* mod);

    /** The sequence picture; pressing and dragging draws step values (clamped to the graph). */
    class ModGraph : public SyncRepaintComponent, private juce::Timer
    {
    public:
        explicit ModGraph (SeqMod* mod);
        ~ModGraph() override;

        /** Draws at the current mouse position: x across the graph is the position, y the value. */
        void drawAtMouse();
        /** Draws at a position in the graph (clamped to it). */
        void drawAt (juce::Point<float> position);
        /** The play dot's colour: armed for recording, and drawing, turn it red. */
        static juce::Colour dotColour (bool armed, bool drawing);
        /** The alpha of the step bar t of n under the mouse at x in a graph w wide. */
        static float stepBarAlpha (int t, int n, float w, float mouseX) noexcept;

        void paint (juce::Graphics&) override;
        void mouseDown (const juce::MouseEvent&) override { drawAtMouse(); }
        void mouseDrag (const juce::MouseEvent&) override { drawAtMouse(); }
        void mouseUp (const juce::MouseEvent&) override;

    private:
        void timerCallback() override { repaint(); }
        void paintPlayDot (juce::Graphics&);
        void paintStepBars (juce::Graphics&);

        SeqMod* mod;
    };

    void paint (juce::Graphics&) override { updateShiftedColours(); }
    void resized() override;

    ModGraph& getGraph() noexcept { return graph; }
    juce::TextButton& getClearButton() noexcept { return clearButton; }
    /** The knobs in the order Steps, Shape, Amt, Dest, Length, Skew, Sync, Range. */
    ZV_Slider& getKnob (int i) noexcept { return *knobs[i]; }

    enum Knob { steps, shape, amount, dest, length, skew, sync, range };

private:
    SeqMod* seq;
    juce::OwnedArray<ZV_Slider> knobs;
    juce::TextButton clearButton { "X" };
    ModGraph graph;
};
