#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The browser's search field: a round label that shows "Search" with a magnifier while
    empty, and the text with a clear mark "X" at its right end otherwise. */
class SearchBox : public juce::Label
{
public:
    SearchBox();

    void mouseDown (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void textWasChanged() override;
    void editorShown (juce::TextEditor* editor) override;

    const juce::String placeholder { "search" };

private:
    bool showsPlaceholder() const;
};
