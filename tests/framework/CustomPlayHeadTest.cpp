/*
 * Checks a musical clock from two sides: the position that one thread owns and moves, and the
 * snapshot that other threads read. Samples become quarter notes as samples / sample rate * bpm /
 * 60, and most expected values below are worked out from that. A direct edit of the position stays
 * out of the snapshot until publish(), while advance() and the copy from a PositionInfo publish by
 * themselves. A tempo from setBpm() travels the other way: the snapshot shows it first, and the
 * position takes it up at the next advance() or copyFrom(). A small fake host supplies the
 * positions to copy.
 */
#include "framework/CustomPlayHead.h"
#include <gtest/gtest.h>
#include <atomic>
#include <thread>
#include <vector>

namespace
{
struct FakeHost : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override { return info; }
    // Starts out empty, which stands for a host that has no position to give; a test assigns it to
    // make the host report one.
    juce::Optional<PositionInfo> info;
};
} // namespace

TEST (CustomPlayHead, StartsAsAPlayingFourFourClockAt120Bpm)
{
    CustomPlayHead head;
    const auto position = head.getPosition();
    ASSERT_TRUE (position.hasValue());
    EXPECT_TRUE (position->getIsPlaying());
    EXPECT_EQ (*position->getBpm(), 120.0);
    EXPECT_EQ (position->getTimeSignature()->numerator, 4);
    EXPECT_EQ (position->getTimeSignature()->denominator, 4);
    EXPECT_EQ (*position->getPpqPosition(), 0.0);
    EXPECT_EQ (*position->getPpqPositionOfLastBarStart(), 0.0);
    EXPECT_TRUE (position->getFrameRate().hasValue());
    EXPECT_EQ (head.getTimeSigNumerator(), 4);

    // With the signature cleared, the numerator falls back to 4 instead of reading an empty
    // optional.
    head.position.setTimeSignature ({});
    EXPECT_EQ (head.getTimeSigNumerator(), 4);
}

TEST (CustomPlayHead, ATempoSetOnAnotherThreadShowsAtOnceAndRunsFromTheNextBlock)
{
    CustomPlayHead head;
    std::thread ([&] { head.setBpm (90.0f); }).join();
    EXPECT_EQ (*head.position.getBpm(), 120.0) << "the audio thread's position is its own";
    EXPECT_EQ (*head.snapshot().getBpm(), 90.0);

    // One second at 90 bpm is 1.5 quarter notes. At the old 120 it would be 2.0, so the result
    // shows that the new tempo is taken up before the block is counted, not after it.
    head.advance (44100, 44100.0f);
    EXPECT_EQ (*head.position.getBpm(), 90.0);
    EXPECT_NEAR (*head.position.getPpqPosition(), 1.5, 1.0e-9);
    EXPECT_EQ (*head.snapshot().getBpm(), 90.0);
}

TEST (CustomPlayHead, TheSnapshotShowsWhatTheWriterPublished)
{
    CustomPlayHead head;
    head.position.setPpqPosition (7.0);
    EXPECT_EQ (*head.snapshot().getPpqPosition(), 0.0) << "not published yet";
    head.publish();
    EXPECT_EQ (*head.snapshot().getPpqPosition(), 7.0);

    // Half a second at 120 bpm adds one quarter to the 7.0 set above. The sample count reads 22050
    // because setting the quarter-note position did not touch it: the two are counted separately.
    head.advance (22050, 44100.0f);
    const auto shown = head.snapshot();
    EXPECT_NEAR (*shown.getPpqPosition(), 8.0, 1.0e-9);
    EXPECT_EQ (*shown.getTimeInSamples(), 22050);
    EXPECT_EQ (CustomPlayHead::quarterNotesPerMeasure (shown), 4.0);
}

