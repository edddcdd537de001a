// The preset browser and the save panel as the top bar opens them: in the frame's windows,
// against the stand-in store, with pictures of both in a dark and a light theme.

#include "../LibraryTestFixture.h"

#include "editors/frame/AP_Editor.h"
#include "editors/frame/Screen.h"
#include "engines/GlitchProcessor.h"
#include "framework/MySharedData.h"
#include "library/ui/PresetBrowserLayout.h"
#include "library/ui/PresetSavePanel.h"
#include "ui/SettingsWindow.h"
#include "BrowserRows.h"
#include "ScreenGrab.h"
#include "StandInStore.h"
#include "ui/UiTestSupport.h"

namespace
{
// Puts a visible marker in place of a missing field, so a failed comparison tells a field that was
// never sent from one that was sent empty.
juce::String fieldOf (const StandInService::Request& request, const juce::String& name)
{
    return request.has (name) ? request.field (name) : juce::String ("(absent)");
}

struct ThemeCase
{
    // Ends both the picture's file name and the generated test name, so it has to be unique and
    // hold only characters that GoogleTest accepts in a test name.
    const char* name;
    // The seed colour as 0xAARRGGBB, the form juce::Colour reads.
    juce::uint32 seed;
};

/** What one top-bar entry opens. */
struct WindowCase
{
    const char* button;
    const char* title;  // "{product}" becomes the processor's name
    // A plain function pointer, so only lambdas without captures fit. The checks use dynamic_cast,
    // which turns null into null, so missing content fails them too.
    bool (*isExpected) (juce::Component*);
};

/** Wraps a window factory of the top bar so a test sees what it made. */
struct MadeByTarget
{
    // Copies the factory into original before the body replaces it. The new lambda holds this, so
    // the object must stay where it is and outlive every call made through the target.
    MadeByTarget (std::function<juce::Component* (InternalPlugin&)>& targetToWatch) : target (targetToWatch), original (target)
    {
        // The real factory still runs, so the window opens as usual; the wrapper only keeps the
        // pointer on its way out.
        target = [this] (InternalPlugin& p) { return made = original (p); };
    }
    // Puts the factory back. Otherwise the target, which outlives this object, would go on calling
    // a lambda whose this is gone.
    ~MadeByTarget() { target = original; }

    std::function<juce::Component* (InternalPlugin&)>& target;
    std::function<juce::Component* (InternalPlugin&)> original;
    // Not owned here. It stays null when the target was never called.
    juce::Component* made = nullptr;
};
} // namespace

/** The product's own editor with the shared content library, the stand-in store serving two
    packs with artwork and three presets, and a signed-in user. */
