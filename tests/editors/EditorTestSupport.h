#pragma once

#include "editors/frame/AP_Editor.h"
#include "editors/rack/ModRow.h"
#include "engines/GlitchProcessor.h"
#include "framework/MySharedData.h"
#include "ScreenGrab.h"
#include "ui/StyleSheet.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace editortest
{
using testsupport::savePicture;

/** Sets the shared transport playing at 120 bpm in 4/4. */
inline void startTransport (MySharedData& shared)
{
    auto& position = shared.playHead.position;
    position.setBpm (120.0);
    position.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
    position.setIsPlaying (true);
    shared.playHead.publish();
}

/** Every step's chance: `chance` on every fourth step, 40 % of it on the others. */
inline void setChances (GlitchProcessor& processor, float chance = 1.0f)
{
    for (int i = 0; i < ChanceSequence::numSteps; ++i)
        processor.getChanceSequence().probabilities.set (i, i % 4 == 0 ? chance : chance * 0.4f);
}

/** Plays `seconds` of a drum-like input through a prepared processor in 512-sample blocks at
    48 kHz; `sample` counts the input's samples across calls. */
inline void playGlitches (GlitchProcessor& processor, int& sample, double seconds)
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

/** Forgets the window size the processor's last editor saved (an editor an earlier test of the
    process closed): its next editor opens at its natural size. */
inline void forgetSavedWindowSize (InternalPlugin& processor)
{
    auto settings = MySharedData::getInstance()->getSettingsTree (processor.getName());
    settings.removeProperty ("width", nullptr);
    settings.removeProperty ("height", nullptr);
}

/** Opens a processor's editor in its frame on the desktop at (20, 20), in the theme of `seed`
    (saved in the processor's settings and set on the test's style, as the colour panel would). */
inline std::unique_ptr<juce::AudioProcessorEditor> openFrameInTheme (InternalPlugin& processor, juce::uint32 seed,
                                                                       StyleSheet& style)
{
    auto settings = MySharedData::getInstance()->getSettingsTree (processor.getName());
    settings.setProperty ("UISeedColor", juce::Colour (seed).toString(), nullptr);
    forgetSavedWindowSize (processor);
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    if (auto* frame = dynamic_cast<AP_Editor*> (editor.get()))
    {
        style.setSeedColour (juce::Colour (seed));
        frame->sendLookAndFeelChange();
        frame->setTopLeftPosition (20, 20);
        frame->addToDesktop (juce::ComponentPeer::windowHasDropShadow);
        frame->setVisible (true);
    }
    return editor;
}

/** The first component of a type in a tree (the root first, then depth first), or null. */
template <typename Wanted>
Wanted* findInside (juce::Component& parent)
{
    if (auto* found = dynamic_cast<Wanted*> (&parent))
        return found;
    for (auto* child : parent.getChildren())
        if (auto* found = findInside<Wanted> (*child))
            return found;
    return nullptr;
}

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
        startTransport (*shared);
        processor.prepareToPlay (48000.0, 512);
        setChances (processor, chance);
    }
    ~PlayingGlitch() { processor.releaseResources(); }

    void play (double seconds) { playGlitches (processor, sample, seconds); }

    std::shared_ptr<MySharedData> shared = MySharedData::getInstance();
    GlitchProcessor processor;
    int sample = 0;
};

/** Plays a prepared glitch processor in real time on a thread of its own, as a sound card
    would: one 512-sample block of the drum-like input (or silence) every 10.7 ms (48 kHz), the
    shared transport advanced with it. Stops when told or destroyed. */
class RealTimePlayer
{
public:
    explicit RealTimePlayer (GlitchProcessor& p) : processor (p) { start(); }
    ~RealTimePlayer() { stop(); }

    void start()
    {
        if (thread.joinable())
            return;
        stopping = false;
        thread = std::thread ([this]
        {
            const auto shared = MySharedData::getInstance();
            auto next = std::chrono::steady_clock::now();
            while (! stopping)
            {
                if (! silent)
                    shared->playHead.advance (512, 48000.0f);
                if (silent)
                {
                    silence.clear();
                    processor.processBlock (silence, midi);
                }
                else
                    playGlitches (processor, sample, 1.5 * 512.0 / 48000.0); // one block
                next += std::chrono::microseconds (10667);
                std::this_thread::sleep_until (next);
            }
        });
    }

    /** From now on the input is silent and the transport stands (the meters fall, the
        glitches fade, the steps and the bar line stay). */
    void goSilent() { silent = true; }

    void stop()
    {
        stopping = true;
        if (thread.joinable())
            thread.join();
    }

private:
    GlitchProcessor& processor;
    int sample = 0;
    juce::AudioBuffer<float> silence { 2, 512 };
    juce::MidiBuffer midi;
    std::atomic<bool> stopping { false }, silent { false };
    std::thread thread;
};
} // namespace editortest
