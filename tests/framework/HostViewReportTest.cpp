// What a host hears of a parameter's value, when its own writes and our reports cross.

#include "framework/MidiParam.h"
#include "ParamTestProcessor.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <utility>
#include <thread>
#include <vector>

namespace
{
/** A processor with one host parameter, and what its host hears of it. */
struct HeardParameter
{
    HeardParameter() { processor.addListener (&heard); }
    ~HeardParameter() { processor.removeListener (&heard); }

    /** Delivers what waits for the message thread and returns the edits the host heard since. */
    juce::Array<float> hostHears()
    {
        deliver();
        juce::Array<float> values;
        for (const auto& [index, value] : heard.changes)
            values.add (value);
        heard.changes.clear();
        return values;
    }

    /** Delivers what waits for the message thread and returns how often the host was asked
        since to read the values again. */
    int hostRereads()
    {
        deliver();
        return std::exchange (heard.rereads, 0);
    }

    void deliver()
    {
        EXPECT_TRUE (testsupport::pumpUntil ([this] { return ! param->getHostView().isPending(); }, 60000));
        DeferredNotifier::deliverAllPending(); // an ask to read again, which a report posted
    }

    /** A write of the host's, from its audio thread. */
    void hostWrites (float value)
    {
        std::thread audio ([&]
        {
            ParameterValueObject::noteAudioThread();
            param->setValue (value);
        });
        audio.join();
    }

    /** A write of the host's that it made a moment ago and hands on only now, from a thread of
        its own (JUCE's host queues the writes of its editor or automation thread and hands them
        to the plug-in's edit controller on its next tick). */
    void hostHandsOnAQueuedWrite (float value)
    {
        std::thread host ([&] { param->setValue (value); });
        host.join();
    }

    /** What the user or a controller sets: the host is told of it. */
    void userSets (float value) { param->setNormalisedValue (value, true, 0.0); }

    ParamTestProcessor processor;
    MidiParam* param = processor.addHostParam ("Level");
    ParamTestProcessor::Recorder heard;
};
} // namespace

TEST (HostViewReport, TheHostsOwnWritesAreTakenAsTheyComeAndNeverToldBack)
{
    // A host takes a report as the user's edit and records it over its automation: what it
    // wrote itself is never reported back, and each of its writes is taken, also one that
    // repeats a value reported earlier or comes right after a restore (whose value the host
    // reads back from the restore: it is not reported either).
    HeardParameter host;
    auto& value = *host.param->getValueObject();
    const auto restore = [&] (float restored)
    {
        value.beginHostRestore();
        host.param->setNormalisedValue (restored, false, 0.0);
        value.endHostRestore();
    };
    host.userSets (0.25f);
    EXPECT_EQ (host.hostHears(), juce::Array<float> ({ 0.25f }));

    struct Case { const char* what; float restored; float written; };
    const Case cases[] = {
        { "after a report", -1.0f, 0.75f },
        { "of the value last reported, after a write of its own", -1.0f, 0.25f },
        { "another", -1.0f, 0.4f },
        { "after a restore", 0.6f, 0.9f },
        { "of the value reported before a restore", 0.6f, 0.25f },
    };
    for (const auto& c : cases)
    {
        if (c.restored >= 0.0f)
        {
            restore (c.restored);
            EXPECT_EQ (host.hostHears(), juce::Array<float>()) << c.what << ": the restore";
        }
        host.hostWrites (c.written);
        EXPECT_FLOAT_EQ (host.param->getValue(), c.written) << c.what;
        EXPECT_EQ (host.hostHears(), juce::Array<float>()) << c.what;
    }
}

