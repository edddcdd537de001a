// What a host hears of a parameter's value, when its own writes and our reports cross.

#include "framework/MidiParam.h"
#include "ParamTestProcessor.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace
{
/** A processor with one host parameter, and what its host hears of it. */
struct HeardParameter
{
    HeardParameter() { processor.addListener (&heard); }
    ~HeardParameter() { processor.removeListener (&heard); }

    /** Delivers what waits for the message thread and returns what the host heard since. */
    juce::Array<float> hostHears()
    {
        EXPECT_TRUE (testsupport::pumpUntil ([this] { return ! param->getHostView().isPending(); }, 10000));
        juce::Array<float> values;
        for (const auto& [index, value] : heard.changes)
            values.add (value);
        heard.changes.clear();
        return values;
    }

    /** A write of the host's, from its audio thread. */
    void hostWrites (float value)
    {
        std::thread audio ([&] { param->setValue (value); });
        audio.join();
    }

    /** What the user or a controller sets: the host is told of it. */
    void userSets (float value) { param->setNormalisedValue (value, true, 0.0); }

    ParamTestProcessor processor;
    MidiParam* param = processor.addHostParam ("Level");
    ParamTestProcessor::Recorder heard;
};
} // namespace

TEST (HostViewReport, AHostWriteThatAReportMayHaveOvertakenIsToldAgain)
{
    // A host keeps its own copy of the value and may take its write into it before it hands
    // the write to us; a report we send in between leaves that copy older than our value.
    HeardParameter host;
    host.userSets (0.25f);
    EXPECT_EQ (host.hostHears(), juce::Array<float> ({ 0.25f }));

    struct Case { const char* what; float written; juce::Array<float> heard; };
    const Case cases[] = {
        { "after a report", 0.75f, { 0.75f } },
        { "after that answer, which may have overtaken it too", 0.5f, { 0.5f } },
        { "its echo of the answer", 0.5f, {} }, // ends the exchange
        { "with nothing reported since", 0.4f, {} },
    };
    for (const auto& c : cases)
    {
        host.hostWrites (c.written);
        EXPECT_FLOAT_EQ (host.param->getValue(), c.written) << c.what;
        EXPECT_EQ (host.hostHears(), c.heard) << c.what;
    }
}

TEST (HostViewReport, AnEchoOfAReportARestoreOutdatedIsRefusedAndTheHostToldTheRestoredValue)
{
    HeardParameter host;
    auto& value = *host.param->getValueObject();
    host.userSets (0.25f);
    EXPECT_EQ (host.hostHears(), juce::Array<float> ({ 0.25f })); // the report the host hands back later

    value.beginHostRestore();
    host.param->setNormalisedValue (0.6f, false, 0.0); // what the restore writes
    value.endHostRestore();

    host.hostWrites (0.25f); // the echo, after the restore
    EXPECT_FLOAT_EQ (host.param->getValue(), 0.6f);
    EXPECT_EQ (host.hostHears(), juce::Array<float> ({ 0.6f }));

    host.hostWrites (0.25f); // the host's own write, once it has heard the restored value
    EXPECT_FLOAT_EQ (host.param->getValue(), 0.25f);
}

TEST (HostViewReport, AnEchoOfAReportThatAHostWriteOutdatedIsRefusedOnce)
{
    // JUCE's VST3 host hands a report back as a write of its own a little later, after the
    // writes it made meanwhile: that echo must not undo them.
    HeardParameter host;
    host.userSets (0.25f);
    EXPECT_EQ (host.hostHears(), juce::Array<float> ({ 0.25f }));

    host.hostWrites (0.75f);
    host.hostWrites (0.25f); // the echo of the report, after the host's write
    EXPECT_FLOAT_EQ (host.param->getValue(), 0.75f);
    host.hostWrites (0.25f); // the host's own write: a report has one echo at most
    EXPECT_FLOAT_EQ (host.param->getValue(), 0.25f);
    EXPECT_EQ (host.hostHears(), juce::Array<float> ({ 0.25f }));

    // Once the host has heard the value, its writes land whatever they repeat.
    for (const float written : { 0.75f, 0.25f, 0.75f })
    {
        host.hostWrites (written);
        EXPECT_FLOAT_EQ (host.param->getValue(), written);
        host.hostHears();
    }
}

TEST (HostViewReport, NothingIsReportedWhileARestoreIsUnderWayOrBeforeTheViewIsAttached)
{
    HeardParameter host;
    auto& value = *host.param->getValueObject();
    value.beginHostRestore();
    host.userSets (0.8f);
    testsupport::pumpMessages (50);
    EXPECT_TRUE (host.heard.changes.isEmpty()); // a host drops what it hears while it restores
    value.endHostRestore();
    EXPECT_EQ (host.hostHears(), juce::Array<float> ({ 0.8f })); // it hears it once it is done

    // A parameter the processor has not given its host index yet reports nothing: the index is
    // still being written on the thread that builds the processor.
    auto* unattached = host.processor.params.add (new MidiParam ("Later", juce::NormalisableRange<float> (0.0f, 1.0f)));
    unattached->setNormalisedValue (0.4f, true, 0.0);
    host.processor.addParameter (unattached);
    DeferredNotifier::deliverAllPending();
    EXPECT_FALSE (unattached->hasHostIndex());
    EXPECT_TRUE (host.heard.changes.isEmpty());
    unattached->attachHostView();
    unattached->setNormalisedValue (0.7f, true, 0.0);
    EXPECT_TRUE (host.heard.changes.contains ({ unattached->getParameterIndex(), 0.7f }));
}

