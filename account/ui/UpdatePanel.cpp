/*
 * Shows a table of products with the installed and the available version, a link and a button for
 * each. The constructor asks the service for the versions, and the timer asks again, at growing
 * intervals, until an answer with entries arrives. That answer is kept in versions, from which
 * updateRows sets up the links and buttons while paint draws the cells behind them. Both lay out
 * rows by the same constants and column width, so a change to one has to be matched in the other.
 */
#include "account/ui/UpdatePanel.h"

#include "framework/PropertyIds.h"
#include "framework/SharedConstants.h"
#include "ui/StyleSheet.h"
#include "web/ServicePolicy.h"
#include "web/WebLinks.h"

namespace
{
// Rows are 22 apart and 20 high, which leaves a gap of 2 between them.
constexpr int rowTop = 34, rowPitch = 22, rowHeight = 20;
const juce::String versionsPath { "updates/get_all_current_versions/" };

juce::String typeNameOf (const juce::String& productName)
{
    // Reduces a display name to what can serve as a tree type and a piece of a web path: "Synth
    // One-2" becomes "SynthOne2". The result is empty if no such character occurs.
    return productName.retainCharacters ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_");
}

/** A product's name that opens its page through the safe link opener, never a shell. */
class ProductLink : public juce::HyperlinkButton
{
public:
    ProductLink (const juce::String& text, const juce::URL& page) : juce::HyperlinkButton (text, page) {}
    // Replaces the base class's own launching of the address, so the link takes the same
    // replaceable route as the row's button.
    void clicked() override { UpdatePanel::openLink (getURL()); }
};
} // namespace

std::function<juce::Time()> UpdatePanel::clock = [] { return juce::Time::getCurrentTime(); };
std::function<bool (const juce::URL&)> UpdatePanel::openLink = [] (const juce::URL& link) { return WebLinks::openLink (link); };

UpdatePanel::UpdatePanel (juce::ValueTree user)
    : userData (std::move (user))
{
    removeOldInstallers (clock());
    // Listening starts before the first request, so its answer is not missed.
    web.addChangeListener (this);
    askForVersions();
    setSize (500, 550);
    startTimer (66);
}

UpdatePanel::~UpdatePanel()
{
    stopTimer();
    web.removeChangeListener (this);
}

//==============================================================================
juce::File UpdatePanel::getInstallerFile (const juce::URL& link)
{
    const auto path = link.getSubPath (false);
    // The file name is the last part of the link's path. Escapes are decoded before legalSegment
    // sees it, so that an escaped separator is judged as the separator it stands for.
    const auto name = ServicePolicy::legalSegment (juce::URL::removeEscapeChars (path.fromLastOccurrenceOf ("/", false, false)));
    if (name.isEmpty())
        return {};
    const auto file = ServicePolicy::childInside (userUpdatesFolder, { name });
    // A folder of that name gives an empty File, for which existsAsFile is false.
    return file.isDirectory() ? juce::File() : file;
}

void UpdatePanel::removeOldInstallers (juce::Time now)
{
    if (! userUpdatesFolder.isDirectory())
        return;
    // Installers are kept for three days by creation time: one made on Monday at noon goes at the
    // first opening of the panel after Thursday noon. Subfolders are searched too, but symbolic
    // links are neither followed nor deleted.
    const auto oldest = now - juce::RelativeTime::days (3);
    for (const auto& entry : juce::RangedDirectoryIterator (userUpdatesFolder, true, "*.pkg;*.exe",
                                                            juce::File::findFiles, juce::File::FollowSymlinks::no))
    {
        const auto file = entry.getFile();
        if (! file.isSymbolicLink() && file.getCreationTime() < oldest)
            file.deleteFile();
    }
}

juce::URL UpdatePanel::productPageFor (const juce::String& productName)
{
    const auto base = API_Adaptor::getServiceBaseUrl();
    if (base.isEmpty())
        return {};
    // Product pages sit at the root of the site, so the scheme and host (with a port, if there is
    // one) are kept and the path of the service address is dropped.
    const auto root = base.upToFirstOccurrenceOf ("://", true, false)
                      + base.fromFirstOccurrenceOf ("://", false, false).upToFirstOccurrenceOf ("/", false, false);
    return juce::URL (root + "/products/" + typeNameOf (productName));
}

float UpdatePanel::getInstalledVersion (const juce::String& productName) const
{
    const auto type = typeNameOf (productName);
    if (type.isEmpty())
        return 0.0f;
    // An unknown product, or one without a version, counts as 0.
    return userData.getChildWithName (type).getProperty (ID::version, 0).toString().getFloatValue();
}