TEST (HostViewReport, AHostWriteThatMayHaveCrossedAReportIsReadAgainOnceTheHostPauses)
{
    // A host that queues its writes may take our report over a write it made before the report
    // reached it, and then show the report's value while the write, handed on later, is in use.
    // Only the last of the host's writes matters (each later one sets what it shows again), and
    // once its writes pause, or at once when it asks for the state, the host is asked to read
    // the value again: never told it as an edit, which it would record as the user's.
    enum class Then { pause, writeAgain, askForTheState, restore, waitPastTheWindow };
    const struct
    {
        const char* what;
        Then then;
        int rereads;
    } cases[] {
        { "the host pauses", Then::pause, 1 },
        { "the host writes again", Then::writeAgain, 0 },
        { "the host asks for the state", Then::askForTheState, 1 },
        { "the host restores a state", Then::restore, 0 },
        { "the write came long after the report", Then::waitPastTheWindow, 0 },
    };
    for (const auto& c : cases)
    {
        HeardParameter host;
        auto& value = *host.param->getValueObject();
        host.userSets (0.25f);
        EXPECT_EQ (host.hostHears(), juce::Array<float> ({ 0.25f })) << c.what;
        EXPECT_EQ (host.hostRereads(), 0) << c.what;
        if (c.then == Then::waitPastTheWindow)
            juce::Thread::sleep ((int) ParameterValueObject::crossingWindowMs + 100);
        host.hostHandsOnAQueuedWrite (0.75f);
        EXPECT_FLOAT_EQ (host.param->getValue(), 0.75f) << c.what;

        const auto start = juce::Time::getMillisecondCounter();
        testsupport::pumpMessages (40);
        if (c.then != Then::askForTheState && juce::Time::getMillisecondCounter() - start < ParameterValueObject::hostWritePauseMs)
            EXPECT_EQ (host.heard.rereads, 0) << c.what << ": told while the host may still write";
        if (c.then == Then::writeAgain)
            host.hostHandsOnAQueuedWrite (0.5f);
        if (c.then == Then::askForTheState)
        {
            value.deliverPendingHostViews();
            host.processor.rereads->deliverNowIfPending();
            EXPECT_EQ (host.heard.rereads, 1) << c.what << ": told before the host reads";
        }
        if (c.then == Then::restore)
        {
            value.beginHostRestore();
            host.param->setNormalisedValue (0.6f, false, 0.0);
            value.endHostRestore();
        }
        testsupport::pumpMessages ((int) ParameterValueObject::hostWritePauseMs * 2);
        EXPECT_EQ (host.hostRereads(), c.rereads) << c.what;
        EXPECT_EQ (host.hostHears(), juce::Array<float>()) << c.what << ": no edit";
        testsupport::pumpMessages ((int) ParameterValueObject::hostWritePauseMs * 2);
        EXPECT_EQ (host.hostRereads(), 0) << c.what << ": told once";
    }
}

TEST (HostViewReport, TheHostsAudioThreadNeverWaitsForACallIntoTheHost)
{
    // The processor's and the parameters' listeners call into the host on the message thread
    // (a value report, a gesture, a display update), and a host may wait there for its audio
    // thread to leave its processing call, in which it delivers its automation through the same
    // listener lists. Each host call here waits for a write of the audio thread to get through.
    struct HostCall : juce::AudioProcessorListener, juce::AudioProcessorParameter::Listener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { inHost(); }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override { inHost(); }
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { inHost(); }
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { inHost(); }
        void parameterValueChanged (int, float) override { inHost(); }
        void parameterGestureChanged (int, bool) override { inHost(); }

        void inHost()
        {
            if (! juce::MessageManager::existsAndIsCurrentThread() || audio != nullptr)
                return;
            auto through = std::make_shared<std::atomic<bool>> (false);
            audio = std::make_unique<std::thread> ([written = automated, through]
            {
                for (auto* param : written)
                    param->setValueNotifyingHost (param->getValue() < 0.5f ? 0.9f : 0.1f);
                through->store (true);
            });
            const auto until = juce::Time::getMillisecondCounter() + 5000;
            while (! through->load() && juce::Time::getMillisecondCounter() < until)
                juce::Thread::sleep (1);
            gotThrough = through->load();
            if (gotThrough)
                audio->join();
            else
                audio->detach(); // it gets through once this call has returned
            audio.reset();
        }

        juce::Array<juce::AudioProcessorParameter*> automated;
        std::unique_ptr<std::thread> audio;
        bool gotThrough = false;
    };

    const struct
    {
        const char* name;
        std::function<void (HeardParameter&)> call;
        bool parameterListener;
    } calls[] {
        { "a value report", [] (HeardParameter& host) { host.userSets (host.param->getValue() < 0.5f ? 0.8f : 0.2f); }, false },
        { "a value report to a parameter's listener", [] (HeardParameter& host) { host.userSets (host.param->getValue() < 0.5f ? 0.8f : 0.2f); }, true },
        { "a gesture", [] (HeardParameter& host) { host.param->beginChangeGesture(); host.param->endChangeGesture(); }, false },
        { "a gesture to a parameter's listener", [] (HeardParameter& host) { host.param->beginChangeGesture(); host.param->endChangeGesture(); }, true },
        { "a display update", [] (HeardParameter& host)
          { host.processor.updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withParameterInfoChanged (true)); }, false },
    };
    for (const auto& call : calls)
    {
        HeardParameter host;
        auto* other = host.processor.addHostParam ("Other");
        HostCall hostCall;
        hostCall.automated = { other, host.param };
        if (call.parameterListener)
            host.param->addListener (&hostCall);
        else
            host.processor.addListener (&hostCall);
        call.call (host);
        EXPECT_TRUE (hostCall.gotThrough) << call.name;
        host.processor.removeListener (&hostCall);
        host.param->removeListener (&hostCall);
        juce::Thread::sleep (20); // an audio thread held up gets through once the call has returned
    }
}

