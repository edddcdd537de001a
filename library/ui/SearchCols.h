#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/ColorShiftingComponent.h"

class SearchSession;

/*  The search results in two columns: packs as tiles on the left (40 %), the presets or
    clips of the open pack as rows on the right (60 %). The columns follow the session's
    results on the message thread, reading them under the results lock. */
class SearchCols : public ColorShiftingComponent,
                   private juce::ScrollBar::Listener,
                   private juce::ChangeListener
{
public:
    explicit SearchCols (SearchSession& session);
    ~SearchCols() override;

    //==============================================================================
    class PackColumn : public ColorShiftingComponent, private juce::Timer
    {
    public:
        class PackItem : public ColorShiftingComponent,
                         public juce::FileDragAndDropTarget,
                         private juce::Timer
        {
        public:
            PackItem (SearchSession& session, juce::ValueTree pack);
            ~PackItem() override;

            void refreshUI();
            void requestPackContent();
            bool isInstalled() const;
            bool isInterestedInFileDrag (const juce::StringArray& files) override;
            void filesDropped (const juce::StringArray& files, int x, int y) override;
            void paint (juce::Graphics& g) override;
            void resized() override;

            juce::ValueTree pack;
            juce::Image artwork;
            juce::File imageFile;
            float height = 100.0f;
            bool selected = false;
            bool artworkRequested = false;
            std::unique_ptr<juce::DrawableButton> viewButton, buyButton, downloadButton;

        private:
            void timerCallback() override;
            void updateArtwork();
            /** Shows the file's picture when it is decoded; true while it is being decoded. */
            bool showArtworkOf (const juce::File& file);
            void uploadArtwork (const juce::File& file);
            juce::File localArtworkFolder() const;
            SearchSession& session;
            std::shared_ptr<int> alive = std::make_shared<int> (0);  // the artwork cache's answers need it
            JUCE_DECLARE_WEAK_REFERENCEABLE (PackItem)
        };

        explicit PackColumn (SearchSession& session);
        void addPacks (const juce::ValueTree& packs);
        void openPack (const juce::ValueTree& pack);
        void clear();
        void resized() override;

        juce::ValueTree openedPack;
        juce::OwnedArray<PackItem> tiles;
        int shownCount = 10;

    private:
        void timerCallback() override;
        SearchSession& session;
    };

    //==============================================================================
    class PresetColumn : public ColorShiftingComponent
    {
    public:
        class PresetItem : public ColorShiftingComponent, private juce::Timer
        {
        public:
            explicit PresetItem (juce::ValueTree entry);
            void paint (juce::Graphics& g) override;
            void mouseDrag (const juce::MouseEvent& e) override;
            void mouseDown (const juce::MouseEvent&) override { repaint(); }
            void mouseEnter (const juce::MouseEvent&) override { repaint(); }
            void mouseExit (const juce::MouseEvent&) override { repaint(); }

            /** What a drag carries: the entry's kind and identity, never a path or link. */
            juce::var dragDescription() const;

            juce::ValueTree entry;
            int fade = 100;
            int index = 0;
            bool selected = false;
            bool cached = false;

        private:
            void timerCallback() override;
        };

        void setItems (const juce::ValueTree& list);
        void clear();
        void resized() override;

        juce::ValueTree list, selectedEntry;
        juce::OwnedArray<PresetItem> rows;
    };

    //==============================================================================
    void refreshColumns();
    void checkPresetPaging();
    void downloadItem (const juce::ValueTree& entry);
    /** Resets both columns for a new search. */
    void clearColumns();

    /** The staff account's look at an entry: one sub-menu per child (titled with its type)
        holding its properties, then the entry's own properties, each as "name : value". */
    static juce::PopupMenu entryPropertiesMenu (const juce::ValueTree& entry);
    /** Shows that menu at the mouse; nothing for anyone but the staff account. */
    void showEntryProperties (const juce::ValueTree& entry);
    /** How the property menu is put on screen (at the mouse, asynchronously). */
    std::function<void (juce::PopupMenu)> showPropertyMenu = [] (juce::PopupMenu menu)
    {
        menu.showMenuAsync (juce::PopupMenu::Options().withMousePosition());
    };

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void resized() override;

    PackColumn packColumn;
    PresetColumn presetColumn;
    juce::Viewport packView, presetView;

    /** Called with the focused entry (or pack) after every click. */
    std::function<void (juce::ValueTree)> onFocus;
    /** Called after an entry was loaded, so the window around can close. */
    std::function<void()> onLoaded;

private:
    void scrollBarMoved (juce::ScrollBar* bar, double) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override { refreshColumns(); }
    bool isCached (const juce::ValueTree& entry) const;

    SearchSession& session;
    JUCE_DECLARE_WEAK_REFERENCEABLE (SearchCols)
};
