// Pictures of every modulator kind's editor at the size of an open rack slot, in the product's
// look, while a playing processor runs the modulators, in a dark and a light theme.

#include "editors/modulators/WaveGenModUI.h"
#include "framework/MidiParam.h"
#include "modulation/ADSRMod.h"
#include "modulation/AudioMod.h"
#include "modulation/CurveMod.h"
#include "modulation/SeqMod.h"
#include "modulation/WaveGenMod.h"
#include "editors/EditorTestSupport.h"
#include "TestSupport.h"
#include "ui/UiTestSupport.h"

#include <gtest/gtest.h>

namespace
{
struct ThemeCase
{
    const char* name;
    juce::uint32 seed;
};

class ModulatorEditorPictures : public ::testing::TestWithParam<ThemeCase>
{
};

/** One open slot of the rack: the modulator's name over its editor (242 x 186). */
struct Slot : ColorShiftingComponent
{
    Slot (AutoMod& modulator) : mod (&modulator), editor (modulator.createUI())
    {
        if (editor != nullptr)
            addAndMakeVisible (*editor);
        setSize (250, 210);
    }
    void resized() override
    {
        if (editor != nullptr)
            editor->setBounds (4, 22, getWidth() - 8, getHeight() - 24);
    }
    void paint (juce::Graphics& g) override
    {
        updateShiftedColours();
        g.setColour (findColour (StyleSheet::panelColourId));
        g.fillRoundedRectangle (getLocalBounds().toFloat().reduced (1.0f), 4.0f);
        g.setColour (findColour (StyleSheet::textColourId));
        g.setFont (kernedFont (12.0f));
        g.drawText (AutoMod::getTypeName (mod->getType()), 8, 3, getWidth() - 16, 18, juce::Justification::centredLeft);
    }
    AutoMod::Ptr mod;
    std::unique_ptr<juce::Component> editor;
};

/** The rack's place: the slots in two rows on the product's background. */
struct RackStandIn : ColorShiftingComponent
{
    void paint (juce::Graphics& g) override
    {
        updateShiftedColours();
        g.fillAll (findColour (StyleSheet::backgroundColourId));
    }
    void resized() override
    {
        for (int i = 0; i < slots.size(); ++i)
            slots[i]->setTopLeftPosition (6 + (i % 3) * 254, 6 + (i / 3) * 214);
    }
    juce::OwnedArray<Slot> slots;
};

/** Draws a few shapes into the modulators, so their editors have something to show. */
void shape (AutoMod& mod)
{
    if (auto* curve = dynamic_cast<CurveMod*> (&mod))
    {
        const juce::ScopedLock sl (curve->curve.points.getLock());
        curve->curve.points.clear();
        const float xs[] = { 0.0f, 0.2f, 0.45f, 0.7f, 1.0f }, ys[] = { 0.1f, 0.9f, 0.35f, 0.75f, 0.2f };
        for (int i = 0; i < 5; ++i)
        {
            auto* p = curve->curve.points.add (new CurvePoint());
            p->x = xs[i];
            p->y = ys[i];
            p->curve_y = i % 2 == 0 ? 0.8f : 0.25f;
        }
        curve->curve.rebuildPath (0.0f, 1.0f);
    }
    if (auto* seq = dynamic_cast<SeqMod*> (&mod))
    {
        seq->stepsParam->setPlainValue (16.0f);
        for (int step = 0; step < 16; ++step)
            seq->setValueAt (((float) step + 0.5f) / 16.0f, std::sin ((float) step * 0.9f) * 0.8f);
        seq->rebuildShapeTable();
    }
    if (auto* adsr = dynamic_cast<ADSRMod*> (&mod))
        adsr->triggerLevel = 0.05f; // the drum hits open the envelope
    if (auto* lfo = dynamic_cast<WaveGenMod*> (&mod))
        lfo->generator->waveType = WaveGenerator::triangle;
}
} // namespace

TEST_P (ModulatorEditorPictures, EachKindInAnOpenSlotWhilePlaying)
{
    uitest::ScopedDefaultStyle style;
    style.style.setSeedColour (juce::Colour (GetParam().seed));
    editortest::PlayingGlitch playing;
    playing.processor.setAsMasterProcessor (true); // as the host's instance: it runs the modulators
    playing.shared->editorShowing = true;

    RackStandIn rack;
    const int kinds[] = { AutoMod::lfoType, AutoMod::curveType, AutoMod::sequencerType,
                          AutoMod::adsrType, AutoMod::envelopeFollowerType, AutoMod::audioType };
    int target = 1;
    for (int kind : kinds)
    {
        auto mod = playing.processor.addModulator (kind);
        ASSERT_NE (mod, nullptr) << kind;
        shape (*mod);
        mod->addLink (playing.processor.getParam (target++), 0.5f);
        auto* slot = rack.slots.add (new Slot (*mod));
        ASSERT_NE (slot->editor, nullptr) << kind;
        rack.addAndMakeVisible (slot);
        if (auto* lfoUI = dynamic_cast<WaveGenModUI*> (slot->editor.get()))
            lfoUI->getGraph().getCanvas().paintWithoutPeer = true;
    }
    rack.setSize (6 + 3 * 254, 6 + 2 * 214);

    // Play for a while, painting as the screen would, so the histories and play heads move.
    auto* follower = dynamic_cast<AudioMod*> (rack.slots.getLast()->mod.get());
    ASSERT_NE (follower, nullptr);
    for (int frame = 0; frame < 120 && (frame < 90 || follower->peakInput.load() < 0.2f); ++frame)
    {
        playing.play (0.03);
        testsupport::pumpMessages (5);
        uitest::render (rack);
    }
    const auto picture = rack.createComponentSnapshot (rack.getLocalBounds(), true, 1.0f);
    EXPECT_EQ (picture.getWidth(), rack.getWidth());
    editortest::savePicture (picture, juce::String ("modulator-editors-") + GetParam().name + ".png");
}

INSTANTIATE_TEST_SUITE_P (Themes, ModulatorEditorPictures,
                          ::testing::Values (ThemeCase { "dark", 0xff2e3327 }, ThemeCase { "light", 0xffd9e2cc }),
                          [] (const auto& info) { return std::string (info.param.name); });
