#include "AccountTestFixture.h"
#include "ScreenGrab.h"
#include "ui/ContrastProbe.h"

#include "account/ui/AccountUI.h"
#include "account/ui/NewsList.h"
#include "account/ui/UpdatePanel.h"
#include "account/ui/UserProfileLayout.h"

namespace
{
/** The account window with every section filled from the stand-in, pictured in both themes. */
class AccountPictures : public AccountTest
{
protected:
    void SetUp() override
    {
        // The base comes first: it points the API at the service and clears the user data.
        AccountTest::SetUp();
        service.setFile ("media/news/hello.png", pngOf (juce::Colours::darkorange, 300, 300));
        service.setFile ("media/news/tape.png", pngOf (juce::Colours::steelblue, 300, 300));
        juce::MemoryOutputStream face;
        // The 120 pixel width is what the profile step later waits for.
        juce::Image portrait (juce::Image::RGB, 120, 120, true);
        {
            // The Graphics has a block of its own so that it is gone, and its drawing finished,
            // before the image is encoded.
            juce::Graphics g (portrait);
            g.fillAll (juce::Colours::darkslategrey);
            g.setColour (juce::Colours::wheat);
            g.fillEllipse (35.0f, 20.0f, 50.0f, 55.0f);
            g.fillEllipse (15.0f, 80.0f, 90.0f, 70.0f);
        }
        juce::JPEGImageFormat().writeImageToStream (portrait, face);
        service.setFile ("media/profiles/ann_face.jpg", face.getMemoryBlock());
        // These versions are chosen to meet the installed ones the tests write: one newer, one for
        // a product not installed, one equal.
        service.setJson ("updates/get_all_current_versions/", R"([
            {"product": "Shardloom", "version": "9.42", "download": "{base}media/updates/Shardloom_Setup.exe"},
            {"product": "Glitch Tools", "version": "2.10", "download": "{base}media/updates/Glitch%20Tools.pkg"},
            {"product": "Tape Shard", "version": "1.00", "download": "{base}media/updates/Tape_Shard.exe"}])");
    }

    void TearDown() override
    {
        // Files left here would be found by the next test, which could then pass without loading
        // anything.
        userDownloadsFolder.deleteRecursively();
        userPictureCacheFolder.deleteRecursively();
        AccountTest::TearDown();
    }

    void show (AccountUI& window, int section)
    {
        // The selection is set without a click. The window keeps its size, so JUCE would not call
        // resized() by itself and the layout is asked for by hand.
        window.selector.selectedSection = section;
        window.resized();
    }

    void picture (AccountUI& window, const juce::String& name)
    {
        // The theme is part of the name, as in "account-login-dark.png", so the second pass does
        // not overwrite the first.
        testsupport::savePicture (uitest::render (window), "account-" + name + "-" + theme + ".png");
    }

    /** Fails for every glyph below 4.5:1, keeping the first few pictures with faint letters. */
    void expectEveryGlyphReads (const std::vector<uitest::ContrastProbe::Glyph>& glyphs, const juce::String& where,
                                const juce::Image& drawn, const juce::String& pictureName)
    {
        if (const int faint = uitest::countFaintGlyphs (glyphs, StyleSheet::readableContrast); faint > 0)
        {
            // ADD_FAILURE does not end the test, so the remaining themes are still measured and
            // reported.
            ADD_FAILURE() << faint << " of " << glyphs.size() << " glyphs below 4.5:1 " << where << "\n"
                          << uitest::describeFaintGlyphs (glyphs, StyleSheet::readableContrast);
            // Counts over all calls in one test: failures 1 to 3 save a picture, the fourth and
            // later ones only report.
            if (++faintPictures <= 3)
                testsupport::savePicture (drawn, pictureName);
        }
    }

    juce::String theme;
    int faintPictures = 0;
};

const std::pair<juce::String, juce::Colour> themes[] { { "dark", StyleSheet::defaultSeed() },
                                                       { "light", juce::Colour (0xffd8dde6) } };
} // namespace