TEST (CustomPlayHead, AReaderOnAnotherThreadNeverSeesAHalfWrittenPosition)
{
    // The writer keeps every published position self-consistent (time in samples = ppq x 1000,
    // tempo = ppq); a reader racing it must only ever see such positions.
    CustomPlayHead head;
    // Published before the reader starts, so that its check already holds at quarter 0: 0 samples
    // = 0 x 1000. The tempo is still 120 there, which is why the reader compares the tempo only
    // when ppq is above 0.
    head.position.setTimeInSamples (0);
    head.publish();
    std::atomic<bool> done { false };
    std::atomic<int> inconsistent { 0 }, reads { 0 };
    std::thread reader ([&]
    {
        while (! done.load())
        {
            const auto shown = head.snapshot();
            // A missing field counts as a fault too: without a ppq the fallback gives -1000
            // expected samples, which matches neither a real count nor the fallback of -1.
            const double ppq = shown.getPpqPosition().orFallback (-1.0);
            if (shown.getTimeInSamples().orFallback (-1) != (juce::int64) (ppq * 1000.0)
                || (ppq > 0.0 && shown.getBpm().orFallback (-1.0) != ppq))
                ++inconsistent;
            ++reads;
        }
    });

    // Runs at least 20000 rounds, then goes on until the reader has made 100 reads, so that a
    // reader scheduled late still races the writer. The cap of 20 million ends the loop if it
    // hardly runs at all.
    for (int i = 1; i <= 20000 || (reads.load() < 100 && i < 20000000); ++i)
    {
        head.position.setPpqPosition ((double) i);
        head.position.setBpm ((double) i);
        // Widened before the multiplication: near the cap the product is 2 x 10^10, beyond a
        // 32-bit int.
        head.position.setTimeInSamples ((juce::int64) i * 1000);
        head.publish();
    }
    done = true;
    reader.join();
    EXPECT_EQ (inconsistent.load(), 0) << "of " << reads.load() << " reads";
}

TEST (CustomPlayHead, OneSecondAt120BpmAdvancesTwoBeats)
{
    CustomPlayHead head;
    // Advancing sets the clock playing again, whatever the flag was before.
    head.position.setIsPlaying (false);
    head.advance (44100, 44100.0f);

    EXPECT_TRUE (head.position.getIsPlaying());
    EXPECT_NEAR (*head.position.getPpqPosition(), 2.0, 1.0e-9);
    EXPECT_EQ (*head.position.getTimeInSamples(), 44100);
    EXPECT_NEAR (*head.position.getTimeInSeconds(), 1.0, 1.0e-12);
    // After an advance this holds where the block began (0.0), not where it ended (2.0).
    EXPECT_EQ (head.previousPpq, 0.0);
}

TEST (CustomPlayHead, BarStartMovesOnceThePositionPassesTheBar)
{
    CustomPlayHead head; // 4/4 at 120 bpm, 48 kHz: 512 samples = 0.02133 beats
    double expectedBarStart = 0.0;
    for (int block = 0; block < 1000; ++block)
    {
        head.advance (512, 48000.0f);
        // Computed afresh for each block, so rounding errors that add up in the clock would show.
        // The comparison is strict and made in float: block 375 ends at 8.0, exactly 4 after the
        // bar start, and leaves it at 4; block 376, at 8.0213, moves it to 8.
        const double ppq = 512.0 * (block + 1) * 2.0 / 48000.0;
        if ((float) (ppq - expectedBarStart) > 4.0f)
            expectedBarStart = std::floor (ppq);
        ASSERT_NEAR (*head.position.getPpqPosition(), ppq, 1.0e-9);
        ASSERT_EQ (*head.position.getPpqPositionOfLastBarStart(), expectedBarStart) << block;
    }
    EXPECT_GT (expectedBarStart, 8.0); // crossed several bars

    // Three beats to the bar: the start moves after three quarter notes.
    CustomPlayHead waltz;
    waltz.position.setTimeSignature (juce::AudioPlayHead::TimeSignature { 3, 4 });
    waltz.advance (48000 + 1, 32000.0f); // just over 3 beats
    EXPECT_EQ (*waltz.position.getPpqPositionOfLastBarStart(), 3.0);

    // A bar is numerator x 4 / denominator quarter notes: 7/8 bars start every 3.5 quarters.
    CustomPlayHead sevenEight;
    sevenEight.position.setTimeSignature (juce::AudioPlayHead::TimeSignature { 7, 8 });
    std::vector<double> barStarts;
    for (int block = 0; block < 100; ++block)
    {
        // 100 blocks make 20 quarters, so the last bar start is 17.5 and the next, 21, is not
        // reached. Rounding down to a whole quarter would fail here: the first block past the bar
        // ends at 3.6 and would give 3.0.
        sevenEight.advance (4800, 48000.0f); // a fifth of a quarter note
        if (barStarts.empty() || barStarts.back() != *sevenEight.position.getPpqPositionOfLastBarStart())
            barStarts.push_back (*sevenEight.position.getPpqPositionOfLastBarStart());
    }
    EXPECT_EQ (barStarts, (std::vector<double> { 0.0, 3.5, 7.0, 10.5, 14.0, 17.5 }));
}