TEST (HostViewReport, TheHostsAudioThreadWaitsForNoOtherThreadInTheListeners)
{
    // The host's audio thread hands its automation to the listeners of the parameter and of the
    // processor. Another thread of the host's may be inside the same listeners at that moment (a
    // value it sets while the transport stands, a gesture), and be preempted there for as long
    // as the machine is busy: here it stays inside until the audio thread's write has gone
    // through. The audio thread must not wait for it.
    struct Holding : juce::AudioProcessorListener, juce::AudioProcessorParameter::Listener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { holdIf (inProcessorListener); }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { holdIf (inProcessorListener); }
        void parameterValueChanged (int, float) override { holdIf (! inProcessorListener); }
        void parameterGestureChanged (int, bool) override {}

        /** On the holding thread only: stays until released (a hang guard of 20 s). */
        void holdIf (bool here)
        {
            if (! here || std::this_thread::get_id() != holder.load())
                return;
            inside = true;
            for (int i = 0; i < 20000 && ! released.load(); ++i)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }

        bool inProcessorListener = false;
        std::atomic<std::thread::id> holder {};
        std::atomic<bool> inside { false }, released { false };
    };

    const struct
    {
        const char* what;
        bool inProcessorListener;
        std::function<void (MidiParam& automated, MidiParam& other)> hold;
    } holders[] {
        { "a value of the same parameter, in its listener", false,
          [] (MidiParam& automated, MidiParam&) { automated.setValueNotifyingHost (0.25f); } },
        { "a value of another parameter, in the processor's listener", true,
          [] (MidiParam&, MidiParam& other) { other.setValueNotifyingHost (0.25f); } },
        { "a gesture on another parameter, in the processor's listener", true,
          [] (MidiParam&, MidiParam& other) { other.beginChangeGesture(); } },
    };
    for (const auto& holder : holders)
    {
        ParamTestProcessor processor;
        auto* automated = processor.addHostParam ("Automated");
        auto* other = processor.addHostParam ("Other");
        Holding holding;
        holding.inProcessorListener = holder.inProcessorListener;
        processor.addListener (&holding);
        automated->addListener (&holding);

        std::thread hostThread ([&]
        {
            holding.holder = std::this_thread::get_id();
            holder.hold (*automated, *other);
        });
        EXPECT_TRUE (testsupport::pumpUntil ([&] { return holding.inside.load(); }, 60000)) << holder.what;

        std::atomic<bool> through { false };
        std::thread audio ([&]
        {
            ParameterValueObject::noteAudioThread();
            automated->setValueNotifyingHost (0.75f);
            through = true;
        });
        // The holder stays until then (a generous guard: a write that waits would take it all).
        EXPECT_TRUE (testsupport::pumpUntil ([&] { return through.load(); }, 60000))
            << holder.what << ": the audio thread waited for the other thread";
        holding.released = true;
        audio.join();
        hostThread.join();
        processor.removeListener (&holding);
        automated->removeListener (&holding);
    }
}