class PresetBrowserWindows : public LibraryTest
{
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        // Holding the shared pointer keeps the shared data alive until TearDown lets go of it.
        shared = MySharedData::getInstance();
        // Assigning a ValueTree shares its data instead of copying it, so the properties set below
        // land in the tree that was handed out, and TearDown has to take them out again.
        signedIn = shared->getUserData();
        signedIn.setProperty ("id", 42, nullptr);
        signedIn.setProperty ("userId", 42, nullptr);
        signedIn.setProperty ("email", "ann@example.com", nullptr);
        signedIn.setProperty ("name", "Ann", nullptr);
        signedIn.setProperty ("headline", "Glitch maker", nullptr);
        API_Adaptor::setUserData (signedIn);
        serveStore();
        // As in a host, where the factory marks it at once: its preset list becomes the
        // library's after the first scan of its searcher.
        processor.setAsMasterProcessor (true);
    }

    void TearDown() override
    {
        // The order matters: the editor goes first, then any screens still open, then the messages
        // they left behind are handled while the shared data and the base fixture still exist.
        closeEditor();
        Screen::closeAll();
        testsupport::pumpMessages (50);
        // These are the keys SetUp writes. A property added there needs its name here, or it stays
        // in the tree for later tests.
        for (const auto* key : { "id", "userId", "email", "name", "headline" })
            signedIn.removeProperty (key, nullptr);
        shared.reset();
        LibraryTest::TearDown();
    }

    void serveStore()
    {
        standinstore::serveTwoPacks (service);
        // The data is a PNG in spite of the name's ending.
        service.setFile ("media/profiles/ann_face.jpg", standinstore::pngOf (juce::Colours::indianred, 120, 120));
    }

    AP_Editor& openEditor()
    {
        // createEditorIfNeeded returns the existing editor while there is one, so call closeEditor
        // before opening again: the unique_ptr must not be reset to the pointer it already holds.
        editor.reset (processor.createEditorIfNeeded());
        auto* frame = dynamic_cast<AP_Editor*> (editor.get());
        EXPECT_NE (frame, nullptr);
        return *frame;
    }

    void closeEditor()
    {
        // Lets TearDown call this after a test that has closed its editor itself.
        if (editor == nullptr)
            return;
        // The processor has to forget its active editor before the object is deleted; JUCE expects
        // this call from whoever owns the editor.
        processor.editorBeingDeleted (editor.get());
        editor.reset();
        testsupport::pumpMessages (50);
    }

    /** Clicks a top-bar entry and returns what its window holds. */
    juce::Component* click (AP_Editor& frame, const juce::String& button)
    {
        auto& targets = AP_Layout::targets();
        // Any name other than "browse presets" watches the save panel's factory.
        MadeByTarget watch (button == "browse presets" ? targets.presetBrowser : targets.savePanel);
        // Calls the handler directly, so the factory runs before this returns and while watch is
        // still in place. Button::triggerClick would only post a message, and made would still be
        // null on the next line.
        frame.getLayout().buttonClicked (&frame.getLayout().getButton (button));
        return watch.made;
    }

    /** Waits until the browser shows both sources: local and store presets, artwork loaded. */
    static bool awaitResults (PresetBrowserLayout& browser, int tiles = 4)
    {
        auto& cols = browser.searchPage.columns;
        return testsupport::pumpUntil ([&]
        {
            // The search state is tested first, so tiles left from an earlier search don't count.
            // The number includes the "All" tile: three for "All" and the store's two packs, four
            // in the picture test, which registers a preset of the user's own first.
            if (browser.searchPage.session.isSearching() || cols.packColumn.tiles.size() < tiles)
                return false;
            // Only tiles with an image link are held to having artwork; one without a link must
            // not keep the wait going until it times out.
            for (auto* tile : cols.packColumn.tiles)
                if (tile->pack["image_link"].toString().isNotEmpty() && ! tile->artwork.isValid())
                    return false;
            return true;
        }, 15000);
    }

    static juce::String describeTiles (SearchCols& cols)
    {
        // Gives failure messages a single line such as "Starter (art); Night Drive; ", which shows
        // both which tiles came and whose artwork is still missing.
        juce::String text;
        for (auto* tile : cols.packColumn.tiles)
            text << tile->pack["name"].toString() << (tile->artwork.isValid() ? " (art)" : "") << "; ";
        return text;
    }

    static SearchCols::PackColumn::PackItem* tileNamed (SearchCols& cols, const juce::String& name)
    {
        // Takes the first tile with exactly this name, or gives null. The column owns the tile, so
        // look it up again after the browser has been reopened.
        for (auto* tile : cols.packColumn.tiles)
            if (tile->pack["name"].toString() == name)
                return tile;
        return nullptr;
    }

    /** Waits until the processor's preset list is the library's (its searcher's first scan). */
    bool awaitPresetList()
    {
        // ValueTree's == asks whether both refer to the same underlying tree, not whether their
        // contents match. An equal copy would therefore not end the wait.
        return testsupport::pumpUntil ([this]
        {
            return processor.getPresetsTree() == shared->getLibraryManager()->getPresetsTree (processor.getName());
        }, 10000);
    }

    std::shared_ptr<MySharedData> shared;
    juce::ValueTree signedIn;
    // Declared before the editor, so it is destroyed after it; an editor refers to its processor
    // until the end.
    GlitchProcessor processor;
    // Release it through closeEditor, which tells the processor first.
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

