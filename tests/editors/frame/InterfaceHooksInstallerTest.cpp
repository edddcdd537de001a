#include "editors/modulators/ADSRModUI.h"
#include "editors/modulators/AudioModUI.h"
#include "editors/modulators/CurveModUI.h"
#include "editors/modulators/EnvFollModUI.h"
#include "editors/modulators/SeqModUI.h"
#include "editors/modulators/WaveGenModUI.h"
#include "framework/InterfaceHooks.h"
#include "modulation/ModulatorFactory.h"
#include "modulation/AutoMod.h"
#include "ui/StyleSheet.h"

#include <gtest/gtest.h>

// The hooks are installed by InterfaceTestHooks.cpp, as the product's entry point installs them.
TEST (InterfaceHooksInstaller, GivesTheModelTheLooksIconsAndColours)
{
    StyleSheet style;
    ASSERT_FALSE (style.getModulatorIcon (AutoMod::lfoType).isEmpty());
    style.setColour (StyleSheet::accentColourId, juce::Colours::orange);
    juce::LookAndFeel::setDefaultLookAndFeel (&style);

    EXPECT_EQ (AutoMod (AutoMod::lfoType).getTypeIcon(), style.getModulatorIcon (AutoMod::lfoType));
    EXPECT_EQ (interfaceHooks().colourOr (InterfaceHooks::LookColour::accent, juce::Colours::red), juce::Colours::orange);

    // Built first: the shared data it brings installs the product's look when it starts.
    AutoMod lfo (AutoMod::lfoType);
    juce::LookAndFeel_V4 plainLook;
    juce::LookAndFeel::setDefaultLookAndFeel (&plainLook);
    EXPECT_TRUE (lfo.getTypeIcon().isEmpty());
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

namespace
{
template <typename Editor>
bool isA (juce::Component* c) { return dynamic_cast<Editor*> (c) != nullptr; }
} // namespace

// Each kind of modulator gives its own editor through the hook; the kinds edited elsewhere
// (empty slots, meta modulators) give none.
TEST (InterfaceHooksInstaller, GivesEachModulatorKindItsEditor)
{
    struct Case { int type; std::function<bool (juce::Component*)> isExpected; };
    const auto none = [] (juce::Component* c) { return c == nullptr; };
    const Case cases[] = {
        { AutoMod::emptyType, none },
        { AutoMod::adsrType, isA<ADSRModUI> },
        { AutoMod::lfoType, isA<WaveGenModUI> },
        { AutoMod::curveType, isA<CurveModUI> },
        { AutoMod::sequencerType, isA<SeqModUI> },
        { AutoMod::envelopeFollowerType, isA<EnvFollModUI> },
        { AutoMod::audioType, isA<AudioModUI> },
    };
    for (const auto& c : cases)
    {
        auto mod = createModulatorOfType (c.type);
        ASSERT_NE (mod, nullptr) << c.type;
        std::unique_ptr<juce::Component> editor (mod->createUI());
        EXPECT_TRUE (c.isExpected (editor.get())) << "kind " << c.type;
        if (auto* ui = dynamic_cast<AutoModUI*> (editor.get()))
            EXPECT_EQ (ui->getModulator(), mod.get());
    }
    std::unique_ptr<juce::Component> meta (createMetaModulator()->createUI());
    EXPECT_EQ (meta, nullptr);
}
