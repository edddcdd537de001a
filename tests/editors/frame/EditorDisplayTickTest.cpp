// The open editor's periodic work rides the display's tick of its window: deferred
// notifications, the top bar's widgets, the hidden modulation rack. On the test display.

#include "editors/frame/AP_Editor.h"
#include "editors/frame/MetronomeWidget.h"
#include "editors/rack/ModRow.h"
#include "framework/DeferredNotifier.h"
#include "modulation/ModulatorFactory.h"
#include "editors/EditorTestSupport.h"
#include "TestSupport.h"
#include "ui/UiTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
/** Posts from a thread of its own, as the audio thread would, and waits for the call. */
bool postArrives (DeferredNotifier& notifier, std::atomic<int>& calls)
{
    const int before = calls.load();
    std::thread poster ([&] { notifier.post(); });
    poster.join();
    return testsupport::pumpUntil ([&] { return calls.load() > before; });
}
} // namespace

TEST (EditorDisplayTick, DeferredNotificationsRideTheOpenEditorsTickAndTheTimerOnceItCloses)
{
    uitest::ScopedDefaultStyle style;
    GlitchProcessor processor;
    std::atomic<int> calls { 0 };
    DeferredNotifier notifier { [&] { ++calls; } };

    auto editor = editortest::openFrameInTheme (processor, 0xff2e3327, style.style);
    ASSERT_NE (editor, nullptr);
    EXPECT_TRUE (testsupport::pumpUntil ([] { return DeferredNotifier::isDeliveredByDisplayTick(); }))
        << "the open editor's window ticks and delivers";
    EXPECT_TRUE (postArrives (notifier, calls));
    EXPECT_TRUE (DeferredNotifier::isDeliveredByDisplayTick());

    processor.editorBeingDeleted (editor.get());
    editor.reset();
    EXPECT_TRUE (testsupport::pumpUntil ([] { return ! DeferredNotifier::isDeliveredByDisplayTick(); }))
        << "no window ticks: the timer delivers again";
    EXPECT_TRUE (postArrives (notifier, calls));
}

TEST (EditorDisplayTick, TheTempoWidgetFollowsTheTransportOnTheTickAndRepaintsOnlyForANewBeat)
{
    uitest::ScopedDefaultStyle style;
    auto shared = MySharedData::getInstance();
    editortest::startTransport (*shared);
    shared->playHead.position.setPpqPosition (0.5);
    shared->playHead.publish();

    MetronomeWidget widget;
    widget.setSize (160, 24);
    widget.addToDesktop (0);
    widget.setVisible (true);
    shared->playHead.setBpm (133.0f);
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return widget.getLabel().getText() == "133"; }));

    auto* display = dynamic_cast<MetronomeDisplay*> (widget.getChildComponent (2));
    ASSERT_NE (display, nullptr);
    uitest::render (*display);
    EXPECT_EQ (display->cellsToShow(), std::make_pair (1, 4));
    EXPECT_FALSE (display->refresh()) << "the same beat: nothing to repaint";
    shared->playHead.position.setPpqPosition (1.25);
    shared->playHead.publish();
    EXPECT_TRUE (display->refresh()) << "the next beat fills a cell";
    uitest::render (*display);
    EXPECT_FALSE (display->refresh());
    shared->playHead.position.setIsPlaying (false);
    shared->playHead.position.setPpqPosition (0.0);
    shared->playHead.publish();
}

/** A glitch processor whose slot list a test can grow without telling the rack. */
struct QuietlyGrownGlitch : GlitchProcessor
{
    void addSlotUnannounced()
    {
        const juce::ScopedLock sl (modulators.mods.getLock());
        modulators.mods.add (createModulatorOfType (AutoMod::emptyType));
    }
};

/** A glitch editor open in its frame on the test display. */
class GlitchEditorDisplayTick : public ::testing::Test
{
protected:
    void SetUp() override
    {
        editor = editortest::openFrameInTheme (processor, 0xff2e3327, style.style);
        frame = dynamic_cast<AP_Editor*> (editor.get());
        ASSERT_NE (frame, nullptr);
    }
    void TearDown() override { processor.editorBeingDeleted (editor.get()); }

    uitest::ScopedDefaultStyle style;
    QuietlyGrownGlitch processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    AP_Editor* frame = nullptr;
};

TEST_F (GlitchEditorDisplayTick, AHiddenRackChecksNothingAndAShownOneCatchesUp)
{
    auto* rack = editortest::findRack (*frame);
    ASSERT_NE (rack, nullptr);
    testsupport::pumpMessages (100);
    ASSERT_FALSE (rack->isShowing()) << "the glitch editor opens with its rack closed";
    const int slots = rack->getNumContainers();

    // A modulator added behind the rack's back (no change message): a hidden rack leaves its
    // slots alone; once it shows, its check brings them in line.
    processor.addSlotUnannounced();
    testsupport::pumpMessages (300);
    EXPECT_EQ (rack->getNumContainers(), slots);
    rack->setVisible (true);
    for (auto* p = rack->getParentComponent(); p != nullptr; p = p->getParentComponent())
        p->setVisible (true);
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return rack->getNumContainers() != slots; }));
}

TEST_F (GlitchEditorDisplayTick, TheTooltipWindowIsKeptWhileTheMouseIsOverTheEditorAndShowsTips)
{
    // Each wait is for its condition; the deadlines only guard against a hang (a loaded machine
    // may keep the message thread from its turn for seconds).
    constexpr int hangGuardMs = 120000;
    auto& layout = frame->getLayout();
    auto* peer = frame->getPeer();
    ASSERT_NE (peer, nullptr);
    auto& next = layout.getButton (">");
    ASSERT_TRUE (next.isShowing());

    // The mouse as the window system reports it to the window (the pointer itself stays put).
    const auto moveTo = [&] (juce::Point<int> inFrame)
    {
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, inFrame.toFloat(), {},
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                juce::Time::currentTimeMillis());
    };
    // Tips show only for the program in front.
    frame->toFront (true);
    ASSERT_TRUE (testsupport::pumpUntil ([] { return juce::Process::isForegroundProcess(); }, hangGuardMs));
    moveTo ({ -50, -50 });
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return layout.getTooltipWindow() == nullptr; }, hangGuardMs))
        << "no tooltip window while the mouse is elsewhere";

    moveTo (frame->getLocalPoint (&next, next.getLocalBounds().getCentre()));
    EXPECT_TRUE (testsupport::pumpUntil ([&]
    {
        const auto* tips = layout.getTooltipWindow();
        return tips != nullptr && tips->isVisible();
    }, hangGuardMs)) << "resting over a button shows its tip";
    if (const auto* tips = layout.getTooltipWindow())
        EXPECT_EQ (const_cast<juce::TooltipWindow*> (tips)->getTipFor (next), "Next Preset");

    moveTo ({ -50, -50 });
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return layout.getTooltipWindow() == nullptr; }, hangGuardMs))
        << "the mouse left: the window goes";
}
