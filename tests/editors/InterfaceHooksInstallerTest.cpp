#include "framework/InterfaceHooks.h"
#include "modulation/AutoMod.h"
#include "ui/StyleSheet.h"

#include <gtest/gtest.h>

// The hooks are installed by InterfaceTestHooks.cpp, as the product's entry point installs them.
TEST (InterfaceHooksInstaller, GivesTheModelTheLooksIconsAndColours)
{
    StyleSheet style;
    style.modulatorIcons[AutoMod::lfoType].addEllipse (0.0f, 0.0f, 10.0f, 10.0f);
    style.setColour (StyleSheet::accentColourId, juce::Colours::orange);
    juce::LookAndFeel::setDefaultLookAndFeel (&style);

    EXPECT_EQ (AutoMod (AutoMod::lfoType).getTypeIcon(), style.modulatorIcons[AutoMod::lfoType]);
    EXPECT_EQ (interfaceHooks().colourOr (InterfaceHooks::LookColour::accent, juce::Colours::red), juce::Colours::orange);

    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    EXPECT_TRUE (AutoMod (AutoMod::lfoType).getTypeIcon().isEmpty());
}
