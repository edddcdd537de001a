#include "modulation/WaveGenerator.h"
#include "framework/PropertyIds.h"
#include "modulation/dsp/BlepTables.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{
constexpr float pi = juce::MathConstants<float>::pi;
constexpr float twoPi = juce::MathConstants<float>::twoPi;
constexpr int maxOctave = WavetableGrid::numOctaves - 1;
constexpr int chunkSize = 64;

float finiteOr (float value, float fallback) noexcept { return std::isfinite (value) ? value : fallback; }

/** Into [0, 2 pi); non-finite phases read as 0 (the ones a zero tempo or a broken state make). */
float wrapPhase (float phase) noexcept
{
    if (! std::isfinite (phase))
        return 0.0f;
    auto wrapped = std::fmod (phase, twoPi);
    if (wrapped < 0.0f)
        wrapped += twoPi;
    return wrapped < twoPi ? wrapped : 0.0f;
}

/** The morph frame a skew of -1..1 picks out of a set of numFrames frames. */
int frameForSkew (float skew, int numFrames) noexcept
{
    const auto position = juce::jlimit (0.0f, (float) (numFrames - 1), (finiteOr (skew, 0.0f) + 1.0f) * 0.5f * (float) (numFrames - 1));
    return (int) position;
}

/** Catmull-Rom through b (t = 0) and c (t = 1), its coefficients worked out once for the
    four points, so a run of samples between the same points shares them. */
struct CatmullRomSpan
{
    CatmullRomSpan (float a, float b, float c, float d) noexcept
        : start (b), slope (c - a),
          curve (a - 2.5f * b + 2.0f * c - 0.5f * d),
          bend (1.5f * b - 0.5f * a - 1.5f * c + 0.5f * d)
    {
    }

    float at (float t) const noexcept
    {
        return start + t * slope * 0.5f + t * t * curve + t * t * t * bend;
    }

    float start, slope, curve, bend;
};

float catmullRom (float a, float b, float c, float d, float t) noexcept
{
    return CatmullRomSpan (a, b, c, d).at (t);
}

/** The bits of a float, which order like the values for positive floats. */
std::uint32_t bitsOf (float value) noexcept
{
    std::uint32_t bits;
    std::memcpy (&bits, &value, sizeof (bits));
    return bits;
}

/** WaveGenerator::sampleWaves' table path over at most chunkSize angles read from one row,
    replaced in place by the wave. */
void readRowChunk (const float* row, int size, float warp, float* samples, int count) noexcept
{
    // The same arithmetic as sampleWave, rearranged so that the compiler can vectorise it:
    // first the angles, then where they fall in the row, then the curve through the row,
    // whose four points (and so its coefficients) hold for as long as the index does.
    if (warp != 0.0f)
        for (int n = 0; n < count; ++n)
        {
            const float phaseAngle = finiteOr (samples[n], 0.0f);
            samples[n] = phaseAngle + warp * std::cos (phaseAngle);
        }

    // An angle already in [0, 2 pi) is its own remainder (and finite): no fmod for it. Tested
    // as bits, so that the test vectorises: below those of 2 pi lie exactly the angles in
    // [0, 2 pi) (-0 goes to wrapPhase, which keeps it; NaN and infinities lie above).
    const auto twoPiBits = bitsOf (twoPi);
    std::uint32_t highest = 0;
    for (int n = 0; n < count; ++n)
        highest = std::max (highest, bitsOf (samples[n]));
    if (highest >= twoPiBits)
        for (int n = 0; n < count; ++n)
            if (bitsOf (samples[n]) >= twoPiBits)
                samples[n] = wrapPhase (samples[n]);

    // position lies in [0, size]: a truncation is its floor and one wrap its remainder.
    int index[chunkSize];
    for (int n = 0; n < count; ++n)
    {
        const float position = samples[n] / twoPi * (float) size;
        const int whole = (int) position;
        index[n] = whole < size ? whole : whole - size;
        samples[n] = position - (float) whole;
    }

    for (int n = 0; n < count;)
    {
        const int i = index[n];
        int end = n + 1;
        while (end < count && index[end] == i)
            ++end;

        const int before = i == 0 ? size - 1 : i - 1;
        const int after = i + 1 < size ? i + 1 : i + 1 - size;
        const int afterNext = i + 2 < size ? i + 2 : i + 2 - size;
        const CatmullRomSpan span (row[before], row[i], row[after], row[afterNext]);
        for (; n < end; ++n)
            samples[n] = span.at (samples[n]);
    }
}

float readProperty (const juce::ValueTree& tree, const juce::Identifier& key, float fallback)
{
    return finiteOr ((float) (double) tree.getProperty (key, (double) fallback), fallback);
}
} // namespace

WaveGenerator::WaveGenerator (std::shared_ptr<WavetableManager> service)
    : manager (std::move (service))
{
}

