#pragma once

#include "ui/ColorShiftingComponent.h"
#include "web/API_Adaptor.h"

#include <functional>

/** The "GET UPDATES" section: the maker's products with the version installed here and the
    version available, and a button that opens the product's page ("Download", "Get Update",
    "Up To Date", "Install"). Nothing is downloaded or run from here. While the service gives
    no versions it asks again, less and less often; until the first answer it shows
    "Checking Online", and "Offline" once a request has failed or when no service is set.
    Message thread only. */
class UpdatePanel : public ColorShiftingComponent,
                    public juce::Button::Listener,
                    public juce::ChangeListener,
                    public juce::Timer
{
public:
    explicit UpdatePanel (juce::ValueTree userData);
    ~UpdatePanel() override;

    void timerCallback() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;

    /** The installed product's "version" in the user data, 0 when it is not recorded. */
    float getInstalledVersion (const juce::String& productName) const;

    /** Where the installer of a download link would lie in the "Updates" folder: the link's
        last path segment, decoded and made one legal file name. Invalid for an empty or
        refused name, and for a name that is taken by a folder (nothing is ever deleted for
        a name from the service). */
    static juce::File getInstallerFile (const juce::URL& link);

    /** Deletes installers ("*.pkg", "*.exe") in the "Updates" folder created more than three
        days before `now`. Links are neither followed nor deleted. */
    static void removeOldInstallers (juce::Time now);

    /** The product's page on the maker's site (beside the service); empty without a service. */
    static juce::URL productPageFor (const juce::String& productName);

    /** The time the installer age rule measures from, and what opens a page. Tests replace
        them; by default the system clock and the browser. */
    static std::function<juce::Time()> clock;
    static std::function<bool (const juce::URL&)> openLink;

    /** True while the panel has no versions and its last request found no service to answer
        it (none set, refused, timed out or an error page). */
    bool isShowingOffline() const noexcept { return unanswered && versions.getNumChildren() == 0; }
    static inline const juce::String offlineText { "Offline: the update service did not answer" };

    /** The delay before the next request while the service does not answer. */
    int getRetryDelayMs() const noexcept { return retryDelayMs; }
    API_Adaptor& getWebClient() noexcept { return web; }

    juce::ValueTree userData, versions;
    juce::OwnedArray<juce::HyperlinkButton> productLinks;
    juce::OwnedArray<juce::TextButton> rowButtons;

    static constexpr int firstRetryMs = 1000, longestRetryMs = 60000;

private:
    void askForVersions();
    void updateRows();
    float columnWidth() const { return (float) (getWidth() - 40) * 0.25f; }

    API_Adaptor::ViewClient ownWebClient { new API_Adaptor() };  // closing the view never waits for it
    API_Adaptor& web { *ownWebClient };
    juce::uint32 nextRequestMs = 0;
    int retryDelayMs = firstRetryMs;
    int ticks = 0;
    bool unanswered = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UpdatePanel)
};
