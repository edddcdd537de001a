// What a host hears of a parameter's value, when its own writes and our reports cross.

#include "framework/MidiParam.h"
#include "ParamTestProcessor.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <thread>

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
