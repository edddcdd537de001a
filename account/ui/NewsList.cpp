/*
 * Fetches the news once when the list is created and turns the answer into a column of rows. The
 * web client's change message leads to changeListenerCallback, which passes a good answer to
 * rebuild; that replaces the rows and lets resized place them and grow the list. Each row works
 * from its own copy of the fields it needs, and its button goes through the two replaceable
 * functions openLink and downloadPack.
 */
#include "account/ui/NewsList.h"

#include "framework/MySharedData.h"
#include "framework/PropertyIds.h"
#include "library/LibraryManager.h"
#include "ui/SharedPainting.h"
#include "ui/StyleSheet.h"
#include "web/WebLinks.h"

std::function<bool (const juce::URL&)> NewsList::NewsItem::openLink = [] (const juce::URL& link)
{
    return WebLinks::openLink (link);
};

std::function<void (const juce::URL&)> NewsList::NewsItem::downloadPack = [] (const juce::URL& link)
{
    // Without a content library the click has no effect.
    if (auto* library = MySharedData::getInstance()->getLibraryManager())
        library->downloadUrl (link);
};

namespace
{
/** What a row reads of its entry, copied out: rows keep nothing of the answer itself, which is
    let go of with the web client, off the message thread (an entry may carry thousands of
    other fields). */
juce::ValueTree shownPartOf (const juce::ValueTree& entry)
{
    juce::ValueTree shown (entry.getType());
    // Absent fields stay absent rather than becoming empty properties, which lets the row test
    // hasProperty for a picture.
    for (const auto& key : { ID::headline, ID::body, ID::action, ID::action_url, ID::news_image })
        if (entry.hasProperty (key))
            shown.setProperty (key, entry[key], nullptr);
    return shown;
}
} // namespace

//==============================================================================
NewsList::NewsItem::NewsItem (const juce::ValueTree& newsEntry)
    : entry (shownPartOf (newsEntry)),
      headline (newsEntry[ID::headline].toString().substring (0, maxHeadlineLength)),
      body (newsEntry[ID::body].toString().substring (0, maxBodyLength)),
      action (newsEntry[ID::action].toString().substring (0, maxActionLength))
{
    addAndMakeVisible (picture);
    if (entry.hasProperty (ID::news_image))
        picture.setSource (entry[ID::news_image].toString());
    actionButton.addListener (this);
    // Added hidden: paint shows it once it finds an action text.
    addChildComponent (actionButton);
}

void NewsList::NewsItem::paint (juce::Graphics& g)
{
    updateShiftedColours();
    paintBevelPlate (g, getLocalBounds().toFloat(), findColour (StyleSheet::panelColourId));

    const int h = getHeight();
    g.setColour (StyleSheet::readableOn (findColour (StyleSheet::panelColourId), findColour (StyleSheet::textColourId)));
    g.setFont (15.0f);
    // The picture takes a square at the left, so text starts at h + 8. In a row 120 high the
    // headline spans y 4 to 40 and the body y 44 to 116.
    g.drawText (headline, h + 8, 4, getWidth() - h - 24, h / 3 - 4,
                juce::Justification::centredLeft, true);
    g.setFont (12.5f);
    g.drawFittedText (body, h + 8, h / 3 + 4, getWidth() - h - 24, (2 * h) / 3 - 8,
                      juce::Justification::topLeft, 5);

    // The button lies on the row's plate, not on the window's background: its text is made
    // readable there (setting an unchanged colour does nothing).
    actionButton.setColour (StyleSheet::backgroundColourId, findColour (StyleSheet::panelColourId));
    if (action.isNotEmpty())
        actionButton.setButtonText (action);
    actionButton.setVisible (action.isNotEmpty());
}

void NewsList::NewsItem::resized()
{
    picture.setBounds (8, 8, getHeight() - 16, getHeight() - 16);
    actionButton.setBounds (getWidth() - 110, getHeight() - 30, 100, 25);
}

void NewsList::NewsItem::buttonClicked (juce::Button*)
{
    const auto link = entry[ID::action_url].toString();
    // Tested before the general case, since a pack link would otherwise open in the browser. An
    // empty link does nothing.
    if (link.endsWith (".zip"))
        downloadPack (juce::URL (link));
    else if (link.isNotEmpty())
        openLink (juce::URL (link));
}

//==============================================================================
NewsList::NewsList()
{
    // Registered before the request, so its answer cannot arrive unheard.
    web.addChangeListener (this);
    web.requestNews();
}

NewsList::~NewsList()
{
    web.removeChangeListener (this);
}

void NewsList::changeListenerCallback (juce::ChangeBroadcaster*)
{
    const auto answers = web.copyResponses();
    for (int i = answers.size(); --i >= 0;)
    {
        const auto& answer = answers.getReference (i);
        if (! answer.url.toString (false).contains ("marketing/get_news"))
            continue;
        // A failed answer leaves the present rows standing.
        if (answer.status >= 200 && answer.status < 300)
            rebuild (answer.tree);
        return; // older answers are not looked at
    }
}

void NewsList::rebuild (const juce::ValueTree& news)
{
    // The rows are detached from the list before items, which owns them, deletes them.
    removeAllChildren();
    items.clear();
    for (int i = 0; i < juce::jmin (news.getNumChildren(), maxItems); ++i)
        addAndMakeVisible (items.add (new NewsItem (news.getChild (i))));
    resized();
    repaint();
}

void NewsList::resized()
{
    if (items.isEmpty())
        return;
    // The row height follows from the width. At a width of 500 the pitch is 200: rows start at y
    // 2, 202 and 402, each 198 high, which leaves a gap of 2.
    const double pitch = getWidth() / 2.5;
    for (int i = 0; i < items.size(); ++i)
        items[i]->setBounds (2, (int) (i * pitch + 2), getWidth() - 14, (int) (pitch - 2));
    const int needed = items.getLast()->getBottom() + 4;
    // The list grows but does not shrink here. setSize calls resized again; the width is
    // unchanged, so the second pass needs the same height and stops.
    if (getHeight() < needed)
        setSize (getWidth(), needed);
}

void NewsList::paint (juce::Graphics& g)
{
    updateShiftedColours();
    g.fillAll (findColour (StyleSheet::backgroundColourId));
}
