/*
 * Keeps one musical position and hands consistent copies of it to other threads. Each block either
 * advance() counts the position on or copyFrom() overwrites it from a host; both first take a
 * tempo left by setBpm() and end with publish(). Readers go through snapshot(), which copies the
 * latest slot and checks its sequence number to detect a write during the copy. The requested
 * tempo travels separately in one atomic, where NaN means that none is waiting.
 */
#include "CustomPlayHead.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

namespace
{
constexpr double fallbackBpm = 120.0;
// No tempo waiting to be taken.
constexpr double noRequestedBpm = std::numeric_limits<double>::quiet_NaN();
// A hang guard for a reader that the writer keeps lapping (it would have to go round the whole
// ring during each of these reads): past them the reader takes what it read, display values only.
constexpr int maxSnapshotAttempts = 100000;

static_assert (std::is_trivially_copyable_v<juce::AudioPlayHead::PositionInfo>,
               "the published position is copied word by word");
} // namespace

CustomPlayHead::CustomPlayHead()
    : requestedBpm (noRequestedBpm)
{
    position.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
    position.setFrameRate (juce::AudioPlayHead::FrameRate (juce::AudioPlayHead::fps30));
    position.setPpqPositionOfLastBarStart (0.0);
    position.setPpqPosition (0.0);
    position.setBpm (fallbackBpm);
    position.setIsPlaying (true);
    // Fills a slot before any block has run, so an early snapshot() finds this starting position
    // rather than zeroed words.
    publish();
}

void CustomPlayHead::publish() noexcept
{
    // Zeroed first because the size is rounded up to whole 64-bit words, and the last one may be
    // only partly covered by the copy.
    juce::uint64 words[publishedWords] {};
    std::memcpy (words, &position, sizeof (PositionInfo));

    // Only the writer changes latestSlot, so it can read its own value relaxed. The index goes
    // round 0, 1, 2, 3, 0.
    const auto next = (latestSlot.load (std::memory_order_relaxed) + 1) % publishedSlots;
    auto& slot = published[next];
    const auto start = slot.sequence.load (std::memory_order_relaxed);
    // Makes the sequence odd, for example 4 to 5, before any word changes. The fence after it
    // ensures that a reader who picks up a new word also finds the changed number on its second
    // look.
    slot.sequence.store (start + 1, std::memory_order_relaxed);
    std::atomic_thread_fence (std::memory_order_release);
    for (size_t i = 0; i < publishedWords; ++i)
        slot.words[i].store (words[i], std::memory_order_relaxed);
    // Even again, 6 in that example. The release order makes the words visible to a reader that
    // sees this number, so it must come after them and before the slot is announced.
    slot.sequence.store (start + 2, std::memory_order_release);
    latestSlot.store (next, std::memory_order_release);
}

juce::AudioPlayHead::PositionInfo CustomPlayHead::snapshot() const noexcept
{
    juce::uint64 words[publishedWords] {};
    for (int attempt = 0;; ++attempt)
    {
        const auto& slot = published[latestSlot.load (std::memory_order_acquire)];
        const auto before = slot.sequence.load (std::memory_order_acquire);
        for (size_t i = 0; i < publishedWords; ++i)
            words[i] = slot.words[i].load (std::memory_order_relaxed);
        // Keeps the word reads ahead of the second look at the sequence; without it the check
        // could pass for words read later.
        std::atomic_thread_fence (std::memory_order_acquire);
        const auto after = slot.sequence.load (std::memory_order_relaxed);

        // Accepted when the number is even and unchanged: 6 and 6 passes, while 5 and 5 or 6 and 8
        // is tried again, starting from the slot that is latest by then.
        if ((before == after && (before & 1u) == 0) || attempt >= maxSnapshotAttempts)
            break;
        // The first nine failures retry at once; after that the reader gives up its time slice
        // between tries.
        if (attempt > 8)
            juce::Thread::yield();
    }

    PositionInfo copy;
    std::memcpy (&copy, words, sizeof (PositionInfo));
    // Only looks at the request without taking it, so the writer still finds it at its next block.
    if (const double bpm = requestedBpm.load (std::memory_order_relaxed); ! std::isnan (bpm))
        copy.setBpm (bpm);
    return copy;
}

void CustomPlayHead::takeRequestedBpm() noexcept
{
    // Reads and clears in one atomic step, so a tempo set meanwhile is either taken now or left
    // for the next block. Of several set between two blocks, the last one counts.
    if (const double bpm = requestedBpm.exchange (noRequestedBpm); ! std::isnan (bpm))
        position.setBpm (bpm);
}

int CustomPlayHead::getTimeSigNumerator() const noexcept
{
    if (const auto signature = position.getTimeSignature())
        return signature->numerator;
    return 4;
}

double CustomPlayHead::quarterNotesPerMeasure (int numerator, int denominator) noexcept
{
    // Signatures are powers of two below the bar line; anything stranger is held to a range
    // that keeps a measure finite and non-zero.
    const int below = denominator > 0 ? juce::jmin (denominator, 64) : 4;
    // 7/8 gives 7 * 4 / 8 = 3.5 quarters.
    return (double) numerator * 4.0 / (double) below;
}

