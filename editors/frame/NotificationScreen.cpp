#include "NotificationScreen.h"

#include "framework/InternalPlugin.h"
#include "framework/Notifications.h"
#include "ui/DisplayWindow.h"
#include "ui/SharedPainting.h"
#include "ui/StyleSheet.h"

namespace
{
/** The overlays of the open editors, oldest first: the newest shows the process's notices.
    Message thread only. */
std::vector<NotificationScreen*>& openScreens()
{
    static std::vector<NotificationScreen*> screens;
    return screens;
}

void showInNewestScreen (const juce::String& text)
{
    if (openScreens().empty())
        return;
    // The log says what the user was shown, as it does for the notices kept for an editor.
    juce::Logger::writeToLog ("Notification shown in the editor: " + text);
    openScreens().back()->showShortNotice (text);
}

/** The wrapped text of a notice at a font height, its first baseline at the top. */
juce::GlyphArrangement wrapped (const juce::String& text, float fontHeight, float width)
{
    juce::GlyphArrangement glyphs;
    const auto font = kernedFont (fontHeight);
    glyphs.addJustifiedText (font, NotificationScreen::withBreaksInLongWords (text, font, width), 0.0f, font.getAscent(),
                             width, juce::Justification::horizontallyCentred);
    return glyphs;
}

/** Where a word too wide for a line is best broken: after the last '/' that lets the piece
    before it fit (between a path's folders), else after the last '.', '-' or '_' that does;
    0 where none does. */
int lastFittingBreak (const juce::String& word, const juce::Font& font, float width)
{
    for (const auto* separators : { "/", ".-_" })
        for (int end = word.length() - 1; end > 0; --end)
            if (juce::String (separators).containsChar (word[end - 1]) && font.getStringWidthFloat (word.substring (0, end)) <= width)
                return end;
    return 0;
}

constexpr float plateWidth = 520.0f, plateMargin = 10.0f, textInset = 10.0f;
constexpr float largestFont = 14.0f, smallestFont = 7.0f;
} // namespace

NotificationScreen::NotificationScreen (InternalPlugin* p) : processor (p)
{
    setAlwaysOnTop (true);
    setInterceptsMouseClicks (false, false);
    setSize (10, 10);
    // Notices raised while no editor was open were kept for this one; the log says when the
    // user saw them.
    notices.addArray (takeKeptNotifications());
    if (! notices.isEmpty())
        juce::Logger::writeToLog ("Notifications kept while no editor was open, shown now: " + notices.joinIntoString ("; "));
    openScreens().push_back (this);
    setNotificationHandler (showInNewestScreen);
}

NotificationScreen::~NotificationScreen()
{
    auto& screens = openScreens();
    screens.erase (std::remove (screens.begin(), screens.end(), this), screens.end());
    if (screens.empty())
        setNotificationHandler ({}); // kept for the next editor from now on
}

bool NotificationScreen::isDownloading() const
{
    return processor != nullptr && processor->getApiAdaptor().isDownloading ({});
}

int NotificationScreen::ticksToShow (const juce::String& text)
{
    // About twenty characters a second, read with time to spare.
    return problemTicks + text.length() / 2;
}

juce::String NotificationScreen::getMessage() const
{
    if (processor == nullptr || isDownloading())
        return {};
    const auto dotText = juce::String::repeatedString (".", dots + 1);
    if (processor->isUploading())
        return dotText + " Uploading " + dotText;
    if (processor->isLoading())
        return {};
    if (processor->isSaving())
        return dotText + " Saving " + dotText;
    if (const auto status = processor->getStatusText(); status.isNotEmpty())
        return dotText + " " + status + " " + dotText;
    return notices[0]; // whole and still: no dots moving its lines
}

bool NotificationScreen::showsNotice() const
{
    return processor != nullptr && ! notices.isEmpty() && getMessage() == notices[0];
}

void NotificationScreen::resized()
{
    if (auto* parent = getParentComponent())
        setBounds (parent->getLocalBounds());
}

void NotificationScreen::showShortNotice (const juce::String& text)
{
    auto notice = std::make_unique<DisplayWindow> (text);
    auto* parent = getParentComponent();
    notice->showIn (parent != nullptr ? *parent : *this);
    shortNotices.push_back (std::move (notice));
}

void NotificationScreen::refresh()
{
    shortNotices.erase (std::remove_if (shortNotices.begin(), shortNotices.end(), [] (auto& n) { return n->isFinished(); }),
                        shortNotices.end());
    if (processor == nullptr)
        return;

    notices.addArray (takeReportedProblems());
    notices.addArray (takeKeptNotifications());
    if (! notices.isEmpty() && ++noticeAge > ticksToShow (notices[0]))
    {
        notices.remove (0);
        noticeAge = 0;
    }

    if (isDownloading() || processor->isLoading())
        setVisible (true);
    else
    {
        const bool hasText = processor->getStatusText().isNotEmpty() || ! notices.isEmpty()
                             || processor->isUploading() || processor->isSaving();
        setVisible (hasText);
        if (! hasText)
            return;
    }
    if (isVisible())
        toFront (false);
    repaint();
    dots = (dots + 1) % 4;
}

