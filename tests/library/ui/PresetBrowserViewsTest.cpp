#include "../LibraryTestFixture.h"

#include "account/ProfilePicture.h"
#include "account/ui/UserImageBox.h"
#include "framework/MySharedData.h"
#include "library/ui/PresetBrowserLayout.h"
#include "library/ui/PresetSavePanel.h"
#include "support/TargetProcessor.h"
#include "web/JsonToJuceReader.h"
#include "ScreenGrab.h"
#include "ui/UiTestSupport.h"

namespace
{
juce::MemoryBlock pngOf (juce::Colour colour, int w, int h)
{
    juce::Image image (juce::Image::RGB, w, h, true);
    juce::Graphics g (image);
    g.fillAll (colour);
    g.setColour (colour.contrasting (0.6f));
    g.fillEllipse (image.getBounds().toFloat().reduced ((float) w * 0.2f));
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream (image, out);
    return out.getMemoryBlock();
}

void savePicture (juce::Component& view, const juce::String& name)
{
    testsupport::savePicture (uitest::render (view), name + ".png");
}
} // namespace

/** The browser's views over a fresh library, the stand-in store and a processor "Plugin". */
class PresetBrowserViews : public LibraryTest
{
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        processor = std::make_unique<testsupport::TargetProcessor> ("target", 0.0f, 1.0f, 0.5f);
        API_Adaptor::setUserData (user);
        startLibrary();
    }

    void TearDown() override
    {
        processor.reset();
        userSettingsFolder.deleteRecursively();
        LibraryTest::TearDown();
    }

    void serveStore()
    {
        service.setJson ("presets/get_presets/", R"({"presets": [
            {"id": 7, "name": "Deep Cut", "pack": "Starter", "tags": "dark,glitch", "producer": "Ann"},
            {"id": 8, "name": "Stutter Wash", "pack": "Starter", "tags": "ambient"},
            {"id": 9, "name": "Broken Radio", "pack": "Night Drive", "tags": "lofi,\"tape, warm\""}],
            "pagination": {"page": 1, "pages": 1}})");
        service.setJson ("presets/search_packs/", R"({"packs": [
            {"id": 5, "name": "Starter", "preset_count": 12, "image_link": "{base}media/art/starter.png"},
            {"id": 6, "name": "Night Drive", "preset_count": 8, "image_link": "{base}media/art/night.png"}],
            "pagination": {"page": 1, "pages": 1}})");
        service.setFile ("media/art/starter.png", pngOf (juce::Colours::darkorange, 160, 160));
        service.setFile ("media/art/night.png", pngOf (juce::Colours::steelblue, 160, 160));

        auto local = library->getPresetsTree ("Plugin");
        local.appendChild (juce::ValueTree ("preset", { { "name", "My Sketch" }, { "pack", "User" }, { "tags", "wip" } }), nullptr);
        local.appendChild (juce::ValueTree ("preset", { { "name", "Late Night Chop" }, { "pack", "User" } }), nullptr);
    }

    std::unique_ptr<testsupport::TargetProcessor> processor;
    uitest::ScopedDefaultStyle style;
};

TEST_F (PresetBrowserViews, ShowsLocalAndOnlineResultsWithArtworkInBothThemes)
{
    serveStore();
    for (const auto& theme : { std::pair<juce::String, juce::Colour> { "dark", StyleSheet::defaultSeed() },
                               std::pair<juce::String, juce::Colour> { "light", juce::Colour (0xffd8dde6) } })
    {
        style.style.setSeedColour (theme.second);
        PresetBrowserLayout browser (processor.get(), *library);
        auto& cols = browser.searchPage.columns;
        ASSERT_TRUE (testsupport::pumpUntil ([&]
        {
            if (browser.searchPage.session.isSearching() || cols.packColumn.tiles.size() < 4)
                return false;
            for (auto* tile : cols.packColumn.tiles)
                if (tile->pack["name"].toString() == "Starter" && ! tile->artwork.isValid())
                    return false;
            return true;
        }, 15000)) << cols.packColumn.tiles.size();

        // Open the "Starter" pack and focus its first preset: the details bar describes it.
        for (auto* tile : cols.packColumn.tiles)
            if (tile->pack["name"].toString() == "Starter")
                cols.mouseDown (uitest::mouseAt (*tile, { 10.0f, 10.0f }));
        testsupport::pumpMessages (300);
        ASSERT_FALSE (cols.presetColumn.rows.isEmpty());
        cols.mouseDown (uitest::mouseAt (*cols.presetColumn.rows[0], { 10.0f, 10.0f }));
        EXPECT_TRUE (browser.details.isVisible());
        EXPECT_TRUE (browser.details.loadButton.isVisible());
        EXPECT_EQ (PropertiesBox::describe (browser.details.item), "Deep Cut     Pack: Starter     By: Ann");
        testsupport::pumpMessages (400);
        savePicture (browser, "preset-browser-" + theme.first);

        // The "All" pack holds local and online presets together.
        for (auto* tile : cols.packColumn.tiles)
            if (tile->pack["name"].toString() == "All")
                cols.mouseDown (uitest::mouseAt (*tile, { 10.0f, 10.0f }));
        testsupport::pumpMessages (200);
        EXPECT_GE (cols.presetColumn.rows.size(), 5);
        savePicture (browser, "preset-browser-all-" + theme.first);
        browser.searchPage.session.query().online = true;
        service.clearLog();
    }
}