double CustomPlayHead::quarterNotesPerMeasure (const PositionInfo& info) noexcept
{
    if (const auto signature = info.getTimeSignature())
        return quarterNotesPerMeasure (signature->numerator, signature->denominator);
    return 4.0;
}

double CustomPlayHead::getQuarterNotesPerMeasure() const noexcept
{
    return quarterNotesPerMeasure (position);
}

void CustomPlayHead::setBpm (float bpm) noexcept
{
    // Written by the audio thread's next block, never here: this may be the message thread.
    requestedBpm.store ((double) bpm);
}

void CustomPlayHead::advance (int numSamples, float sampleRate) noexcept
{
    takeRequestedBpm();
    position.setIsPlaying (true);

    // Counted as a 64-bit integer: a float loses whole samples after a few minutes.
    const auto samples = position.getTimeInSamples().orFallback (0) + (juce::int64) numSamples;
    position.setTimeInSamples (samples);

    // Here this is the position at the block's start, while copyFrom() leaves the position it has
    // just set.
    previousPpq = position.getPpqPosition().orFallback (0.0);
    const double bpm = position.getBpm().orFallback (fallbackBpm);
    // 480 samples at 48 kHz and 120 bpm add 120 / 60 * 480 / 48000 = 0.02 quarters. Without a
    // valid rate the musical position stands still, though the sample count still moves on.
    if (sampleRate > 0.0f)
        position.setPpqPosition (previousPpq + bpm / 60.0 * (double) numSamples / (double) sampleRate);

    // A bar is numerator x 4 / denominator quarter notes long.
    const double ppq = position.getPpqPosition().orFallback (0.0);
    const double barStart = position.getPpqPositionOfLastBarStart().orFallback (0.0);
    const double bar = getQuarterNotesPerMeasure() > 0.0 ? getQuarterNotesPerMeasure() : 4.0;
    // Moves by whole bars, so a step across several lines still lands on one: from bar start 0 in
    // 4/4, ppq 9 gives 4 * floor (9 / 4) = 8.
    if ((float) (ppq - barStart) > (float) bar)
        position.setPpqPositionOfLastBarStart (barStart + bar * std::floor ((ppq - barStart) / bar));

    // Worked out from the total count instead of adding up block lengths, so rounding errors do
    // not build up.
    if (sampleRate > 0.0f)
        position.setTimeInSeconds ((double) samples / (double) sampleRate);
    publish();
}

void CustomPlayHead::copyFrom (juce::AudioPlayHead* host)
{
    // Without a play head or a position from it, nothing changes or is published and the last
    // position stands.
    if (host == nullptr)
        return;

    if (const auto hostPosition = host->getPosition())
        copyFrom (*hostPosition, 0, 0.0);
}

void CustomPlayHead::copyFrom (const PositionInfo& host, juce::int64 offset, double sampleRate)
{
    // Before the host's tempo is looked at: a host that reports one overrides the request, and one
    // that reports none leaves the requested tempo in force.
    takeRequestedBpm();

    if (const auto signature = host.getTimeSignature())
        position.setTimeSignature (*signature);

    // Leaves a tempo set in every case, which the dereference for quarters below relies on.
    position.setBpm (host.getBpm().orFallback (position.getBpm().orFallback (fallbackBpm)));

    position.setIsPlaying (host.getIsPlaying());
    position.setIsRecording (host.getIsRecording());
    position.setIsLooping (host.getIsLooping());

    const bool moved = offset != 0 && sampleRate > 0.0;
    const double seconds = moved ? (double) offset / sampleRate : 0.0;
    const auto hostPpq = host.getPpqPosition();
    // An offset of 24000 samples at 48 kHz is 0.5 s, which at 120 bpm is 0.5 * 120 / 60 = 1
    // quarter. It stays 0 when the host gives no musical position, and the last known one is then
    // kept.
    const double quarters = hostPpq && moved ? seconds * *position.getBpm() / 60.0 : 0.0;
    position.setPpqPosition (hostPpq ? *hostPpq + quarters : previousPpq);
    previousPpq = *position.getPpqPosition();

    // A part past a bar line that the block's start had not reached lies in the next bar.
    double barStart = host.getPpqPositionOfLastBarStart().orFallback (0.0);
    if (quarters > 0.0 && host.getPpqPositionOfLastBarStart().hasValue())
    {
        const double bar = getQuarterNotesPerMeasure();
        // In 4/4 with bar start 0, a host ppq of 3.5 moved on by 1 gives 4.5, so the bar start
        // becomes 4. If the host's own position is already a bar or more past its bar start, the
        // reported value is kept. quarters above 0 implies that hostPpq holds a value.
        if (*hostPpq - barStart < bar && previousPpq - barStart >= bar)
            barStart += bar * std::floor ((previousPpq - barStart) / bar);
    }
    position.setPpqPositionOfLastBarStart (barStart);

    position.setFrameRate (host.getFrameRate());
    // A time the host does not report stays empty, as does the sample count below, instead of
    // being made up from the offset; advance() then counts samples from 0.
    position.setTimeInSeconds (host.getTimeInSeconds() ? juce::makeOptional (*host.getTimeInSeconds() + seconds)
                                                       : juce::nullopt);
    position.setTimeInSamples (host.getTimeInSamples() ? juce::makeOptional (*host.getTimeInSamples() + (moved ? offset : 0))
                                                       : juce::nullopt);
    publish();
}
