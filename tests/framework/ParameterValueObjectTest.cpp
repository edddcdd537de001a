/*
 * Checks the beat and pitch quantisers, then ParameterValueObject: its value, its range blocks per
 * mode, its modulation and the way a host restore waits for reports. Each case works on a fresh
 * object. For audio-rate modulation the order is enableAudioRate once, then for each block
 * prepareAudioRateBuffer, a fill of the offsets and renderAudioRateValues. Where a second thread
 * takes part, atomics and joins order what the test reads.
 */
#include "framework/ParameterValueObject.h"

#include <gtest/gtest.h>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <cmath>

namespace
{
// A plain int is enough, because setValue notifies on the calling thread before it returns, so a
// test can read the count straight after the store.
struct CountingListener : ParameterValueObject::Listener
{
    void valueObjectChanged (ParameterValueObject*) override { ++calls; }
    int calls = 0;
};

struct QuantiseCase { int index; double in; double out; };
} // namespace

TEST (BeatQuantisation, SnapsToTheDivisionsOfEachIndex)
{
    // Index 3 snaps to powers of two: 0.375, midway between 0.25 and 0.5, goes up, 3.0 gives 4.0,
    // and 0.003 falls to 0. Index 2 gives dotted lengths (0.375 is 1.5 times 0.25) and index 4
    // triplets (1/6 is two thirds of 0.25). Index 5 mixes the three kinds.
    const QuantiseCase cases[] = {
        { 3, 0.3, 0.25 }, { 3, 0.375, 0.5 }, { 3, -0.3, -0.25 }, { 3, 0.003, 0.0 }, { 3, 3.0, 4.0 },
        { 2, 0.3, 0.375 }, { 2, 0.2, 0.1875 },
        { 4, 0.2, 1.0 / 6.0 }, { 4, 0.4, 1.0 / 3.0 },
        { 5, 0.16, 1.0 / 6.0 }, { 5, 0.22, 0.25 }, { 5, 1.45, 1.5 }, { 5, 0.3, 1.0 / 3.0 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (quantiseBeatDivision (c.in, c.index), c.out, 1.0e-12) << "index " << c.index << " value " << c.in;
}

TEST (BeatQuantisation, UnknownIndicesAndBadInputStayFinite)
{
    for (int index : { 1, 7, 42, -3 })
        for (double v : { 0.0, 0.5, -2.0, std::nan (""), (double) INFINITY })
            EXPECT_TRUE (std::isfinite (quantiseBeatDivision (v, index)));
}

TEST (PitchQuantisation, MovesUpToTheNextAllowedSemitoneFromTheBaseKey)
{
    struct Case { int mask; int baseKey; float in; float out; };
    // Bit n of the mask allows the semitone n above the base key. 2741 is 2048+512+128+32+16+4+1,
    // so 0, 2, 4, 5, 7, 9 and 11 are allowed. With base key 2, input 3 lies 1 above the key, moves
    // up to 2 above it and gives 4. Mask 5 allows 0 and 2, so 3 runs on to 12. Masks 0 and 1 leave
    // 3.3 unrounded.
    const Case cases[] = {
        { 2741, 0, 1.5f, 2.0f }, { 2741, 0, 11.2f, 11.0f }, { 2741, 0, -0.5f, 0.0f },
        { 2741, 0, -1.0f, -1.0f }, { 2741, 0, -13.2f, -13.0f }, { 2741, 2, 3.0f, 4.0f },
        { 5, 0, 3.0f, 12.0f }, { 1453, 0, 4.0f, 5.0f },
        { 1, 0, 3.3f, 3.3f }, { 0, 0, 3.3f, 3.3f },
    };
    for (const auto& c : cases)
    {
        ParameterValueObject object;
        object.pitchMask = c.mask;
        object.setBaseKey (c.baseKey);
        EXPECT_FLOAT_EQ (object.quantise (c.in), c.out) << "mask " << c.mask << " key " << c.baseKey << " in " << c.in;
    }
}

TEST (ParameterValueObject, StartsWithTheDocumentedBlocks)
{
    ParameterValueObject object;
    EXPECT_EQ (object.mode, plainRangeMode);
    EXPECT_FLOAT_EQ (object.getBlock (pitchRangeMode).maxRange.start, -24.0f);
    EXPECT_FLOAT_EQ (object.getBlock (pitchRangeMode).maxRange.end, 24.0f);
    EXPECT_EQ (object.getBlock (pitchRangeMode).units, "semis");
    EXPECT_FLOAT_EQ (object.getBlock (beatRangeMode).maxRange.start, 0.015625f);
    EXPECT_FLOAT_EQ (object.getBlock (beatRangeMode).maxRange.end, 4.0f);
    EXPECT_EQ (object.getBlock (beatRangeMode).units, "meas");
    EXPECT_FALSE (object.getBlock (beatRangeMode).enabled || object.getBlock (pitchRangeMode).enabled);
    EXPECT_EQ (object.getColour(), juce::Colour (0xffffffff));
}

TEST (ParameterValueObject, StoringValuesNotifiesOncePerChangeAndZeroesTinyValues)
{
    ParameterValueObject object;
    CountingListener listener;
    object.addListener (&listener);
    object.addListener (&listener); // registered once only

    // Two stores of the same value make one change. A listener held twice would count 2 here.
    object.setValue (0.5f, true);
    object.setValue (0.5f, true);
    EXPECT_EQ (listener.calls, 1);

    // Stored without notifying, so the second call counted below belongs to the tiny value alone.
    object.setValue (0.0f, false);
    object.setValue (5.0e-9f, true); // compared before zeroing: stored as 0 and notified
    EXPECT_EQ (object.getValue(), 0.0f);
    EXPECT_EQ (listener.calls, 2);

    object.removeListener (&listener);
    object.setValue (0.7f, true);
    EXPECT_EQ (listener.calls, 2);
}

TEST (ParameterValueObject, QuantisationSwitchesMoveBetweenBlocks)
{
    ParameterValueObject object;
    object.setModeRange (plainRangeMode, { 0.0f, 10.0f }, 0, false);
    object.setUnits ("Hz");

    object.setBeatQuantisation (3);
    EXPECT_EQ (object.mode, beatRangeMode);
    EXPECT_TRUE (object.getBlock (beatRangeMode).enabled);
    EXPECT_EQ (object.units, "meas");

    // Beat and pitch quantisation exclude each other: choosing a pitch mask puts the beat index
    // back to 0.
    object.setPitchQuantisation (2741);
    EXPECT_EQ (object.beatIndex, 0);
    EXPECT_EQ (object.mode, pitchRangeMode);
    EXPECT_EQ (object.units, "semis");

    // Mask 1 allows the base key alone and counts as no quantisation, so the mode falls back to
    // plain.
    object.setPitchQuantisation (1);
    EXPECT_EQ (object.mode, plainRangeMode);

    object.setBeatQuantisation (6); // "all ints" only sets the whole-number flag
    EXPECT_TRUE (object.wholeNumbers);
    EXPECT_EQ (object.beatIndex, 0);
    // Index 0 ends beat quantisation but leaves the whole-number flag that index 6 set.
    object.setBeatQuantisation (0);
    EXPECT_TRUE (object.wholeNumbers);
}

TEST (ParameterValueObject, SwitchingQuantisationClampsTheValueIntoTheNewRange)
{
    ParameterValueObject object;
    object.setModeRange (plainRangeMode, { 0.0f, 100.0f }, 0, false);
    object.setValue (50.0f, false);

    object.setBeatQuantisation (3); // beat block runs 1/64 to 4 measures
    EXPECT_FLOAT_EQ (object.getValue(), 4.0f);

    // setValue does not clamp to the beat block in force: -30 held at 1/64 would already lie
    // inside the pitch block, and the switch could not give -24.
    object.setValue (-30.0f, false);
    object.setPitchQuantisation (4095); // pitch block runs -24 to 24
    EXPECT_FLOAT_EQ (object.getValue(), -24.0f);
}

TEST (ParameterValueObject, DefaultValueIsAProportionOfTheBlockTheQuantisationSelects)
{
    ParameterValueObject object;
    object.setModeRange (plainRangeMode, { 10.0f, 20.0f }, 0, false);
    // With false the default is given as a plain value: (15 - 10) / (20 - 10) = 0.5.
    object.setDefaultValue (15.0f, false);
    EXPECT_FLOAT_EQ (object.getDefaultValue(), 0.5f);

    object.setBeatQuantisation (3);
    // With true it is already a proportion. Read as a plain value in 1/64 to 4, 0.25 would come
    // back as about 0.059. Each block keeps its own default, so leaving the beat block brings 0.5
    // back.
    object.setDefaultValue (0.25f, true);
    EXPECT_FLOAT_EQ (object.getDefaultValue(), 0.25f);
    object.setBeatQuantisation (0);
    EXPECT_FLOAT_EQ (object.getDefaultValue(), 0.5f);
}

TEST (ParameterValueObject, TheAudioRateTrailCanBeDrawnWhileTheAudioThreadWritesIt)
{
    // The editors draw the recent audio-rate offsets and the follower's colour while the audio
    // thread renders them: each entry they read is 0 (not yet written) or an offset written.
    ParameterValueObject object;
    object.setModeRange (plainRangeMode, { 0.0f, 100.0f }, 0, false);
    object.enableAudioRate();
    const int n = 64;

    std::atomic<bool> done { false };
    std::thread audio ([&]
    {
        for (int block = 0; block < 2000; ++block)
        {
            object.prepareAudioRateBuffer (n);
            std::fill_n (object.audioRateBuffer.get(), n, 0.25f);
            object.audioRateColour = block % 2 == 0 ? juce::Colours::red : juce::Colours::blue;
            object.renderAudioRateValues (n);
        }
        done = true;
    });
    int reads = 0, wrong = 0;
    // The second condition makes sure of one read even if the audio thread is done before this
    // loop starts.
    while (! done.load() || reads == 0)
    {
        // The index counts all entries written and is not wrapped itself; the remainder finds the
        // place in the ring, with i = 0 the newest entry.
        const int count = object.audioRateHistoryIndex.load();
        for (int i = 0; i < juce::jmin (count, ParamModulation::historySize); ++i)
            if (const float offset = object.audioRateHistory[(count - 1 - i) % ParamModulation::historySize].load();
                offset != 0.0f && offset != 0.25f)
                ++wrong;
        if (const auto colour = object.audioRateColour.load(); colour != juce::Colours::red && colour != juce::Colours::blue
                                                               && colour != juce::Colour (0xffffff00))
            ++wrong;
        ++reads;
    }
    audio.join();
    EXPECT_EQ (wrong, 0) << "of " << reads << " reads";
    // A block of 64 samples adds 8 entries, so 2000 blocks end at 16000.
    EXPECT_EQ (object.audioRateHistoryIndex.load(), 2000 * 8);
}

TEST (ParameterValueObject, AudioRateValuesFollowTheOffsetsOnceABlock)
{
    ParameterValueObject object;
    object.setModeRange (plainRangeMode, { 0.0f, 100.0f }, 0, false);
    object.setValue (50.0f, false);
    object.enableAudioRate();

    const int n = 64;
    object.prepareAudioRateBuffer (n);
    std::fill_n (object.audioRateBuffer.get(), n, 0.25f);
    object.audioRateBuffer[3] = std::nanf ("");
    object.renderAudioRateValues (n);

    // The offset is a share of the range: 50 + 0.25 * 100 = 75.
    EXPECT_FLOAT_EQ (object.audioRateValues[0], 75.0f);
    EXPECT_FLOAT_EQ (object.audioRateValues[3], 50.0f); // a NaN offset renders the unmodulated value
    EXPECT_FLOAT_EQ (object.audioRateMax.load(), 0.25f);
    EXPECT_EQ (object.audioRateHistoryIndex.load(), 8);

    std::fill_n (object.audioRateBuffer.get(), n, 0.8f);
    object.renderAudioRateValues (n); // already rendered this block
    EXPECT_FLOAT_EQ (object.audioRateValues[0], 75.0f);

    // Opens a new block, without which the next render would be skipped like the one above. 50 +
    // 0.8 * 100 = 130 is then held at the range's end, 100.
    object.prepareAudioRateBuffer (n);
    std::fill_n (object.audioRateBuffer.get(), n, 0.8f);
    object.renderAudioRateValues (n);
    EXPECT_FLOAT_EQ (object.audioRateValues[0], 100.0f);

    // Another thread asks for the reset: the display clears at once, the arrays the audio
    // thread writes only when it takes the reset before its next block.
    std::thread ([&] { object.resetModulation(); }).join();
    EXPECT_EQ (object.audioRateMax.load(), 0.0f);
    EXPECT_FLOAT_EQ (object.audioRateValues[0], 100.0f);
    object.takePendingReset();
    EXPECT_EQ (object.audioRateHistoryIndex.load(), 0);
    EXPECT_FALSE (object.audioRateWritten);
    EXPECT_FLOAT_EQ (object.audioRateValues[0], 0.0f);
    EXPECT_FLOAT_EQ (object.audioRateBuffer[0], 0.0f);
}

TEST (ParameterValueObject, WithoutAudioRateSetUpTheAudioPathAllocatesNothing)
{
    ParameterValueObject object;
    object.prepareAudioRateBuffer (512);
    object.renderAudioRateValues (512);
    EXPECT_EQ (object.audioRateBuffer, nullptr);
    EXPECT_EQ (object.audioRateValues, nullptr);
}

TEST (ParameterValueObject, PublishedModulationFollowsTheOffset)
{
    ParameterValueObject object;
    object.modulationOffset = 0.3f;
    object.publishModulation();
    EXPECT_FLOAT_EQ (object.publishedOffset.load(), 0.3f);
    object.perSampleOffsets[10] = 1.0f;
    // The count may be far larger than a block. Clearing also takes the published offset back to 0
    // without another publishModulation.
    object.clearModulationBuffer (100000);
    EXPECT_EQ (object.publishedOffset.load(), 0.0f);
    EXPECT_EQ (object.perSampleOffsets[10], 0.0f);
}

TEST (ParameterValueObject, ARestoreWaitsPastItsDeadlineForAReportStillAtWorkButNotForOneTheHostHolds)
{
    // A restore waits for a report to the host under way, at most until its deadline when the
    // report's thread sleeps (a host that holds the report in its own call until the restore
    // ends), but on past it while that thread is at work or waits for a core: a loaded machine
    // can keep the message thread from a core for seconds in the middle of a report.
    for (const bool reporterSleeps : { false, true })
    {
        SCOPED_TRACE (reporterSleeps ? "the report's thread sleeps" : "the report's thread runs");
        ParameterValueObject object;
        std::atomic<bool> inReport { false }, release { false }, restoreReturned { false };
        std::mutex mutex;
        std::condition_variable released;
        std::thread reporter ([&]
        {
            // The report counts as under way for as long as this object lives, so the thread must
            // stay in this scope until it is released.
            const ParameterValueObject::ReportToHost report (&object);
            inReport = true;
            if (reporterSleeps)
            {
                std::unique_lock<std::mutex> lock (mutex);
                released.wait (lock, [&] { return release.load(); });
            }
            else
            {
                while (! release.load()) {}  // at work, never asleep
            }
        });
        while (! inReport.load())
            std::this_thread::yield();

        const auto deadline = juce::Time::getMillisecondCounter() + 20;
        bool none = false;
        std::thread restorer ([&]
        {
            object.beginHostRestore();
            none = object.waitForReportsToHost (deadline);
            restoreReturned = true;
        });
        if (reporterSleeps)
        {
            // Given up at the deadline, the report still under way (hang guard: a minute).
            for (const auto guard = juce::Time::getMillisecondCounter() + 60000;
                 ! restoreReturned.load() && juce::Time::getMillisecondCounter() < guard;)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            // An EXPECT, not an ASSERT: returning early would destroy joinable threads, which ends
            // the whole process.
            EXPECT_TRUE (restoreReturned.load());
        }
        else
        {
            // Well past the deadline the restore still waits for the running report.
            while (juce::Time::getMillisecondCounter() < deadline + 200)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            EXPECT_FALSE (restoreReturned.load());
        }
        {
            // Set under the mutex, so the reporter cannot miss the notification between testing
            // its condition and falling asleep.
            const std::lock_guard<std::mutex> lock (mutex);
            release = true;
        }
        released.notify_all();
        reporter.join();
        restorer.join();
        // Read after the join, so the plain bool needs no atomic. It is true when the report ended
        // during the wait and false when the wait was given up.
        EXPECT_EQ (none, ! reporterSleeps);
        object.endHostRestore (false);
    }
}