TEST_F (PresetBrowserViews, TilesGrowTenAtATimeAndRowsDragTheirIdentity)
{
    PresetBrowserLayout browser (processor.get(), *library);
    auto& session = browser.searchPage.session;
    session.query().online = false;
    session.query().local = false;
    session.runSearch (true);
    juce::String json = R"({"packs": [)";
    for (int i = 0; i < 25; ++i)
        json << (i ? "," : "") << "{\"id\": " << (100 + i) << ", \"name\": \"Pack " << i << "\"}";
    session.handleSearchReply (JsonToJuceReader::toTree (json + "]}", "response"));

    auto& packs = browser.searchPage.columns.packColumn;
    const juce::ScopedLock sl (SearchSession::searchResultsLock);
    const auto list = session.results.getChildWithName ("packs");
    packs.addPacks (list);
    EXPECT_EQ (packs.tiles.size(), 10);
    packs.shownCount += 10;
    packs.addPacks (list);
    EXPECT_EQ (packs.tiles.size(), 20);
    packs.shownCount += 10;
    packs.addPacks (list);
    EXPECT_EQ (packs.tiles.size(), 25);

    // A row drags what it is, not where its file lies or where the store keeps it.
    SearchCols::PresetColumn::PresetItem row (juce::ValueTree ("preset", { { "id", 7 }, { "name", "Deep Cut" },
        { "path", "/somewhere/Deep Cut.fx" }, { "download_link", "https://store/x.fx" } }));
    const auto description = row.dragDescription();
    EXPECT_EQ (description["kind"].toString(), "preset");
    EXPECT_EQ ((int) description["id"], 7);
    EXPECT_FALSE (juce::JSON::toString (description).contains ("/"));
}

TEST_F (PresetBrowserViews, SavePanelRefusesAnUnnamedPresetAndShowsTheAuthor)
{
    // Signed in as Ann: the form can save and names her as the author.
    auto signedIn = MySharedData::getInstance()->getUserData();
    signedIn.setProperty ("id", 42, nullptr);
    signedIn.setProperty ("userId", 42, nullptr);
    signedIn.setProperty ("name", "Ann", nullptr);
    signedIn.setProperty ("headline", "Glitch maker", nullptr);
    for (const auto& theme : { std::pair<juce::String, juce::Colour> { "dark", StyleSheet::defaultSeed() },
                               std::pair<juce::String, juce::Colour> { "light", juce::Colour (0xffd8dde6) } })
    {
        style.style.setSeedColour (theme.second);
        PresetSavePanel panel (processor.get());
        juce::Component host;
        host.setSize (300, 420);
        host.addAndMakeVisible (panel);
        panel.setBounds (host.getLocalBounds());
        panel.nameEditor.setText ("name");
        EXPECT_EQ (panel.save(), "You must name the preset");
        EXPECT_TRUE (panel.isVisible());
        panel.nameEditor.setText ("Glass Steps");
        panel.tagsEditor.setText ("dark, \"wide, warm\", x");
        panel.commentsEditor.setText ("Made at night with the chance steps at 60 %.");
        EXPECT_EQ (panel.packChooser.getText(), "User");
        EXPECT_TRUE (panel.saveButton.isEnabled());
        savePicture (host, "preset-save-panel-" + theme.first);
    }
}

TEST_F (PresetBrowserViews, AProfilePictureIsReplacedOnlyByOneThatDecodes)
{
    UserImageBox box;
    const auto folder = userTestsFolder.getChildFile ("pictures");
    folder.createDirectory();

    const auto wide = folder.getChildFile ("wide.png");
    const auto bytes = pngOf (juce::Colours::green, 300, 200);
    wide.replaceWithData (bytes.getData(), bytes.getSize());
    EXPECT_TRUE (box.imageFileChosen (wide));
    EXPECT_EQ (box.image.getWidth(), 80);
    const auto stored = juce::ImageFileFormat::loadFrom (ProfilePicture::localFile());
    EXPECT_EQ (stored.getWidth(), 80);
    EXPECT_EQ (stored.getHeight(), 80);
    EXPECT_TRUE (testsupport::pumpUntil ([this] { return ! service.requestsTo ("registration/upload_profile_image/").empty(); }, 10000));
    service.clearLog();

    const auto fake = folder.getChildFile ("fake.jpg");
    fake.replaceWithText ("not a picture at all");
    juce::MemoryBlock before;
    ProfilePicture::localFile().loadFileAsData (before);
    EXPECT_FALSE (box.imageFileChosen (fake));
    EXPECT_EQ (box.image.getWidth(), 80);
    juce::MemoryBlock after;
    ProfilePicture::localFile().loadFileAsData (after);
    EXPECT_EQ (after, before);
    testsupport::pumpMessages (300);
    EXPECT_TRUE (service.requestsTo ("registration/upload_profile_image/").empty());
    folder.deleteRecursively();
}