TEST_F (PresetBrowserWindows, TheTopBarEntriesOpenTheBrowserAndTheSavePanel)
{
    // A static switch that other tests see too, so it goes back to false at the end. The picture
    // tests rely on real windows.
    Screen::keepOffDesktop = true;
    auto& frame = openEditor();
    const WindowCase cases[] = {
        { "browse presets", "{product} Presets", [] (juce::Component* c) { return dynamic_cast<PresetBrowserLayout*> (c) != nullptr; } },
        { "save program", "Save Preset", [] (juce::Component* c) { return dynamic_cast<PresetSavePanel*> (c) != nullptr; } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.button);
        EXPECT_TRUE (frame.getLayout().getButton (c.button).isVisible());
        auto* content = click (frame, c.button);
        // Stops the test on null or on content of the wrong type before the next line dereferences
        // it.
        ASSERT_TRUE (c.isExpected (content));
        // The window must be the direct parent of the content, not some component further up.
        auto* window = dynamic_cast<SettingsWindow*> (content->getParentComponent());
        ASSERT_NE (window, nullptr);
        EXPECT_EQ (window->getTitle(), juce::String (c.title).replace ("{product}", processor.getName()));
        EXPECT_FLOAT_EQ (window->getScale(), 1.25f);
        // Holds in the second round only because the first round waited for its screen to close.
        EXPECT_EQ (Screen::getNumOpen(), 1);

        // A window that hides its content (a load, a save) closes, and its screen with it.
        content->setVisible (false);
        // The window closes through later messages, not inside setVisible, so they have to be
        // pumped.
        EXPECT_TRUE (testsupport::pumpUntil ([] { return Screen::getNumOpen() == 0; }, 60000));
    }
    closeEditor();
    Screen::keepOffDesktop = false;
}

