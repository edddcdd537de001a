// Pictures of the standalone program's window showing the glitch editor while glitches play,
// in a dark and a light theme, drawn as they lie on the test display.

#include "editors/frame/AP_Editor.h"
#include "editors/glitch/ShardloomUI.h"
#include "standalone/ui/ZV_PluginStandaloneApp.h"
#include "ui/StyleSheet.h"
#include "../../editors/EditorTestSupport.h"
#include "ScreenGrab.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace
{
using editortest::findInside;
} // namespace

TEST (StandalonePictures, TheProgramShowsTheGlitchEditorWhileGlitchesPlay)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "no display";
    // A new user's start, whatever the tests before it saved (a window size, a tempo, a sound).
    testsupport::FreshDataRoots dataRoots;
    std::weak_ptr<MySharedData> session;
    {
        ZV_PluginStandaloneApp app;
        app.scannerCheck = [] (const juce::String&) { return false; };
        app.reportError = [] (const juce::String&) {};
        app.initialise ({});
        auto* window = app.getWindow();
        auto* processor = dynamic_cast<GlitchProcessor*> (app.getProcessor());
        ASSERT_NE (window, nullptr);
        ASSERT_NE (processor, nullptr);
        window->setTopLeftPosition (0, 0);

        auto shared = MySharedData::getInstance();
        session = shared;
        editortest::startTransport (*shared);
        processor->prepareToPlay (48000.0, 512); // the test display has no sound card to run it
        editortest::setChances (*processor);
        int sample = 0;

        // The notice that the test display has no sound card shows, then goes once read (the
        // longer the text, the longer it stays: the deadlines are hang guards).
        auto* frame = findInside<AP_Editor> (*window);
        ASSERT_NE (frame, nullptr);
        const auto& notice = frame->getLayout().getNotificationScreen();
        testsupport::pumpUntil ([&notice] { return notice.isVisible(); }, 120000);
        EXPECT_TRUE (testsupport::pumpUntil ([&notice] { return ! notice.isVisible(); }, 120000));

        for (auto [seed, name] : { std::pair { 0xff2e3327u, "dark" }, { 0xffe8e4d8u, "light" } })
        {
            auto* style = StyleSheet::getDefault();
            ASSERT_NE (style, nullptr);
            style->setSeedColour (juce::Colour (seed));
            window->sendLookAndFeelChange();
            auto* view = findInside<ShardloomUI> (*window);
            ASSERT_NE (view, nullptr) << "the program shows the product's editor";

            editortest::playGlitches (*processor, sample, 1.3);
            for (int wait = 0; wait < 200 && processor->getChanceSequence().activeStep.load() < 0; ++wait)
                editortest::playGlitches (*processor, sample, 0.02); // a moment with a glitch playing
            testsupport::pumpMessages (1500); // knob captions back from showing their values
            EXPECT_GE (processor->getChanceSequence().activeStep.load(), 0);

            const auto screen = testsupport::grabOwnWindows(); // tests beside it share the display
            ASSERT_TRUE (screen.isValid());
            const auto area = window->getScreenBounds().getIntersection (screen.getBounds());
            testsupport::savePicture (screen.getClippedImage (area), juce::String ("standalone-glitch-editor-") + name + ".png");
        }
        app.shutdown();
    }
    // Nothing of this run reaches the next test.
    EXPECT_TRUE (testsupport::pumpUntil ([&session] { return session.expired(); })) << "the program's shared data lives on";
}