TEST_F (AccountPictures, LoginProfileNewsAndUpdatesInBothThemes)
{
    for (const auto& [themeName, seed] : themes)
    {
        theme = themeName;
        style.style.setSeedColour (seed);
        // The previous pass leaves user 42 signed in; without this the second theme would not
        // start from the login page. The versions below are written after it for the same reason.
        shared->clearUserData();
        shared->getUserData().getOrCreateChildWithName ("Shardloom", nullptr).setProperty ("version", "9.40", nullptr);
        shared->getUserData().getOrCreateChildWithName ("TapeShard", nullptr).setProperty ("version", "1.0", nullptr);

        AccountUI window (nullptr);
        // Sections 0, 1 and 2 have to be the profile, the news and the updates, in the order
        // show() numbers them.
        auto& profile = *dynamic_cast<UserProfileLayout*> (window.getSection (0));
        auto& news = *dynamic_cast<NewsList*> (window.getSection (1));
        auto& updates = *dynamic_cast<UpdatePanel*> (window.getSection (2));

        show (window, 0);
        picture (window, "login");

        profile.loginPage.buttonClicked (&profile.loginPage.partners.ownAccountButton);
        // The click starts a slide to the form. Ending it with true moves the components to their
        // destinations, so the picture shows the form at rest.
        juce::Desktop::getInstance().getAnimator().cancelAllAnimations (true);
        profile.loginPage.buttonClicked (&profile.loginPage.form.signUpToggle);
        profile.loginPage.form.emailField.setText ("ann@example.com", juce::dontSendNotification);
        profile.loginPage.form.passwordField.setText ("pw-Secret-123", juce::dontSendNotification);
        picture (window, "signup");

        signIn();
        // signIn() only fills the shared data, so the page's listeners are told here, as after a
        // real login.
        profile.loginPage.sendSynchronousChangeMessage();
        profile.getWebClient().getUserInfoById (42, false);
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return profile.headlineEditor.getText().isNotEmpty(); }, 60000));
        // 120 is the width of the portrait served in SetUp, so the wait ends on that picture.
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return profile.picture.image.getWidth() == 120; }, 60000));
        picture (window, "profile");

        show (window, 1);
        ASSERT_TRUE (testsupport::pumpUntil ([&]
        {
            return news.items.size() == 2 && news.items[0]->picture.getPicture().isValid()
                   && news.items[1]->picture.getPicture().isValid();
        }, 10000));
        picture (window, "news");

        show (window, 2);
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return updates.rowButtons.size() == 3; }, 60000));
        // Installed 9.40 is behind 9.42, Glitch Tools has no installed version, and 1.0 counts as
        // equal to 1.00.
        EXPECT_EQ (updates.rowButtons[0]->getButtonText(), "Get Update");
        EXPECT_EQ (updates.rowButtons[1]->getButtonText(), "Download");
        EXPECT_EQ (updates.rowButtons[2]->getButtonText(), "Up To Date");
        picture (window, "updates");
    }
}

TEST_F (AccountPictures, TheTabNamesReadInEveryReachableTheme)
{
    shared->getUserData().getOrCreateChildWithName ("Shardloom", nullptr).setProperty ("version", "9.40", nullptr);
    AccountUI window (nullptr);
    const auto tabs = window.selector.getBounds();
    for (auto seed : uitest::reachableThemes())
    {
        style.style.setSeedColour (seed);
        // The window outlives the change of seed, so it has to be told to take up the new colours.
        window.sendLookAndFeelChange();
        for (int section = 0; section < 3; ++section)
        {
            show (window, section);
            juce::Image drawn;
            auto glyphs = uitest::measureText (window, style.style.findColour (StyleSheet::backgroundColourId), &drawn);
            // "MY ACCOUNT", "NEWS", "GET UPDATES", measured as drawn over the window.
            glyphs.erase (std::remove_if (glyphs.begin(), glyphs.end(), [&] (const auto& g) { return ! tabs.contains (g.area); }), glyphs.end());
            // The three names have 9 + 4 + 10 = 23 letters. The floor keeps an empty or nearly
            // empty measurement from passing as readable.
            ASSERT_GE (glyphs.size(), 20u);
            expectEveryGlyphReads (glyphs, "with section " + juce::String (section) + " open in the theme of " + seed.toString(), drawn,
                                   "contrast-account-" + juce::String (section) + "-" + seed.toString() + ".png");
        }
    }
}

TEST_F (AccountPictures, NewsRowsAndUpdateRowsReadInEveryReachableTheme)
{
    // Every letter of the news rows (headline, text, action button) and of the update rows
    // (headings, product links, versions, the row buttons), measured as drawn over the window.
    shared->getUserData().getOrCreateChildWithName ("Shardloom", nullptr).setProperty ("version", "9.40", nullptr);
    shared->getUserData().getOrCreateChildWithName ("TapeShard", nullptr).setProperty ("version", "1.0", nullptr);
    AccountUI window (nullptr);
    auto& news = *dynamic_cast<NewsList*> (window.getSection (1));
    auto& updates = *dynamic_cast<UpdatePanel*> (window.getSection (2));
    // Both lists are loaded once, before the themes are tried; the loop then changes only colours
    // and the open section.
    show (window, 1);
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return news.items.size() == 2; }, 60000));
    show (window, 2);
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return updates.rowButtons.size() == 3; }, 60000));

    const auto tabs = window.selector.getBounds();
    for (auto seed : uitest::reachableThemes())
    {
        style.style.setSeedColour (seed);
        window.sendLookAndFeelChange();
        // Each section has its own least number of glyphs, so rows that failed to draw are
        // noticed.
        for (auto [section, least] : { std::pair { 1, 120u }, { 2, 60u } })
        {
            show (window, section);
            juce::Image drawn;
            auto glyphs = uitest::measureText (window, style.style.findColour (StyleSheet::backgroundColourId), &drawn);
            // The reverse of the tab test: a glyph that so much as touches the tab bar is dropped,
            // leaving the rows.
            glyphs.erase (std::remove_if (glyphs.begin(), glyphs.end(), [&] (const auto& g) { return tabs.intersects (g.area); }), glyphs.end());
            ASSERT_GE (glyphs.size(), least) << "the rows of section " << section;
            expectEveryGlyphReads (glyphs, "in section " + juce::String (section) + " in the theme of " + seed.toString(), drawn,
                                   "contrast-account-rows-" + juce::String (section) + "-" + seed.toString() + ".png");
        }
    }
}