TEST (CustomPlayHead, AMeasureIsNumeratorTimesFourOverDenominatorQuarterNotes)
{
    struct Case { int numerator, denominator; double quarters; };
    // 9/16 gives 9 * 4 / 16 = 2.25, so the division must keep its fraction. A zero or negative
    // denominator gives the 4/4 length, 4.0.
    for (const auto c : { Case { 4, 4, 4.0 }, Case { 6, 8, 3.0 }, Case { 7, 8, 3.5 }, Case { 5, 4, 5.0 },
                          Case { 3, 2, 6.0 }, Case { 9, 16, 2.25 }, Case { 4, 0, 4.0 }, Case { 4, -2, 4.0 } })
        EXPECT_DOUBLE_EQ (CustomPlayHead::quarterNotesPerMeasure (c.numerator, c.denominator), c.quarters)
            << c.numerator << "/" << c.denominator;

    CustomPlayHead head;
    EXPECT_EQ (head.getQuarterNotesPerMeasure(), 4.0);
    head.position.setTimeSignature (juce::AudioPlayHead::TimeSignature { 6, 8 });
    EXPECT_EQ (head.getQuarterNotesPerMeasure(), 3.0);
    head.position.setTimeSignature ({});
    EXPECT_EQ (head.getQuarterNotesPerMeasure(), 4.0);
}

TEST (CustomPlayHead, SampleCounterIsExactBeyondFloatPrecision)
{
    CustomPlayHead head;
    // At 2^40 neighbouring floats lie 131072 apart, so a counter that passed through float would
    // lose these single-sample steps.
    const juce::int64 start = (juce::int64) 1 << 40;
    head.position.setTimeInSamples (start);
    for (int i = 0; i < 3; ++i)
        head.advance (1, 48000.0f);
    EXPECT_EQ (*head.position.getTimeInSamples(), start + 3);
}

TEST (CustomPlayHead, ZeroSampleRateLeavesTimeAndPositionAlone)
{
    CustomPlayHead head;
    // Moves the clock off zero first, so that a reset to zero in the next call would be noticed as
    // well.
    head.advance (512, 48000.0f);
    const auto before = head.position;
    head.advance (512, 0.0f);
    EXPECT_EQ (*head.position.getTimeInSeconds(), *before.getTimeInSeconds());
    EXPECT_EQ (*head.position.getPpqPosition(), *before.getPpqPosition());
    EXPECT_TRUE (std::isfinite (*head.position.getPpqPosition()));
}

TEST (CustomPlayHead, CopiesTheHostAndKeepsWhatTheHostDoesNotReport)
{
    CustomPlayHead head;
    // Still waiting when the copy below is made: the 97 expected there shows that copyFrom() takes
    // up a pending tempo when the host gives none.
    head.setBpm (97.0f);
    head.position.setTimeSignature (juce::AudioPlayHead::TimeSignature { 7, 8 });

    FakeHost host;
    juce::AudioPlayHead::PositionInfo info;
    info.setIsPlaying (false);
    info.setIsRecording (true);
    info.setPpqPosition (12.5);
    info.setTimeInSamples (123456);
    host.info = info;

    head.copyFrom (&host);
    EXPECT_EQ (*head.position.getBpm(), 97.0);                       // host reports no tempo
    EXPECT_EQ (head.position.getTimeSignature()->numerator, 7);      // nor a time signature
    EXPECT_FALSE (head.position.getIsPlaying());                     // a stopped host stops us
    EXPECT_TRUE (head.position.getIsRecording());
    EXPECT_EQ (*head.position.getPpqPosition(), 12.5);
    EXPECT_EQ (head.previousPpq, 12.5);
    EXPECT_EQ (*head.position.getPpqPositionOfLastBarStart(), 0.0);  // absent on the host
    EXPECT_EQ (*head.position.getTimeInSamples(), 123456);
    // Times and frame rate are cleared when the host lacks them, although the head started with a
    // frame rate. Tempo, signature and quarter-note position are kept instead, and the bar start
    // becomes 0.
    EXPECT_FALSE (head.position.getTimeInSeconds().hasValue());
    EXPECT_FALSE (head.position.getFrameRate().hasValue());

    info = {};
    info.setBpm (140.0);
    info.setTimeSignature (juce::AudioPlayHead::TimeSignature { 3, 4 });
    info.setPpqPositionOfLastBarStart (9.0);
    info.setIsPlaying (true);
    host.info = info;
    head.copyFrom (&host);
    EXPECT_EQ (*head.position.getBpm(), 140.0);
    EXPECT_EQ (head.getTimeSigNumerator(), 3);
    EXPECT_EQ (*head.position.getPpqPosition(), 12.5); // no host position: the previous one
    EXPECT_EQ (*head.position.getPpqPositionOfLastBarStart(), 9.0);
    EXPECT_FALSE (head.position.getTimeInSamples().hasValue());

    // No head, or a head with no position, changes nothing.
    host.info = {};
    head.copyFrom (&host);
    head.copyFrom (nullptr);
    EXPECT_EQ (*head.position.getBpm(), 140.0);
    EXPECT_TRUE (head.position.getIsPlaying());
}

