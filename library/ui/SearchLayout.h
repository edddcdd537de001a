#pragma once

#include "library/SearchSession.h"
#include "library/ui/SearchBox.h"
#include "library/ui/SearchCols.h"
#include "ui/ColorShiftingComponent.h"

/*  The search page: the search field, the "Local" and "Online" switches and the result
    columns over one search session. A spinner turns while a search is in progress. */
class SearchLayout : public ColorShiftingComponent,
                     private juce::Label::Listener,
                     private juce::ChangeListener,
                     private juce::Timer
{
public:
    SearchLayout (PresetHost* processor, LibraryManager& library);
    ~SearchLayout() override;

    void runSearch (bool clearFirst);
    void resized() override;
    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;

    SearchSession session;
    SearchBox searchField;
    std::unique_ptr<juce::DrawableButton> localButton, onlineButton;
    SearchCols columns;

    /** True while the "Offline" notice shows: online searching is on, no search is under way
        and the store could not be reached. */
    bool isShowingOffline() const;

    /** Called with the item to describe in the details bar (invalid: none). */
    std::function<void (juce::ValueTree)> onFocus;

private:
    void labelTextChanged (juce::Label* label) override;
    void switchesChanged();
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void timerCallback() override;
    void paintOfflineNotice (juce::Graphics& g);
};