TEST (HostViewReport, AReportAHostWriteOvertookIsNotSent)
{
    // The user's change is posted to the message thread; the host writes the value before the
    // report is sent: the host knows its own value, and the report would undo it.
    HeardParameter host;
    std::thread controller ([&] { host.userSets (0.3f); }); // posted, not sent at once
    controller.join();
    host.hostWrites (0.6f);
    EXPECT_EQ (host.hostHears(), juce::Array<float>());
    EXPECT_FLOAT_EQ (host.param->getValue(), 0.6f);

    std::thread again ([&] { host.userSets (0.4f); });
    again.join();
    EXPECT_EQ (host.hostHears(), juce::Array<float> ({ 0.4f })) << "a change of the user's after it";
}

TEST (HostViewReport, ARestoreDropsWhatWaitedToBeToldAndNothingIsToldBeforeTheViewIsAttached)
{
    // A host drops what it hears while it restores, and reads the restored values back from
    // the restore itself: a report made during the restore, or waiting when it began, is
    // dropped, so nothing reaches the host as an edit over the values it has just restored.
    struct Case { const char* what; bool postedBeforeTheRestore; };
    for (const auto c : { Case { "made during the restore", false }, Case { "waiting when it began", true } })
    {
        HeardParameter host;
        auto& value = *host.param->getValueObject();
        const auto controllerSets = [&] (float v) { std::thread ([&] { host.userSets (v); }).join(); }; // posted
        if (c.postedBeforeTheRestore)
            controllerSets (0.8f);
        value.beginHostRestore();
        if (! c.postedBeforeTheRestore)
            controllerSets (0.8f);
        testsupport::pumpMessages (50);
        EXPECT_TRUE (host.heard.changes.isEmpty()) << c.what;
        host.param->setNormalisedValue (0.3f, false, 0.0); // the restored value
        value.endHostRestore();
        EXPECT_EQ (host.hostHears(), juce::Array<float>()) << c.what;
        EXPECT_EQ (host.hostRereads(), 0) << c.what;

        host.userSets (0.6f);
        EXPECT_EQ (host.hostHears(), juce::Array<float> ({ 0.6f })) << c.what << ": the user's next change";
    }

    // A parameter the processor has not given its host index yet reports nothing, then or
    // later: the index is still being written on the thread that builds the processor, and the
    // host reads the value when it reads the parameter.
    HeardParameter host;
    auto* unattached = host.processor.params.add (new MidiParam ("Later", juce::NormalisableRange<float> (0.0f, 1.0f)));
    unattached->setNormalisedValue (0.4f, true, 0.0);
    host.processor.addParameter (unattached);
    DeferredNotifier::deliverAllPending();
    EXPECT_FALSE (unattached->hasHostIndex());
    unattached->attachHostView (host.processor.rereads);
    testsupport::pumpMessages (50);
    EXPECT_TRUE (host.heard.changes.isEmpty());
    unattached->setNormalisedValue (0.7f, true, 0.0);
    EXPECT_TRUE (host.heard.changes.contains ({ unattached->getParameterIndex(), 0.7f }));
}

TEST (HostViewReport, AChangeTakenBeforeARestoreIsNoEditHoweverLateItsReport)
{
    // The audio thread takes a controller's move, and is held up before it has posted it until
    // the host's restore has come and gone (the restored value written, or the move written
    // over it). The move must not reach the host as an edit: the host reads the value in use
    // again instead. A move taken after the restore is an edit as usual.
    for (const bool writtenAfterTheRestore : { false, true })
    {
        HeardParameter host;
        auto& value = *host.param->getValueObject();
        const auto taken = value.restoreMarks(); // as the move's write reads it first
        if (! writtenAfterTheRestore)
            host.param->setNormalisedValue (0.8f, false, 0.0); // the move
        value.beginHostRestore();
        host.param->setNormalisedValue (0.3f, false, 0.0); // the restored value
        value.endHostRestore();
        if (writtenAfterTheRestore)
            host.param->setNormalisedValue (0.8f, false, 0.0);
        std::thread ([&] { value.postOwnChange (nullptr, taken); }).join(); // every view posted, as from the audio thread
        EXPECT_EQ (host.hostHears(), juce::Array<float>()) << writtenAfterTheRestore;
        EXPECT_EQ (host.hostRereads(), 1) << writtenAfterTheRestore;

        host.userSets (0.6f);
        EXPECT_EQ (host.hostHears(), juce::Array<float> ({ 0.6f })) << "a change of the user's after it";
    }
}