TEST (CustomPlayHead, APartOfAHostBlockStartsWhereItLiesInTheBlock)
{
    // 6/8 at 90 bpm and 48 kHz: a quarter is 32000 samples, a bar three quarters.
    juce::AudioPlayHead::PositionInfo block;
    block.setBpm (90.0);
    block.setTimeSignature (juce::AudioPlayHead::TimeSignature { 6, 8 });
    block.setIsPlaying (true);
    block.setTimeInSamples (88000);
    block.setTimeInSeconds (88000 / 48000.0);
    block.setPpqPosition (2.75);
    block.setPpqPositionOfLastBarStart (0.0);

    struct Case { juce::int64 offset; double ppq, barStart; };
    // An offset adds offset / 32000 quarters: 4000 gives 2.75 + 0.125 = 2.875. At 8000 the
    // position lands exactly on 3.0, and the new bar already counts as begun. 104000 adds 3.25 and
    // passes two bar lines, so the bar start must move by two bars at once, to 6.0.
    const Case cases[] = { { 0, 2.75, 0.0 }, { 4000, 2.875, 0.0 }, { 8000, 3.0, 3.0 }, { 104000, 6.0, 6.0 } };
    for (const auto& c : cases)
    {
        CustomPlayHead head;
        head.copyFrom (block, c.offset, 48000.0);
        EXPECT_EQ (*head.position.getTimeInSamples(), 88000 + c.offset);
        EXPECT_DOUBLE_EQ (*head.position.getTimeInSeconds(), (88000 + c.offset) / 48000.0);
        EXPECT_DOUBLE_EQ (*head.position.getPpqPosition(), c.ppq);
        EXPECT_EQ (head.previousPpq, *head.position.getPpqPosition());
        EXPECT_DOUBLE_EQ (*head.position.getPpqPositionOfLastBarStart(), c.barStart) << "offset " << c.offset;
        EXPECT_DOUBLE_EQ (*head.snapshot().getPpqPosition(), c.ppq) << "published";
    }

    // What the host left out stays out; a bar start it did not give (0), or one it gave ahead
    // of its position (as some hosts do), is left as the host has it.
    auto sparse = block;
    sparse.setTimeInSeconds (juce::nullopt);
    sparse.setTimeInSamples (juce::nullopt);
    sparse.setPpqPositionOfLastBarStart (juce::nullopt);
    CustomPlayHead head;
    // The quarter-note position still moves by 0.25, since that needs just the tempo, the offset
    // and the sample rate, not the missing times.
    head.copyFrom (sparse, 8000, 48000.0);
    EXPECT_FALSE (head.position.getTimeInSeconds().hasValue());
    EXPECT_FALSE (head.position.getTimeInSamples().hasValue());
    EXPECT_DOUBLE_EQ (*head.position.getPpqPosition(), 3.0);
    EXPECT_EQ (*head.position.getPpqPositionOfLastBarStart(), 0.0);

    auto ahead = block;
    ahead.setPpqPositionOfLastBarStart (3.0);
    head.copyFrom (ahead, 8000, 48000.0);
    EXPECT_EQ (*head.position.getPpqPositionOfLastBarStart(), 3.0);
}
