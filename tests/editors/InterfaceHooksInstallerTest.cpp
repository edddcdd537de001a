#include "framework/InterfaceHooks.h"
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
