#pragma once

#include "editors/ModRow.h"
#include "engines/GlitchProcessor.h"
#include "framework/MySharedData.h"
#include "ScreenGrab.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace editortest
{
using testsupport::savePicture;

/** The modulation rack somewhere inside a component, or null. */
inline ModRow* findRack (juce::Component& c)
{
    for (auto* child : c.getChildren())
    {
        if (auto* rack = dynamic_cast<ModRow*> (child))
            return rack;
        if (auto* rack = findRack (*child))
            return rack;
    }
    return nullptr;
}

/** Plays a glitch processor at 120 bpm, 48 kHz, with a drum-like input and every step's
    chance at `chance`, so glitches run while the editor is looked at. */
struct PlayingGlitch
{
    explicit PlayingGlitch (float chance = 1.0f)
    {
        auto& position = shared->playHead.position;
        position.setBpm (120.0);
        position.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
        position.setIsPlaying (true);
        processor.prepareToPlay (48000.0, 512);
        for (int i = 0; i < ChanceSequence::numSteps; ++i)
            processor.getChanceSequence().probabilities.set (i, i % 4 == 0 ? chance : chance * 0.4f);
    }
    ~PlayingGlitch() { processor.releaseResources(); }

    void play (double seconds)
    {
        juce::AudioBuffer<float> block (2, 512);
        juce::MidiBuffer midi;
        const int blocks = (int) (seconds * 48000.0 / 512.0);
        for (int b = 0; b < blocks; ++b)
        {
            for (int i = 0; i < 512; ++i)
            {
                const int n = sample++;
                const float beat = (float) (n % 24000) / 24000.0f;
                const float v = std::exp (-beat * 12.0f) * std::sin ((float) n * 0.03f) * 0.8f
                                + 0.1f * std::sin ((float) n * 0.011f);
                block.setSample (0, i, v);
                block.setSample (1, i, v);
            }
            processor.processBlock (block, midi);
        }
    }

    std::shared_ptr<MySharedData> shared = MySharedData::getInstance();
    GlitchProcessor processor;
    int sample = 0;
};
} // namespace editortest