// Follows one user through a whole session. The steps build on each other: the purchase needs the
// cached preview, and the last search needs the preset saved before it.
TEST_F (PresetBrowserWindows, BrowseSearchPreviewBuyLoadDownloadAPackAndSave)
{
    Screen::keepOffDesktop = true;
    // Comes before the first save, so that the processor already works on the library's tree and
    // not on a list that is about to be replaced.
    ASSERT_TRUE (awaitPresetList());

    // The store's "Deep Cut" is this product's preset file, as the service hands it out.
    juce::AudioProcessorParameter* length = nullptr;
    for (auto* p : processor.getParameters())
        if (p->getName (100) == "Length")
            length = p;
    ASSERT_NE (length, nullptr);
    auto& mix = *length;
    // The preset is saved with the parameter at 0.25 and the live value is later moved to 0.75, so
    // anything below 0.5 shows that the file was loaded.
    mix.setValueNotifyingHost (0.25f);
    // Read back instead of assuming 0.25, as a parameter may round to a step; the loaded value is
    // compared with this one.
    const float saved = mix.getValue();
    auto meta = processor.getPresetMeta();
    meta.setProperty ("name", "Deep Cut", nullptr);
    meta.setProperty ("preset_name", "Deep Cut", nullptr);
    ASSERT_TRUE (processor.savePreset());
    juce::MemoryBlock deepCut;
    ASSERT_TRUE (processor.getLastSavedPresetFile().loadFileAsData (deepCut));
    // The bytes are in memory by now. With the file gone the preset is missing locally, so the
    // double click further down has to download it.
    processor.getLastSavedPresetFile().deleteFile();
    processor.resetPresetInfo();
    service.setFile ("presets/download_preset/", deepCut);
    service.setFile ("media/previews/deep_cut.fx", deepCut);
    service.setJson ("presets/get_pack/", R"({"id": 5, "name": "Starter", "plugin": "Shardloom", "presets": {"0": "Stutter Wash"}})");
    service.setJson ("presets/get_preset/", R"([{"id": 8, "name": "Stutter Wash", "pack": "Starter", "pack_id": 5}])");
    mix.setValueNotifyingHost (0.75f);

    // Browse.
    auto& frame = openEditor();
    auto* browser = dynamic_cast<PresetBrowserLayout*> (click (frame, "browse presets"));
    ASSERT_NE (browser, nullptr);
    ASSERT_TRUE (awaitResults (*browser, 3)) << describeTiles (browser->searchPage.columns);  // All and the two packs
    auto& page = browser->searchPage;
    auto& cols = page.columns;

    // Search: the text goes to the store and filters the local presets.
    service.clearLog();
    // The synchronous notification runs the field's listeners inside this call, so the query can
    // be checked on the next line. The log was cleared first so that only a search sent from here
    // on can match.
    page.searchField.setText ("deep", juce::sendNotificationSync);
    EXPECT_EQ (page.session.query().search, "deep");
    EXPECT_EQ (fieldOf (awaitRequest ("presets/get_presets/"), "search"), "deep");
    // Both conditions are needed: the search must be over, and the tile about to be clicked must
    // exist.
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return ! page.session.isSearching() && tileNamed (cols, "Starter") != nullptr; }, 60000));
    cols.mouseDown (uitest::mouseAt (*tileNamed (cols, "Starter"), { 10.0f, 10.0f }));
    auto* row = browsertest::awaitRowNamed (*browser, "Deep Cut");
    ASSERT_NE (row, nullptr);
    // Five pixels in from the right edge. The double click below aims at the left end of the same
    // row instead.
    const auto corner = juce::Point<float> ((float) row->getWidth() - 5.0f, 10.0f);

    // Preview: the row's corner fetches the preview into the cache ...
    cols.mouseDown (uitest::mouseAt (*row, corner));
    // Worked out from the row's own link, so the test waits for the very file that the click
    // should fetch.
    const auto preview = API_Adaptor::getCacheFileForUrl (SearchSession::itemLink (row->entry), false);
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return preview.existsAsFile(); }, 60000)) << preview.getFullPathName();

    // ... and, once fetched, buys it after asking.
    juce::StringArray questions;
    // Stands in for the question to the user: it records the text and says yes at once, so no
    // dialog has to be operated.
    page.session.confirm = [&] (const juce::String& question, std::function<void (bool)> answer)
    {
        questions.add (question);
        answer (true);
    };
    // Lets the columns take in the fetched preview; the same corner now buys instead of fetching.
    cols.refreshColumns();
    cols.mouseDown (uitest::mouseAt (*row, corner));
    EXPECT_EQ (questions.size(), 1) << questions.joinIntoString (" | ");
    // 7 is the id of "Deep Cut" in the store's preset list.
    EXPECT_EQ (fieldOf (awaitRequest ("presets/purchase/"), "preset_id"), "7");
    EXPECT_TRUE (testsupport::pumpUntil ([&]
    {
        // The entry belongs to the search results, which are read under their lock.
        const juce::ScopedLock sl (SearchSession::searchResultsLock);
        return (bool) row->entry["owned"];
    }, 10000));

    // Download and load: a double click fetches the missing preset file and loads it.
    cols.mouseDoubleClick (uitest::mouseAt (*row, { 10.0f, 10.0f }));
    EXPECT_EQ (fieldOf (awaitRequest ("presets/download_preset/"), "preset_name"), "Deep Cut");
    // Not loading is also true before the load begins, so the value has to have dropped from 0.75
    // as well.
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return ! processor.isLoading() && mix.getValue() < 0.5f; }, 60000)) << mix.getValue();
    EXPECT_FLOAT_EQ (mix.getValue(), saved);
    EXPECT_EQ (processor.getCurrentPresetName(), "Deep Cut");
    EXPECT_TRUE (testsupport::pumpUntil ([] { return Screen::getNumOpen() == 0; }, 60000));  // the browser closed

    // Download a whole pack: the open tile's arrow fetches the presets the store lists for it.
    browser = dynamic_cast<PresetBrowserLayout*> (click (frame, "browse presets"));
    ASSERT_NE (browser, nullptr);
    ASSERT_TRUE (awaitResults (*browser, 3)) << describeTiles (browser->searchPage.columns);
    auto* library = shared->getLibraryManager();
    // The pack's preset list reaches the library separately from the tiles, and the download needs
    // it to know what to fetch.
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return library->getPack (processor.getName(), "Starter").getChildWithName ("presets").isValid(); }, 60000));
    auto* starter = tileNamed (browser->searchPage.columns, "Starter");
    browser->searchPage.columns.mouseDown (uitest::mouseAt (*starter, { 10.0f, 10.0f }));
    // Removes the earlier request for "Deep Cut", so the first download request in the log belongs
    // to the pack.
    service.clearLog();
    starter->downloadButton->triggerClick();
    // No download is running before the click is handled either, so a logged request must show
    // that it has begun.
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return ! service.requestsTo ("presets/download_preset/").empty() && ! library->isDownloadingPack (5); }, 60000))
        << [&] { juce::String t; for (const auto& r : service.requests()) t << r.path << " "; return t; }();
    EXPECT_EQ (service.requestsTo ("presets/download_preset/")[0].field ("preset_name"), "Stutter Wash");
    EXPECT_TRUE (testsupport::pumpUntil ([] { return userPresetsFolder.getChildFile ("Shardloom/Starter/Stutter Wash.fx").existsAsFile(); }, 60000));
    // A pack download leaves the browser open. It is closed here so that the count of zero after
    // saving speaks for the save panel alone.
    Screen::closeAll();
    testsupport::pumpMessages (50);

    // Save: the panel writes the file, uploads it and closes.
    auto* panel = dynamic_cast<PresetSavePanel*> (click (frame, "save program"));
    ASSERT_NE (panel, nullptr);
    panel->nameEditor.setText ("Deep Cut Night");
    panel->tagsEditor.setText ("dark, night");
    service.clearLog();
    EXPECT_EQ (panel->save(), "");
    const auto upload = awaitRequest ("presets/upload_preset/");
    // Guards the index on the next line.
    ASSERT_FALSE (upload.uploads.empty());
    EXPECT_EQ (upload.uploads[0].fileName, "Deep Cut Night.fx");
    EXPECT_TRUE (processor.findUserPresetFile ("Deep Cut Night").existsAsFile());
    EXPECT_TRUE (testsupport::pumpUntil ([] { return Screen::getNumOpen() == 0; }, 60000));

    // And the saved preset is found by the next browse.
    browser = dynamic_cast<PresetBrowserLayout*> (click (frame, "browse presets"));
    ASSERT_NE (browser, nullptr);
    // Matches the new preset's name, "Deep Cut Night".
    browser->searchPage.searchField.setText ("night", juce::sendNotificationSync);
    EXPECT_TRUE (testsupport::pumpUntil ([&]
    {
        const juce::ScopedLock sl (SearchSession::searchResultsLock);
        // A missing child gives an invalid tree, and looking inside that gives another one, so the
        // chain simply stays invalid until the preset turns up.
        const auto user = browser->searchPage.session.results.getChildWithName ("packs").getChildWithProperty ("name", "User");
        return user.getChildWithName ("presets").getChildWithProperty ("name", "Deep Cut Night").isValid();
    }, 15000));
    closeEditor();
    Screen::keepOffDesktop = false;
}