TEST (HostViewReport, AMoveTakenWhileARestoreIsUnderWayIsNoEditAndTheHostReadsTheValueInUse)
{
    // The audio thread takes a controller's move while a host's restore runs on another thread:
    // the restore begins before the move, or between the move's write and its post (where the
    // audio thread may be held up for as long as the machine likes), and writes its value and
    // ends before the move, between its write and its post, or after its post. Whatever the
    // order, the move never reaches the host as an edit; where the move's value is the one in
    // use after the restore, the host is asked to read it again.
    enum When { beforeTheMove, betweenWriteAndPost, afterThePost };
    const struct
    {
        const char* what;
        When begins, writes, ends;
    } cases[] {
        { "begun before, ended between the move's write and its post", beforeTheMove, betweenWriteAndPost, betweenWriteAndPost },
        { "begun and written before, ended between", beforeTheMove, beforeTheMove, betweenWriteAndPost },
        { "begun before, ended after the post", beforeTheMove, betweenWriteAndPost, afterThePost },
        { "begun and written before, ended after the post", beforeTheMove, beforeTheMove, afterThePost },
        { "begun and ended between", betweenWriteAndPost, betweenWriteAndPost, betweenWriteAndPost },
        { "begun between, ended after the post", betweenWriteAndPost, betweenWriteAndPost, afterThePost },
    };
    constexpr float restored = 0.3f, moved = 0.8f;
    for (const auto& c : cases)
    {
        HeardParameter host;
        auto& value = *host.param->getValueObject();
        const auto restoreSteps = [&] (When now)
        {
            if (c.begins == now)
                value.beginHostRestore();
            if (c.writes == now)
                host.param->setNormalisedValue (restored, false, 0.0);
            if (c.ends == now)
                value.endHostRestore();
        };
        restoreSteps (beforeTheMove);
        // Called once the move's value is written, before it is posted.
        host.param->onChange = [&]
        {
            host.param->onChange = nullptr;
            restoreSteps (betweenWriteAndPost);
        };
        std::thread audio ([&] { host.userSets (moved); }); // posted, as from the audio thread
        audio.join();
        host.param->onChange = nullptr;
        restoreSteps (afterThePost);

        const float inUse = c.writes == beforeTheMove ? moved : restored;
        EXPECT_FLOAT_EQ (host.param->getValue(), inUse) << c.what;
        EXPECT_EQ (host.hostHears(), juce::Array<float>()) << c.what << ": no edit";
        const int rereads = host.hostRereads();
        if (inUse == moved)
            EXPECT_EQ (rereads, 1) << c.what << ": the host reads the move's value again";
        else
            EXPECT_LE (rereads, 1) << c.what;

        std::thread later ([&] { host.userSets (0.6f); });
        later.join();
        EXPECT_EQ (host.hostHears(), juce::Array<float> ({ 0.6f })) << c.what << ": a move after the restore";
        EXPECT_EQ (host.hostRereads(), 0) << c.what << ": a move after the restore";
    }
}