//==============================================================================
void UpdatePanel::askForVersions()
{
    // With no service there is nobody to ask: say so rather than wait for an answer.
    if (API_Adaptor::getServiceBaseUrl().isEmpty())
        unanswered = true;
    // Sent even when no service is configured; the flag set above just changes what is known about
    // the answer.
    web.requestCurrentVersions();
    nextRequestMs = juce::Time::getMillisecondCounter() + (juce::uint32) retryDelayMs;
    // The wait doubles with each request: a delay of 5000 would be followed by 10000, then 20000,
    // until longestRetryMs caps it.
    retryDelayMs = juce::jmin (retryDelayMs * 2, longestRetryMs);
}

void UpdatePanel::timerCallback()
{
    const bool idle = ! web.isThreadRunning() && web.getNumQueuedRequests() == 0;
    // Asks again just when there is nothing to show, no request is running or queued, and the wait
    // is over. Once a list has arrived the polling ends.
    if (versions.getNumChildren() == 0 && idle && juce::Time::getMillisecondCounter() >= nextRequestMs)
        askForVersions();
    // Fifteen ticks of 66 ms make about one second, often enough for checking files on disk.
    if (++ticks % 15 == 0 && versions.getNumChildren() > 0)
        updateRows(); // an installer may have arrived or gone
    // Repainting on each tick keeps the dots of the waiting text moving.
    repaint();
}

void UpdatePanel::changeListenerCallback (juce::ChangeBroadcaster*)
{
    web.removeExpiredResponses();
    const auto answers = web.copyResponses();
    for (int i = answers.size(); --i >= 0;)
    {
        const auto& answer = answers.getReference (i);
        if (! answer.url.toString (false).endsWith (versionsPath))
            continue;
        // Taken out of the client so that the next change message does not handle it again; the
        // local copy remains valid for the lines below.
        web.removeResponse (answer);
        // A successful status with an empty list counts as no answer, so the timer keeps asking. A
        // failed answer does not touch a list already shown.
        const bool answered = answer.status >= 200 && answer.status < 300 && answer.tree.getNumChildren() > 0;
        unanswered = ! answered;
        if (answered)
        {
            versions = answer.tree;
            retryDelayMs = firstRetryMs;
            updateRows();
        }
        break;
    }
}

void UpdatePanel::updateRows()
{
    for (int i = 0; i < versions.getNumChildren(); ++i)
    {
        const auto product = versions.getChild (i);
        const auto name = product[ID::product].toString();

        // The index rises by one at a time, so a missing row is met exactly when i equals the
        // count. Link and button are added together, which keeps one index valid for both arrays;
        // existing rows are reused.
        if (i == rowButtons.size())
        {
            auto* link = productLinks.add (new ProductLink (name, productPageFor (name)));
            link->setMouseCursor (juce::MouseCursor::PointingHandCursor);
            addAndMakeVisible (link);

            auto* button = rowButtons.add (new juce::TextButton ("Download", "Download"));
            button->setConnectedEdges (juce::Button::ConnectedOnLeft);
            button->addListener (this);
            addAndMakeVisible (button);
        }

        auto& button = *rowButtons[i];
        const float installed = getInstalledVersion (name);
        const float available = product[ID::version].toString().getFloatValue();
        const auto installer = getInstallerFile (juce::URL (product[ID::download].toString()));
        // Installed means that the user data has an entry for the product, whatever its version.
        // With 1.2 installed and 1.3 available the button offers the update; with 1.3 and 1.3 it
        // reads "Up To Date". Without an entry, the installer file decides between "Install" and
        // "Download".
        const bool isInstalled = userData.getChildWithName (typeNameOf (name)).isValid() && typeNameOf (name).isNotEmpty();

        // Every answer decides the state afresh, so a button is enabled again when a newer
        // version turns up. The plate of a pressed-in (toggled) button takes its "on" colour.
        const auto plate = [&button] (juce::Colour colour)
        {
            button.setColour (juce::TextButton::buttonColourId, colour);
            button.setColour (juce::TextButton::buttonOnColourId, colour);
        };
        button.setEnabled (true);
        button.setToggleState (true, juce::dontSendNotification);
        // Colours set by one state would linger into the next, so they are removed before the
        // state is chosen.
        button.removeColour (juce::TextButton::textColourOffId);
        button.removeColour (StyleSheet::accentColourId);
        plate (juce::Colours::orange);
        if (isInstalled && installed < available)
        {
            button.setButtonText ("Get Update");
            plate (juce::Colours::green);
            button.setColour (StyleSheet::accentColourId, juce::Colours::yellowgreen);
        }
        else if (isInstalled)
        {
            button.setButtonText ("Up To Date");
            button.setEnabled (false);
            plate (juce::Colours::lightgrey);
            button.setColour (StyleSheet::accentColourId, juce::Colours::lightgrey);
            // The product is up to date, so its downloaded installer has served its purpose.
            if (installer.existsAsFile())
                installer.deleteFile();
        }
        else if (installer.existsAsFile())
        {
            button.setButtonText ("Install");
            button.setColour (juce::TextButton::textColourOffId, findColour (StyleSheet::complementColourId));
        }
        else
            button.setButtonText ("Download");
    }
    // New rows have no bounds until they are laid out.
    resized();
}