TEST (HostViewReport, AReportNeverReachesAHostListenerThatHasLeft)
{
    // Without the editor open, a VST3 host connects and terminates its edit controller (a
    // listener of the processor) on its own thread while our reports run on the plug-in's
    // message thread: a parameter's value, or the display update that follows a restored state.
    // Once the host's removal has returned, the controller may be gone (its terminate frees the
    // parameters the display update reads): no report may still be inside it, nor reach it later.
    struct LeavingListener : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { visit(); }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override { visit(); }
        void visit()
        {
            ++inCall;
            const auto until = juce::Time::getHighResolutionTicks() + juce::Time::secondsToHighResolutionTicks (20.0e-6);
            while (juce::Time::getHighResolutionTicks() < until) {}
            if (left.load())
                ++callsAfterLeaving;
            --inCall;
        }
        std::atomic<int> inCall { 0 }, callsAfterLeaving { 0 };
        std::atomic<bool> left { false };
    };

    const struct
    {
        const char* name;
        std::function<void (HeardParameter&, int)> report;
    } reports[] {
        { "a parameter's value", [] (HeardParameter& host, int i) { host.userSets ((float) (i % 100) / 100.0f); } },
        { "the display update after a restore", [] (HeardParameter& host, int)
          {
              host.processor.updateHostDisplay (juce::AudioProcessorListener::ChangeDetails()
                                                    .withParameterInfoChanged (true).withProgramChanged (true));
          } },
    };

    for (const auto& kind : reports)
    {
        HeardParameter host;
        std::atomic<bool> hostDone { false };
        std::atomic<int> faults { 0 }, rounds { 0 };
        std::thread hostThread ([&]
        {
            const auto end = juce::Time::getMillisecondCounterHiRes() + 400.0;
            while (juce::Time::getMillisecondCounterHiRes() < end)
            {
                // Several at once, so the list is also reallocated while a report reads it.
                std::vector<std::unique_ptr<LeavingListener>> controllers;
                for (int i = 0; i < 3; ++i)
                    host.processor.addListener (controllers.emplace_back (std::make_unique<LeavingListener>()).get());
                std::this_thread::sleep_for (std::chrono::microseconds (50 + 37 * (rounds % 5)));
                for (auto& controller : controllers)
                {
                    host.processor.removeListener (controller.get());
                    controller->left = true;
                    faults += controller->inCall.load();
                }
                std::this_thread::sleep_for (std::chrono::microseconds (30));
                for (auto& controller : controllers)
                    faults += controller->callsAfterLeaving.load();
                ++rounds;
            }
            hostDone = true;
        });

        for (int i = 0; ! hostDone.load(); ++i)
            kind.report (host, i); // on the message thread, at once
        hostThread.join();

        EXPECT_GT (rounds.load(), 100) << kind.name;
        EXPECT_EQ (faults.load(), 0) << kind.name << ": in " << rounds.load() << " rounds";
    }
}

TEST (HostViewReport, OnAMessageThreadOfThePluginsOwnAReportWaitsUntilTheHostIsSetUpToHearIt)
{
    // A VST3 host on Linux has the plug-in run a message thread of its own while no editor is
    // open, and builds its edit controller and its own parameter list on its own thread: a
    // report from there could meet them half-built. It waits until the host has prepared the
    // processor or asked for or given it a state.
    HeardParameter host;
    const auto reportOnThePluginsOwnThread = [&] (float value)
    {
        struct PluginsMessageThread : juce::Thread
        {
            explicit PluginsMessageThread (std::function<void()> f) : juce::Thread ("Plugin Message Thread"), job (std::move (f)) {}
            void run() override
            {
                juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
                job();
            }
            std::function<void()> job;
        } thread ([&] { host.userSets (value); });
        thread.startThread();
        thread.waitForThreadToExit (-1);
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread(); // back to the test's
    };

    reportOnThePluginsOwnThread (0.3f);
    EXPECT_EQ (host.hostHears(), juce::Array<float>()) << "before the host prepared";
    host.param->getHostViewReport().setHostReady (true);
    EXPECT_EQ (host.hostHears(), juce::Array<float> ({ 0.3f })) << "once prepared";

    reportOnThePluginsOwnThread (0.6f);
    EXPECT_EQ (host.hostHears(), juce::Array<float> ({ 0.6f })) << "while prepared";

    host.param->getHostViewReport().setHostReady (false);
    reportOnThePluginsOwnThread (0.2f);
    EXPECT_EQ (host.hostHears(), juce::Array<float>()) << "after the host released it";
    host.userSets (0.4f); // on the host's own thread (an editor open): nothing waits
    EXPECT_EQ (host.hostHears(), juce::Array<float> ({ 0.4f }));
}