class PresetBrowserWindowPictures : public PresetBrowserWindows,
                                    public ::testing::WithParamInterface<ThemeCase>
{
protected:
    void showFrame (AP_Editor& frame)
    {
        // The seed goes in before the look-and-feel change is sent, so the components pick up the
        // new colours when they react to it.
        style.style.setSeedColour (juce::Colour (GetParam().seed));
        frame.sendLookAndFeelChange();
        frame.setTopLeftPosition (0, 0);
        // Gives the frame a native window, without which a grab of the screen would have nothing
        // to show.
        frame.addToDesktop (juce::ComponentPeer::windowHasDropShadow);
        frame.setVisible (true);
        testsupport::pumpMessages (200);
    }

    void picture (const juce::String& what)
    {
        // Time for pending repaints and layout to reach the screen before the grab.
        testsupport::pumpMessages (300);
        const auto screen = testsupport::grabOwnWindows(); // tests beside it share the display
        // Ends only this helper when it fails; the calling test carries on.
        ASSERT_TRUE (screen.isValid());
        testsupport::savePicture (screen, what + "-" + GetParam().name + ".png");
    }

    // Lasts as long as the fixture object, so TearDown closes the editor while the style still
    // exists.
    uitest::ScopedDefaultStyle style;
};

TEST_P (PresetBrowserWindowPictures, BrowserAndSavePanelInTheFrame)
{
    // TearDown still runs after a skip, and closeEditor copes with there being no editor.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "no display";
    auto& frame = openEditor();
    showFrame (frame);

    // A preset of the user's own, found by the local search beside the store's.
    auto local = processor.getPresetMeta();
    local.setProperty ("name", "Late Night Chop", nullptr);
    local.setProperty ("preset_name", "Late Night Chop", nullptr);
    local.setProperty ("tags", "wip", nullptr);
    ASSERT_TRUE (awaitPresetList());
    ASSERT_TRUE (processor.savePreset());
    // Enters the saved file in the preset list, where the local search can find it.
    ASSERT_TRUE (processor.registerPresetFile (processor.getLastSavedPresetFile()));

    auto* browser = dynamic_cast<PresetBrowserLayout*> (click (frame, "browse presets"));
    ASSERT_NE (browser, nullptr);
    auto& cols = browser->searchPage.columns;
    ASSERT_TRUE (awaitResults (*browser)) << describeTiles (cols) << " searching " << (int) browser->searchPage.session.isSearching();
    auto* starter = tileNamed (cols, "Starter");
    ASSERT_NE (starter, nullptr);
    cols.mouseDown (uitest::mouseAt (*starter, { 10.0f, 10.0f }));
    ASSERT_TRUE (browsertest::awaitRows (*browser, [] (SearchCols& c) { return ! c.presetColumn.rows.isEmpty(); }));
    cols.mouseDown (uitest::mouseAt (*cols.presetColumn.rows[0], { 10.0f, 10.0f }));
    EXPECT_TRUE (browser->details.isVisible());
    // The first row has to be "Deep Cut", the only one of the store's presets that names a
    // producer.
    EXPECT_EQ (PropertiesBox::describe (browser->details.item), "Deep Cut     Pack: Starter     By: Ann");
    picture ("frame-preset-browser");

    // The "All" pack lists the user's own preset with the store's.
    auto* all = tileNamed (cols, "All");
    ASSERT_NE (all, nullptr);
    cols.mouseDown (uitest::mouseAt (*all, { 10.0f, 10.0f }));
    // The result is not checked here: if the wait runs out, the expectations below say which of
    // the two names is missing and list those that were found.
    browsertest::awaitRows (*browser, [] (SearchCols& c)
    {
        return browsertest::rowNamed (c, "Late Night Chop") != nullptr && browsertest::rowNamed (c, "Deep Cut") != nullptr;
    });
    juce::StringArray names;
    for (auto* row : cols.presetColumn.rows)
        names.add (row->entry["name"].toString());
    EXPECT_TRUE (names.contains ("Late Night Chop")) << names.joinIntoString (", ");
    EXPECT_TRUE (names.contains ("Deep Cut")) << names.joinIntoString (", ");
    picture ("frame-preset-browser-all");
    Screen::closeAll();
    testsupport::pumpMessages (100);

    auto* panel = dynamic_cast<PresetSavePanel*> (click (frame, "save program"));
    ASSERT_NE (panel, nullptr);
    // The second tag contains a comma and is therefore quoted.
    panel->tagsEditor.setText ("dark, \"wide, warm\"");
    panel->commentsEditor.setText ("Chance steps at 60 %, reversed repeats.");
    EXPECT_TRUE (panel->saveButton.isEnabled());
    picture ("frame-save-panel");
}

// The last argument names each instance after its theme, so a failing run ends in /dark or /light
// instead of a number.
INSTANTIATE_TEST_SUITE_P (Themes, PresetBrowserWindowPictures,
                          ::testing::Values (ThemeCase { "dark", 0xff2e3327 }, ThemeCase { "light", 0xffd9e2cc }),
                          [] (const auto& info) { return std::string (info.param.name); });
