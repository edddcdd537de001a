#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A sign-in choice: the service's name at the left, its logo at the right, on the shared
    button plate. */
class LoginImageButton : public juce::ImageButton
{
public:
    LoginImageButton (const juce::String& labelText, const juce::Image& logo);

    void paint (juce::Graphics&) override;

    juce::String label;

private:
    void paintButton (juce::Graphics&, bool, bool) override {}
};
