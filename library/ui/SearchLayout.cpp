/*
 * Ties the search field, the two switches and the result columns to one session. Edits and clicks
 * change the session's query and go through runSearch(), which starts the search and the repaint
 * timer that animates the spinner. The timer runs until the session is done and no offline notice
 * shows; the session's change messages start it again for a search begun elsewhere.
 */
#include "library/ui/SearchLayout.h"

#include "library/ui/SearchSwitch.h"
#include "ui/SharedPainting.h"
#include "ui/StyleSheet.h"

SearchLayout::SearchLayout (PresetHost* processor, LibraryManager& library)
    : session (processor, library), columns (session)
{
    setName ("search layout");
    searchField.addListener (this);
    addAndMakeVisible (searchField);

    localButton = std::make_unique<SearchSwitch> ("Local", StyleSheet::Icon::folder, "Search local");
    onlineButton = std::make_unique<SearchSwitch> ("Online", StyleSheet::Icon::search, "Search online");
    for (auto* b : { localButton.get(), onlineButton.get() })
    {
        // Set without a notification, so building the page does not run a search per switch; the
        // one at the end of the constructor covers both.
        b->setToggleState (true, juce::dontSendNotification);
        b->setConnectedEdges (juce::Button::ConnectedOnTop | juce::Button::ConnectedOnBottom);
        b->onClick = [this] { switchesChanged(); };
        addAndMakeVisible (b);
    }
    addAndMakeVisible (columns);

    // Purchases ask first; the answer arrives without blocking anything.
    session.confirm = [weak = juce::Component::SafePointer<SearchLayout> (this)] (const juce::String& question, std::function<void (bool)> answer)
    {
        // A result of 0 means cancelled and answers false. If the page is gone by the time a
        // question comes, the weak pointer gives null and the box has no parent component.
        juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::QuestionIcon, "Purchase", question, "Buy", "Cancel",
                                            weak.getComponent(),
                                            juce::ModalCallbackFunction::create ([answer] (int result) { answer (result != 0); }));
    };
    columns.onFocus = [this] (juce::ValueTree item) { if (onFocus) onFocus (item); };
    session.addChangeListener (this);
    // The owner cannot have set onFocus yet, so runSearch() has to check it before calling.
    runSearch (true);
}

SearchLayout::~SearchLayout()
{
    session.removeChangeListener (this);
    searchField.removeListener (this);
}

void SearchLayout::runSearch (bool clearFirst)
{
    if (clearFirst)
    {
        columns.clearColumns();
        if (onFocus)
            onFocus ({});
    }
    session.runSearch (clearFirst);
    startTimer (33);
}

void SearchLayout::labelTextChanged (juce::Label*)
{
    auto& q = session.query();
    const auto text = searchField.getText();
    // The placeholder counts as no search text. If the query is empty already, nothing changed and
    // no search is run.
    if (text == searchField.placeholder)
    {
        if (q.search.isEmpty())
            return;
        q.search = {};
    }
    else
    {
        q.search = text.trim();
        // Other text gives other results, so the old page number and the open pack no longer
        // apply.
        q.page = 1;
        q.packId = -1;
        q.packName = {};
    }
    runSearch (true);
}

void SearchLayout::switchesChanged()
{
    session.query().local = localButton->getToggleState();
    session.query().online = onlineButton->getToggleState();
    resized();
    runSearch (true);
}

void SearchLayout::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // Starting a running timer again would reset its interval, so it is left alone.
    if (! isTimerRunning() && session.isSearching())
        startTimer (33);
}

bool SearchLayout::isShowingOffline() const
{
    return session.query().online && ! SearchSession::online && ! session.isSearching();
}

void SearchLayout::timerCallback()
{
    // The repaint comes before the stop, so the last tick wipes the spinner of a finished search.
    repaint();
    if (! session.isSearching() && ! isShowingOffline())
        stopTimer();
}

void SearchLayout::resized()
{
    // The 58 is two switches of 25 plus two gaps of 4, which centres the whole group. At a width
    // of 1000 the field gets 382 and x is 280; the switches start at 280 and 309, and the field
    // runs from 338 to 720.
    const int w = juce::jmax ((int) ((getWidth() / 3) * 1.15), 140);
    int x = getWidth() / 2 - (w + 58) / 2;
    localButton->setBounds (x, 5, 25, 20);
    x = localButton->getRight() + 4;
    onlineButton->setBounds (x, 5, 25, 20);
    x = onlineButton->getRight() + 4;
    searchField.setBounds (x, 0, w, 30);
    const int b = searchField.getBottom() + 8;
    columns.setBounds (0, b, getWidth(), getHeight() - b);
}

void SearchLayout::paint (juce::Graphics&)
{
    // The page is see-through: the browser's background shows in either theme.
    updateShiftedColours();
}

void SearchLayout::paintOverChildren (juce::Graphics& g)
{
    if (isShowingOffline())
        paintOfflineNotice (g);
    if (! session.isSearching())
        return;
    const auto field = searchField.getBounds().toFloat();
    // One full turn per second: 250 ms into a second the arc starts a quarter turn on.
    const float a = (float) (juce::Time::getMillisecondCounter() % 1000) / 1000.0f * juce::MathConstants<float>::twoPi;
    juce::Path arc;
    arc.addCentredArc (field.getRight() + 20, field.getY() + (field.getHeight() - 16) / 2 + 8, 6, 6, 0, a, a + juce::MathConstants<float>::pi * 1.5f, true);
    g.setColour (getLookAndFeel().findColour (StyleSheet::textColourId).withAlpha (0.7f));
    g.strokePath (arc, juce::PathStrokeType (2.0f));
}

// Milliseconds run from 0 to 999, so each side shows one to four dots; at 650 ms it is three.
void SearchLayout::paintOfflineNotice (juce::Graphics& g)
{
    // The dots move, so a notice that stays up still looks alive.
    const juce::String dots = juce::String::repeatedString (".", 1 + juce::Time::getCurrentTime().getMilliseconds() / 300);
    const juce::Rectangle<float> box ((float) getWidth() / 2 - 60, (float) getHeight() / 2 - 20, 120, 40);
    // Dark under light text in either theme (a light theme's background would swallow the text).
    g.setColour (findColour (StyleSheet::backgroundColourId).withBrightness (0.12f).withAlpha (0.9f));
    g.fillRoundedRectangle (box, 3.0f);
    g.setColour (juce::Colours::white.withAlpha (0.25f));
    g.drawRoundedRectangle (box.reduced (0.5f), 3.0f, 1.0f);
    g.setColour (juce::Colours::white.withAlpha (0.9f));
    g.setFont (kernedFont (14.0f));
    g.drawText (dots + " Offline " + dots, box, juce::Justification::centred, false);
    // The notice can be painted when no timer runs; timerCallback() then keeps this one going
    // while the notice stays.
    if (! isTimerRunning())
        startTimer (100);
}