void UpdatePanel::resized()
{
    const float s = columnWidth();
    int y = rowTop;
    for (int i = 0; i < rowButtons.size(); ++i, y += rowPitch)
    {
        productLinks[i]->setBounds (20, y, (int) s - 2, rowHeight);
        // The button stands in the fourth column, beside the three that paint fills. With a column
        // width of 115 it starts at x 365, and the link at x 20.
        rowButtons[i]->setBounds ((int) (3.0f * s + 20.0f), y, (int) s - 2, rowHeight);
    }
    // The panel grows to keep 45 pixels below the last row. 22 rows end at y 518 and need 563,
    // more than the initial 550. setSize calls resized again, which then finds the height
    // sufficient.
    if (rowButtons.size() > 0 && y + 45 > getHeight())
        setSize (getWidth(), y + 45);
}

void UpdatePanel::buttonClicked (juce::Button* button)
{
    // A button that is not one of the rows gives -1 and is ignored.
    const int row = rowButtons.indexOf (dynamic_cast<juce::TextButton*> (button));
    if (row < 0)
        return;
    // The click opens the product's page whatever the button reads; the same index finds its link.
    openLink (productLinks[row]->getURL());
}

//==============================================================================
void UpdatePanel::paint (juce::Graphics& g)
{
    updateShiftedColours();
    const float s = columnWidth();
    const auto background = findColour (StyleSheet::backgroundColourId).withAlpha (1.0f);
    const auto text = StyleSheet::readableOn (background, findColour (StyleSheet::textColourId));

    if (isShowingOffline())
    {
        g.setColour (text);
        g.setFont (15.0f);
        g.drawText (offlineText, getLocalBounds(), juce::Justification::centred, true);
    }
    else if (versions.getNumChildren() == 0)
    {
        // Gives one to four dots, changing every quarter of a second: at 620 ms into the second,
        // 620 / 250 is 2, so three dots show.
        const int n = (int) (juce::Time::getMillisecondCounter() % 1000) / 250 + 1;
        const auto dots = juce::String::repeatedString (".", n);
        g.setColour (text);
        g.setFont (15.0f);
        g.drawText (dots + " Checking Online " + dots, getLocalBounds(), juce::Justification::centred, true);
    }

    g.setColour (text);
    g.setFont (juce::Font (12.0f, juce::Font::italic));
    const char* headers[] { "Software", "Installed", "Available" };
    for (int c = 0; c < 3; ++c)
        g.drawText (headers[c], (int) ((float) c * s + 20.0f), 10, (int) s, 20, juce::Justification::centred, true);

    int y = rowTop;
    for (int i = 0; i < versions.getNumChildren(); ++i, y += rowPitch)
    {
        const auto product = versions.getChild (i);
        // Each row shifts the hue by a fiftieth of the colour circle, so the sixth row is a tenth
        // of the way round from the first.
        const auto cell = findColour (StyleSheet::backgroundColourId).withAlpha (0.9f).withRotatedHue ((float) i * 0.02f);
        const auto cellAt = [&] (int column) { return juce::Rectangle<int> ((int) ((float) column * s + 20.0f), y, (int) s - 2, rowHeight); };

        g.setColour (cell);
        for (int c = 0; c < 3; ++c)
            g.fillRect (cellAt (c));
        // The product's link lies on its cell (setting an unchanged colour does nothing).
        if (i < productLinks.size())
            productLinks[i]->setColour (juce::HyperlinkButton::textColourId,
                                        StyleSheet::readableOn (background.overlaidWith (cell), findColour (StyleSheet::tintColourId)));
        // The cell is slightly transparent, so contrast is judged against the cell laid over the
        // background, the colour actually seen.
        g.setColour (StyleSheet::readableOn (background.overlaidWith (cell), text));
        g.setFont (15.0f);
        // Looked up anew at each repaint, so a change in the user data shows without a new answer.
        // Two decimals are drawn: 1.5 appears as 1.50, and a product not installed as 0.00.
        g.drawText (juce::String (getInstalledVersion (product[ID::product].toString()), 2), cellAt (1), juce::Justification::centred, true);
        g.drawText (juce::String (product[ID::version].toString().getFloatValue(), 2), cellAt (2), juce::Justification::centred, true);
    }
}