juce::String NotificationScreen::withBreaksInLongWords (const juce::String& text, const juce::Font& font, float width)
{
    auto words = juce::StringArray::fromTokens (text, " ", {});
    for (auto& word : words)
    {
        juce::String broken;
        while (font.getStringWidthFloat (word) > width)
        {
            const int end = lastFittingBreak (word, font, width);
            if (end == 0)
                break; // no place to break it: the layout breaks it where it must
            broken << word.substring (0, end) << "\n";
            word = word.substring (end);
        }
        word = broken + word;
    }
    return words.joinIntoString (" ");
}

NotificationScreen::NoticeLayout NotificationScreen::layoutNotice (const juce::String& text, juce::Rectangle<float> overlay)
{
    NoticeLayout layout;
    const float width = juce::jmin (plateWidth, overlay.getWidth() - 2.0f * plateMargin);
    const float textWidth = juce::jmax (1.0f, width - 2.0f * textInset);
    const float tallest = overlay.getHeight() - 2.0f * plateMargin;
    float textHeight = 0.0f;
    // The largest size at which the whole text fits the overlay (a small editor takes a smaller
    // one); never cut: below the smallest size it still shows whole, past the plate if need be.
    for (layout.fontHeight = largestFont; layout.fontHeight >= smallestFont; layout.fontHeight -= 0.5f)
    {
        textHeight = wrapped (text, layout.fontHeight, textWidth).getBoundingBox (0, -1, true).getHeight();
        if (textHeight + 2.0f * textInset <= tallest)
            break;
    }
    layout.fontHeight = juce::jmax (layout.fontHeight, smallestFont);
    const float plateHeight = juce::jmin (tallest, juce::jmax (juce::jmin (90.0f, overlay.getHeight() / 2.0f),
                                                               textHeight + 2.0f * textInset));
    layout.plate = juce::Rectangle<float> (width, plateHeight).withCentre (overlay.getCentre());
    layout.text = juce::Rectangle<float> (textWidth, textHeight).withCentre (overlay.getCentre());
    return layout;
}

void NotificationScreen::paint (juce::Graphics& g)
{
    if (processor == nullptr || isDownloading())
        return;
    updateShiftedColours();
    const auto message = getMessage();
    if (message.isEmpty())
        return;

    g.fillAll (findColour (StyleSheet::backgroundColourId).withAlpha (0.5f));
    const float progress = juce::jlimit (0.0f, 100.0f, processor->getProgress());
    if (showsNotice())
        paintNotice (g, message);
    else
        paintStatus (g, message, progress);
}

void NotificationScreen::paintNotice (juce::Graphics& g, const juce::String& message)
{
    const auto layout = layoutNotice (message, getLocalBounds().toFloat());
    paintBevelPlate (g, layout.plate, findColour (StyleSheet::panelColourId));
    g.setColour (StyleSheet::readableOn (findColour (StyleSheet::panelColourId), findColour (StyleSheet::textColourId)));
    auto glyphs = wrapped (message, layout.fontHeight, layout.text.getWidth());
    glyphs.moveRangeOfGlyphs (0, -1, layout.text.getX(), layout.text.getY());
    glyphs.draw (g);
}

void NotificationScreen::paintStatus (juce::Graphics& g, const juce::String& message, float progress)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const float b = juce::jmin (210.0f, w / 2.0f);
    const juce::Rectangle<float> box ((w - b) / 2.0f, (h - juce::jmin (90.0f, h / 2.0f)) / 2.0f, b, juce::jmin (90.0f, h / 2.0f));
    paintBevelPlate (g, box, findColour (StyleSheet::panelColourId));

    const auto text = StyleSheet::readableOn (findColour (StyleSheet::panelColourId), findColour (StyleSheet::textColourId));
    g.setColour (text);
    g.setFont (kernedFont (14.0f));
    const float textY = h / 2.0f - 10.0f - (progress != 0.0f ? 15.0f : 0.0f);
    g.drawFittedText (message, juce::Rectangle<float> (box.getX() + 6.0f, textY, b - 12.0f, 20.0f).toNearestInt(),
                      juce::Justification::centred, 1, 0.8f);
    if (progress != 0.0f)
    {
        g.setColour (text.interpolatedWith (findColour (StyleSheet::complementColourId), progress / 100.0f));
        g.drawRect (juce::Rectangle<float> (box.getX() + 10.0f, h / 2.0f + 13.0f, b - 20.0f, 20.0f), 2.0f);
        g.fillRect (juce::Rectangle<float> (box.getX() + 14.0f, h / 2.0f + 17.0f, progress / 100.0f * (b - 28.0f), 12.0f));
    }
}