WaveGenerator::~WaveGenerator()
{
    masterReference.clear();
}

int WaveGenerator::currentType() const noexcept
{
    const int type = waveType.load (std::memory_order_relaxed);
    return type >= 0 && type < WavetableManager::numAlgorithmicTypes ? type : sine;
}

void WaveGenerator::requestWavetable()
{
    manager->requestTable (currentType());
}

std::shared_ptr<WavetableGrid> WaveGenerator::getWavetable()
{
    const int type = currentType();

    if (type == cachedType && (cachedIsRendered || ! manager->isStored (type)))
        return cachedTable;

    // Replacing the cached pointer never frees a set: the service keeps every set it handed out.
    cachedIsRendered = manager->isStored (type);
    cachedTable = manager->getTable (type);
    cachedType = type;
    return cachedTable;
}

float WaveGenerator::sampleWave (const WavetableGrid* table, float phaseAngle, float pitchRatio) const noexcept
{
    phaseAngle = finiteOr (phaseAngle, 0.0f);
    pitchRatio = finiteOr (pitchRatio, 1.0f);
    const float warp = finiteOr (skew.load (std::memory_order_relaxed), 0.0f);

    const float phi = wrapPhase (pitchRatio == 1.0f && warp != 0.0f ? phaseAngle + warp * std::cos (phaseAngle)
                                                                    : phaseAngle);

    if (table != nullptr && table->hasSamples())
        return sampleTable (*table, phi, pitchRatio);

    return computeShape (phaseAngle, phi);
}

void WaveGenerator::sampleWaves (const WavetableGrid* table, float* samples, int numSamples) const noexcept
{
    // The settings are read once: the whole block has one shape and one warp.
    const float warp = finiteOr (skew.load (std::memory_order_relaxed), 0.0f);
    if (table == nullptr || ! table->hasSamples())
    {
        const int type = waveType.load (std::memory_order_relaxed);
        for (int n = 0; n < numSamples; ++n)
            samples[n] = shapeAt (type, warpedPhase (finiteOr (samples[n], 0.0f), warp));
        return;
    }

    const int frame = frameForSkew (warp, table->numFrames);
    const float depth = finiteOr (blepOvertoneDepth.load (std::memory_order_relaxed), 50.0f);
    const int octave = (int) juce::jlimit (0.0f, (float) maxOctave, depth * 10.0f / 100.0f);
    const float* row = table->getRow (octave, frame);

    for (int start = 0; start < numSamples; start += chunkSize)
        readRowChunk (row, table->frameSize, warp, samples + start, juce::jmin (chunkSize, numSamples - start));
}

float WaveGenerator::sampleTable (const WavetableGrid& table, float phi, float pitchRatio) const noexcept
{
    const int size = table.frameSize;
    const int frame = frameForSkew (skew.load (std::memory_order_relaxed), table.numFrames);

    // Higher octaves hold fewer harmonics; a higher pitch needs a smoother band.
    const float depth = finiteOr (blepOvertoneDepth.load (std::memory_order_relaxed), 50.0f);
    const float pitchOctaves = pitchRatio > 1.0f ? 2.0f * std::log2 (pitchRatio) : 0.0f;
    const int octave = (int) juce::jlimit (0.0f, (float) maxOctave, depth * 10.0f / 100.0f - pitchOctaves);

    const float position = phi / twoPi * (float) size;
    const int i = (int) position % size;
    const float t = position - std::floor (position);
    const float* row = table.getRow (octave, frame);

    return catmullRom (row[(i - 1 + size) % size], row[i], row[(i + 1) % size], row[(i + 2) % size], t);
}

float WaveGenerator::computeShape (float phaseAngle, float phi) const noexcept
{
    const float warp = finiteOr (skew.load (std::memory_order_relaxed), 0.0f);
    return shapeAt (waveType.load (std::memory_order_relaxed), warp != 0.0f ? warpedPhase (phaseAngle, warp) : phi);
}

float WaveGenerator::warpedPhase (float phaseAngle, float warp) noexcept
{
    return wrapPhase (warp != 0.0f ? phaseAngle + warp * std::cos (phaseAngle) : phaseAngle);
}

float WaveGenerator::shapeAt (int type, float a) noexcept
{
    const float r = a / pi - 1.0f;

    switch (type)
    {
        case fallingSaw: return -r;
        case risingSaw:  return r;
        case triangle:
        {
            const float u = a / twoPi;
            return u < 0.5f ? 4.0f * u - 1.0f : 3.0f - 4.0f * u;
        }
        case square:     return a < pi ? 1.0f : -1.0f;
        default:         return std::sin (a);
    }
}

float WaveGenerator::getSampleAt (float phaseAngle, float pitchRatio) const
{
    const auto table = manager->getTable (currentType());
    return sampleWave (table.get(), phaseAngle, pitchRatio);
}