TEST (HostViewReport, AMoveFromAProcessCallBegunBeforeARestoreIsNoEditHoweverLateItIsApplied)
{
    // The host hands the audio thread a process call carrying a controller's move, then restores
    // a state on its own thread; the audio thread, held up, applies the move only after the
    // restore began, or after it ended. The move came before the restore, wherever the audio
    // thread got to it: it never reaches the host as an edit, and the host reads the value in
    // use (the move's, written last) again. A call begun after a whole restore is a move the
    // host hears as the user's.
    enum When { beforeTheCall, afterTheCallBegan, afterTheMove };
    const struct
    {
        const char* what;
        When begins, ends;
        bool edit;
    } cases[] {
        { "the restore begun and ended after the call began", afterTheCallBegan, afterTheCallBegan, false },
        { "the restore begun after the call began, ended after the move", afterTheCallBegan, afterTheMove, false },
        { "the restore begun before the call, ended after it began", beforeTheCall, afterTheCallBegan, false },
        { "the restore begun and ended before the call", beforeTheCall, beforeTheCall, true },
    };
    constexpr float restored = 0.3f, moved = 0.8f;
    for (const auto& c : cases)
    {
        HeardParameter host;
        auto& value = *host.param->getValueObject();
        std::atomic<juce::uint32> instanceRestores { 0 }; // as the instance counts its restores
        // The host's thread: the instance marks each end of the restore before its values do.
        const auto restoreSteps = [&] (When now)
        {
            std::thread hostThread ([&]
            {
                if (c.begins == now)
                {
                    ++instanceRestores;
                    value.beginHostRestore();
                    host.param->setNormalisedValue (restored, false, 0.0);
                }
                if (c.ends == now)
                {
                    ++instanceRestores;
                    value.endHostRestore();
                }
            });
            hostThread.join();
        };
        restoreSteps (beforeTheCall);
        std::thread audio ([&]
        {
            const ParameterValueObject::BlockOfChanges call (instanceRestores);
            restoreSteps (afterTheCallBegan); // the audio thread held up before the call's MIDI
            host.userSets (moved); // the call's move, posted as from the audio thread
        });
        audio.join();
        restoreSteps (afterTheMove);

        EXPECT_FLOAT_EQ (host.param->getValue(), moved) << c.what;
        if (c.edit)
        {
            EXPECT_EQ (host.hostHears(), juce::Array<float> ({ moved })) << c.what;
            EXPECT_EQ (host.hostRereads(), 0) << c.what;
        }
        else
        {
            EXPECT_EQ (host.hostHears(), juce::Array<float>()) << c.what << ": no edit";
            EXPECT_EQ (host.hostRereads(), 1) << c.what << ": the host reads the move's value again";
        }

        // The next call's move comes after the restore: the host hears it.
        std::thread later ([&]
        {
            const ParameterValueObject::BlockOfChanges call (instanceRestores);
            host.userSets (0.6f);
        });
        later.join();
        EXPECT_EQ (host.hostHears(), juce::Array<float> ({ 0.6f })) << c.what << ": a move in a later call";
        EXPECT_EQ (host.hostRereads(), 0) << c.what << ": a move in a later call";
    }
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
        bool fromTheAudioThread = false;
    } reports[] {
        { "a parameter's value", [] (HeardParameter& host, int i) { host.userSets ((float) (i % 100) / 100.0f); } },
        { "the display update after a restore", [] (HeardParameter& host, int)
          {
              host.processor.updateHostDisplay (juce::AudioProcessorListener::ChangeDetails()
                                                    .withParameterInfoChanged (true).withProgramChanged (true));
          } },
        // The host's automation, which the audio thread hands on to the listeners.
        { "the host's automation", [] (HeardParameter& host, int i) { host.param->setValueNotifyingHost ((float) (i % 100) / 100.0f); },
          true },
    };

    constexpr int wantedRounds = 400;
    for (const auto& kind : reports)
    {
        HeardParameter host;
        std::atomic<bool> hostDone { false };
        std::atomic<int> faults { 0 }, rounds { 0 };
        std::thread hostThread ([&]
        {
            // A number of rounds, however long a busy machine takes for them (a minute at most).
            const auto guard = juce::Time::getMillisecondCounterHiRes() + 60000.0;
            while (rounds.load() < wantedRounds && juce::Time::getMillisecondCounterHiRes() < guard)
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

        const auto reportUntilTheHostIsDone = [&]
        {
            for (int i = 0; ! hostDone.load(); ++i)
                kind.report (host, i);
        };
        if (kind.fromTheAudioThread)
            std::thread (reportUntilTheHostIsDone).join();
        else
            reportUntilTheHostIsDone(); // on the message thread, at once
        hostThread.join();

        EXPECT_EQ (rounds.load(), wantedRounds) << kind.name << ": the host's rounds did not all run within a minute";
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
