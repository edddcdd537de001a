#pragma once

#include "ui/ColorShiftingComponent.h"
#include "ui/ImageBox.h"
#include "web/API_Adaptor.h"

/** The "NEWS" section: the service's news, asked for once, one row per entry with a picture,
    a headline, a short text and an optional action (at most maxItems rows; their pictures
    come from the shared picture loader). An action whose link ends in ".zip"
    downloads a pack into the library; any other opens the link in the browser (only links
    to the service's own site open). */
class NewsList : public ColorShiftingComponent,
                 public juce::ChangeListener
{
public:
    class NewsItem : public ColorShiftingComponent,
                     public juce::Button::Listener
    {
    public:
        explicit NewsItem (const juce::ValueTree& entry);

        void paint (juce::Graphics&) override;
        void resized() override;
        void buttonClicked (juce::Button*) override;

        /** What the action does: opens the link, or hands a ".zip" to the library. Tests
            replace them; by default they are the browser and the content library. */
        static std::function<bool (const juce::URL&)> openLink;
        static std::function<void (const juce::URL&)> downloadPack;

        /** What a row shows of its entry, cut to these lengths so painting stays cheap. */
        static constexpr int maxHeadlineLength = 200, maxBodyLength = 1000, maxActionLength = 60;

        juce::ValueTree entry;
        juce::String headline, body, action;
        ImageBox picture;
        juce::TextButton actionButton;
    };

    NewsList();
    ~NewsList() override;

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void resized() override;
    void paint (juce::Graphics&) override;

    API_Adaptor& getWebClient() noexcept { return web; }

    /** The rows shown: the first entries of the answer, at most this many. */
    static constexpr int maxItems = 50;

    juce::OwnedArray<NewsItem> items;

private:
    void rebuild (const juce::ValueTree& news);

    API_Adaptor::ViewClient ownWebClient { new API_Adaptor() };  // closing the view never waits for it
    API_Adaptor& web { *ownWebClient };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NewsList)
};