void WaveGenerator::renderCycle (juce::AudioBuffer<float>& out, int numSamples, int type) const
{
    numSamples = std::max (numSamples, 0);
    out.setSize (1, numSamples);
    out.clear();
    if (numSamples == 0)
        return;

    const auto table = manager->getTable (type < 0 ? waveType.load() : type);
    const int size = table->frameSize;
    const int frame = frameForSkew (skew.load(), table->numFrames);

    // Here a larger depth means more harmonics (a lower band), unlike sampleWave.
    const float depth = finiteOr (blepOvertoneDepth.load(), 50.0f);
    const int octave = juce::jlimit (0, maxOctave, (int) std::round (6.0f - depth / 100.0f * 6.0f));
    const float* row = table->getRow (octave, frame);
    const float ratio = std::max (finiteOr (toneRatio.load(), 1.0f), 0.0f);

    // The synced wave restarts at each wrap of the master phase; a step residual fades out the jump.
    const auto& stepTable = BlepTableSet::getInstance()[std::min (octave, 9)];
    const float stepIncrement = std::max (ratio, 0.1f) * 100.0f;
    const bool correctsJumps = ratio > 1.0f && (float) stepTable.length / stepIncrement >= 3.0f;

    float stepPosition = -1.0f, jump = 0.0f, previousPhase = -1.0f;
    int previousIndex = -1;
    auto* output = out.getWritePointer (0);

    for (int n = 0; n < numSamples; ++n)
    {
        const float cycles = (float) n / (float) numSamples * 1.5f - 0.25f;
        const float masterPhase = cycles - std::floor (cycles);
        const int index = (int) ((juce::int64) (masterPhase * ratio * (float) size) % size);

        if (correctsJumps && previousPhase >= 0.0f && previousPhase > masterPhase)
        {
            jump = (previousIndex >= 0 && previousIndex < size ? row[previousIndex] : 0.0f) - row[0];
            stepPosition = 0.0f;
        }

        float correction = 0.0f;
        if (stepPosition >= 0.0f)
        {
            correction = stepTable.readAt (stepPosition) * jump;
            stepPosition += stepIncrement;
            if (stepPosition >= (float) stepTable.length)
                stepPosition = -1.0f;
        }

        output[n] = row[index] + correction;
        previousPhase = masterPhase;
        previousIndex = index;
    }
}

void WaveGenerator::setToneOffset (float semitones)
{
    semitones = finiteOr (semitones, 0.0f);
    const float ratio = std::pow (2.0f, semitones / 12.0f);
    const bool usable = std::isfinite (ratio) && ratio > 0.0f;
    toneOffset = usable ? semitones : 0.0f;
    toneRatio = usable ? ratio : 1.0f;
    requestWavetable();
    sendChangeMessage();
}

void WaveGenerator::loadState (const juce::ValueTree& tree)
{
    const int loadedType = (int) tree.getProperty (ID::waveType, (int) sine);
    waveType = loadedType >= 0 && loadedType < WavetableManager::numAlgorithmicTypes ? loadedType : (int) sine;
    volume = juce::jlimit (0.0f, 1.0f, readProperty (tree, ID::volume, volume.load()));
    pan = juce::jlimit (0.0f, 1.0f, readProperty (tree, ID::pan, pan.load()));
    skew = juce::jlimit (-1.0f, 1.0f, readProperty (tree, ID::skew, 0.0f));
    blepOvertoneDepth = juce::jlimit (0.0f, 100.0f, readProperty (tree, ID::blepOvertoneDepth, 50.0f));
    phaseAngleTarget = readProperty (tree, ID::phaseAngleTarget, phaseAngleTarget.load());
    stereo = (bool) tree.getProperty (ID::stereo, false);
    hardSync = true;

    // setToneOffset requests the loaded type's set and sends the change message.
    setToneOffset (readProperty (tree, ID::toneOffset, 0.0f));
}

void WaveGenerator::saveState (juce::ValueTree& tree) const
{
    tree.setProperty (ID::waveType, waveType.load(), nullptr);
    tree.setProperty (ID::volume, (double) volume.load(), nullptr);
    tree.setProperty (ID::pan, (double) pan.load(), nullptr);
    tree.setProperty (ID::skew, (double) skew.load(), nullptr);
    tree.setProperty (ID::blepOvertoneDepth, (double) blepOvertoneDepth.load(), nullptr);
    tree.setProperty (ID::phaseAngleTarget, (double) phaseAngleTarget.load(), nullptr);
    tree.setProperty (ID::stereo, stereo.load(), nullptr);
    tree.setProperty (ID::hardSync, hardSync.load(), nullptr);
    tree.setProperty (ID::toneOffset, 12.0 * std::log2 ((double) toneRatio.load()), nullptr);
}
