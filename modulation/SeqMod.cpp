/*
 * Plays a looping table of step values as modulation. The table holds both the steps, at each
 * step's first entry, and the glides between them, which a rebuild recomputes from the step
 * entries. Edits, loading and recording change the table under stepLock and publish a copy;
 * process() plays that copy without taking the lock. A playing block finds its position from the
 * transport or from its own sample count, and may then record a parameter's movement back into the
 * table.
 */
#include "modulation/SeqMod.h"

#include "framework/MySharedData.h"
#include "framework/PropertyIds.h"
#include "framework/Utf8Text.h"
#include "modulation/ModulatorParams.h"
#include "modulation/TransportTerms.h"

#include <cmath>

using modparams::finiteOr;

namespace
{
// NaN has to be caught before the limit, since comparisons with it do not order.
float stepValue (float value) noexcept { return std::isfinite (value) ? juce::jlimit (-1.0f, 1.0f, value) : 0.0f; }

MidiParam* addWhole (ObjectWithParamArray& holder, const juce::String& name, float start, float end)
{
    auto* param = modparams::add (holder, name, start, end);
    param->getValueObject()->wholeNumbers = true;
    return param;
}

/** The glide's fraction of the way from h to l for a shape; a is the elapsed fraction clamped. */
float glide (int shape, float b, float skewPercent, float skewNormalised) noexcept
{
    const float a = juce::jlimit (0.0f, 1.0f, b);
    // Runs from -0.1 to 1.1 across the skew range and is 0.5 at zero skew, where the curve below
    // reduces to a straight line.
    const float c = 1.2f * skewNormalised - 0.1f;
    // A quadratic Bezier from 0 to 1 whose middle point is the control value.
    const auto bezierOf = [a] (float control) { return 2.0f * control * a * (1.0f - a) + a * a; };

    switch (shape)
    {
        case SeqMod::bezier:      return bezierOf (c);
        case SeqMod::quad:        return bezierOf (c) * (1.0f - b) + bezierOf (1.0f - c) * b;  // an S-curve
        // The exponent runs from 0.25 through 2.125 at zero skew to 4, so even an unskewed glide
        // starts slowly.
        case SeqMod::exponential: return std::pow (a, 3.75f * skewNormalised + 0.25f);
        // Skew changes the slope and not the end point: +50 % doubles it, so the glide reaches l
        // halfway and goes on past it until stepValue limits the result.
        default:                  return b * (1.0f + 2.0f * skewPercent / 100.0f);
    }
}
} // namespace

SeqMod::SeqMod()
    : AutoMod (sequencerType)
{
    stepsParam = addWhole (*this, "Steps", 4.0f, 64.0f);
    stepsParam->setSkewForCentre (16.0);
    stepsParam->setDefaultValue (16.0f, false);
    stepsParam->setPlainValue (16.0f);

    shapeParam = addWhole (*this, "Shape", 1.0f, 4.0f);
    shapeParam->setValueLabels ({ "linear", "bezier", "quad", "exp" }, false);
    shapeParam->setDefaultValue (1.0f, false);
    // Normalised 1 is the top of the range, so a new sequencer starts on "exp" although the
    // default is "linear". "Dest" likewise starts on "zero".
    shapeParam->setNormalisedValue (1.0f, false, 0.0);

    skewParam = modparams::add (*this, "Skew", -100.0f, 100.0f, "%");
    skewParam->setDefaultValue (0.0f, false);
    skewParam->setPlainValue (0.0f);

    destParam = addWhole (*this, "Dest", 1.0f, 5.0f);
    destParam->setValueLabels ({ "next", "prev", "max", "min", "zero" }, false);
    destParam->setNormalisedValue (1.0f, false, 0.0);

    amtParam = modparams::add (*this, "Amt", 0.0f, 100.0f, "%");
    amtParam->setDefaultValue (100.0f, false);
    amtParam->setPlainValue (100.0f);

    lengthParam = modparams::addLoopLength (*this);

    // Room for the largest table is reserved once; setTable clears without freeing it, so later
    // loads need no new allocation.
    table.ensureStorageAllocated (maxTableSize);
    table.insertMultiple (0, 0.0f, defaultTableSize);
    rebuildShapeTable();

    // These five are the parameters a rebuild reads. Length, range and sync are read while playing
    // and need no rebuild.
    modparams::listenOnMessageThread (*this, { stepsParam, skewParam, shapeParam, amtParam, destParam });
    createOwnState();
}

SeqMod::~SeqMod()
{
    // Cleared first, so a listener registration still waiting on the message thread finds null and
    // does not attach a dying object.
    masterReference.clear();
    for (auto* param : { stepsParam, skewParam, shapeParam, amtParam, destParam })
        param->removeChangeListener (this);
}

//==============================================================================
int SeqMod::stepCount() const noexcept
{
    return (int) juce::jlimit (4.0f, 64.0f, std::round (finiteOr (stepsParam->getPlainValue(), 16.0f)));
}

// Gives the table entry at which the step containing x begins. With 16 steps and 64 entries, x =
// 0.3 lies 0.05 into the step at 0.25, so the result is 16.
int SeqMod::stepIndexAt (double x, int steps, int tableSize) noexcept
{
    if (tableSize <= 0)
        return 0;
    if (! std::isfinite (x))
        x = 0.0;

    const double w = 1.0 / steps;
    double r = std::fmod (x, w);
    // With 10 steps, x = 0.3 leaves a remainder just under 0.1, which would place it in the step
    // at 0.2.
    if (std::abs (r - w) < 1.0e-5)
        r = 0.0;  // on a step boundary whose remainder came out as almost a whole step
    // A hair above the product, so a step start that floating point puts just below its entry counts.
    const double entry = std::floor ((x - r) * tableSize + 1.0e-6);
    // Positions outside the loop wrap: x = 1 gives entry 0, and negative entries count back from
    // the end.
    const double wrapped = std::fmod (entry, (double) tableSize);
    const int index = (int) (wrapped < 0.0 ? wrapped + tableSize : wrapped);
    return juce::jlimit (0, tableSize - 1, index);
}

int SeqMod::stepIndexAt (double position) const noexcept
{
    const juce::ScopedLock sl (stepLock);
    return stepIndexAt (position, stepCount(), table.size());
}

float SeqMod::getPosition (const ModState* state) const noexcept
{
    if (state == nullptr)
        return 0.0f;
    const auto transport = transportOf (state);
    const double measures = TransportTerms::loopMeasures (lengthParam->getPlainValue());
    if (modparams::isOn (syncParam))
        return (float) transport.syncedLoopPhase (measures);
    return (float) transport.freeLoopPhase (state->sampleCount, measures, sharedData->getSampleRate());
}

float SeqMod::getCurrentPosition() const noexcept
{
    // The state and its transport are the audio thread's, written while a block runs: the
    // editor takes the position that thread published with its last display value.
    return shown.position.load (std::memory_order_relaxed);
}

int SeqMod::getTableSize() const
{
    const juce::ScopedLock sl (stepLock);
    return table.size();
}

float SeqMod::getTableEntry (int index) const
{
    const juce::ScopedLock sl (stepLock);
    // The array's index operator returns 0 for an index out of range.
    return table[index];
}

// Takes no lock, so the caller must hold stepLock.
float SeqMod::entryOr0 (int index) const noexcept
{
    return index >= 0 && index < table.size() ? table.getUnchecked (index) : 0.0f;
}

//==============================================================================
void SeqMod::rebuildShapeTable()
{
    const juce::ScopedLock sl (stepLock);
    rebuildLocked();
}

// The caller must hold stepLock. Step entries are kept and everything between them is overwritten,
// so values written there directly last only until the next rebuild.
void SeqMod::rebuildLocked() noexcept
{
    const int n = table.size();
    const int steps = stepCount();
    const double w = 1.0 / steps;
    destCode = (int) juce::jlimit (1.0f, 5.0f, finiteOr (destParam->getPlainValue(), 5.0f));
    shapeCode = (int) juce::jlimit (1.0f, 4.0f, finiteOr (shapeParam->getPlainValue(), 1.0f));
    const float amount = juce::jlimit (0.0f, 100.0f, finiteOr (amtParam->getPlainValue(), 100.0f));
    const float skew = juce::jlimit (-100.0f, 100.0f, finiteOr (skewParam->getPlainValue(), 0.0f));
    const float skewNormalised = (skew + 100.0f) / 200.0f;

    for (int d = 0; d < n; ++d)
    {
        const double x = (double) d / n;
        const double e = x - std::fmod (x, w);
        const int cur = stepIndexAt (e, steps, n);
        // Adding 1 before the remainder wraps the first step back to the last: with 16 steps, 0
        // becomes 0.9375.
        const int prev = stepIndexAt (std::fmod (e - w + 1.0, 1.0), steps, n);
        const int next = stepIndexAt (e + w, steps, n);
        // Leaves step entries alone; with 64 entries and 16 steps, 0, 4, 8 and so on stay while 1,
        // 2 and 3 are computed. Testing next as well covers a step start that rounding has put in
        // the step before. If next equals cur, the table has too few entries to glide between
        // them.
        if (cur == d || next == d || next == cur)
            continue;

        const float h = entryOr0 (cur);
        float l = entryOr0 (next);
        // The last step glides towards entry 0 but ends at the table's end: for cur = 60 of 64 the
        // span is 4, so entry 62 is halfway.
        const int span = (next != 0 ? next : n) - cur;
        const float b = span != 0 ? (float) (d - cur) / (float) span : 0.0f;

        switch (destCode.load())
        {
            case toPrevious: l = entryOr0 (prev); break;
            case toMax:      l = 1.0f; break;
            case toMin:      l = -1.0f; break;
            case toZero:     l = 0.0f; break;
            default:         break;
        }
        // Amount moves the target towards the step's own value: at 50 %, h = 1 and l = 0 give a
        // target of 0.5, and at 0 % the steps are flat.
        if (amount != 100.0f)
            l = amount / 100.0f * (l - h) + h;

        // A linear, unskewed glide from h = 0.8 to l = 0 gives 0.4 at its midpoint.
        const float u = h + glide (shapeCode.load(), b, skew, skewNormalised) * (l - h);
        table.setUnchecked (d, stepValue (u));
    }
    publishLocked();
}

// The caller must hold stepLock, which keeps two writers from filling the same back copy.
// Publishing comes last, when both size and values are complete.
void SeqMod::publishLocked() noexcept
{
    auto& copy = published.back();
    copy.size = juce::jlimit (0, maxTableSize, table.size());
    for (int i = 0; i < copy.size; ++i)
        copy.values[(size_t) i] = stepValue (table.getUnchecked (i));
    published.publish();
}

//==============================================================================
void SeqMod::fillSteps (float value)
{
    const juce::ScopedLock sl (stepLock);
    juce::FloatVectorOperations::fill (table.getRawDataPointer(), stepValue (value), table.size());
    // Published as filled, without computing glides.
    publishLocked();
}

float SeqMod::getValueAt (float position)
{
    const juce::ScopedLock sl (stepLock);
    const int n = table.size();
    if (n == 0)
        return 0.0f;
    const double q = n * TransportTerms::wrapUnit (juce::jlimit (0.0f, 1.0f, finiteOr (position, 0.0f)));
    const double t = q - std::floor (q);
    // The upper neighbour wraps, so the end blends into the start: with 64 entries, q = 63.5 mixes
    // entries 63 and 0. A whole q uses the same entry twice.
    const int below = (int) std::floor (q) % n, above = (int) std::ceil (q) % n;
    return stepValue ((float) (table[below] + (table[above] - table[below]) * t));
}

bool SeqMod::isDrawing() const
{
    const juce::ScopedLock sl (stepLock);
    return drawing;
}

void SeqMod::setDrawing (bool isDrawing)
{
    const juce::ScopedLock sl (stepLock);
    drawing = isDrawing;
    // Forgets the last point, so the next stroke is not joined to this one.
    if (! isDrawing)
        lastDrawnIndex = -1;
}

void SeqMod::setValueAt (float position, float value)
{
    const juce::ScopedLock sl (stepLock);
    setValueLocked (position, value);
}

// The caller must hold stepLock. The value goes to the entry that begins the step under the
// position, and the closing rebuild renews the glides and publishes the result.
void SeqMod::setValueLocked (float position, float value) noexcept
{
    const int n = table.size();
    if (n == 0)
        return;

    const int steps = stepCount();
    const float y = stepValue (value);
    const int i = stepIndexAt (juce::jlimit (0.0f, 1.0f, finiteOr (position, 0.0f)), steps, n);
    const int p = lastDrawnIndex;

    // The table may have been replaced by a shorter one since the last point, hence the check
    // against n.
    if (drawing && p >= 0 && p < n && i != p)
    {
        // A fast stroke skips entries: fill the steps between, the shorter way around the table.
        const int c = std::abs (i - p);
        const int distance = c <= n / 2 ? c : n - c;
        // Going from 60 to 4 in a table of 64, c is 56, so the path is 8 entries long and runs
        // upwards through the wrap.
        const int direction = (c <= n / 2) == (i > p) ? 1 : -1;
        const float from = table.getUnchecked (p);
        // Walks every entry but writes only to step starts, so the last write for a step stays.
        // Moving from entry 0 at 0 to entry 16 at 1, with 4 entries per step, step 4 is written
        // for g = 4 to 7 and ends at 7/16.
        for (int g = 0, entry = p; entry != i; ++g, entry = (entry + direction + n) % n)
        {
            const int step = stepIndexAt ((double) entry / n, steps, n);
            if (step != p && step != i)
                table.setUnchecked (step, from + (y - from) * (float) g / (float) distance);
        }
    }

    table.setUnchecked (i, y);
    lastDrawnIndex = i;
    rebuildLocked();
}

//==============================================================================
void SeqMod::setRecordTarget (MidiParam* target)
{
    recordedFlag = true;
    if (target != nullptr)
    {
        armedValue = target->getNormalisedValue();
        // Full range makes the output bipolar, which recorded offsets need because they can be
        // negative.
        rangeParam->setNormalisedValue (1.0f, false, 0.0);
        recordTarget = target;
        // Armed last: the audio thread tests this flag first and must then find the target and its
        // base value in place.
        recordArmed = true;
    }
    else
    {
        // Disarmed before the target is cleared. A block that has already passed the flag test is
        // caught by the null test in recordGesture.
        recordArmed = false;
        recordTarget = nullptr;
        const juce::ScopedLock sl (stepLock);
        lastDrawnIndex = -1;
    }
}

void SeqMod::recordGesture (const ModState& state) noexcept
{
    auto* target = recordTarget.load();
    if (target == nullptr)
        return;

    if (! target->isInGesture())
    {
        // While the user is not moving the control, it is put back to its armed value, so each
        // gesture is measured from the same base.
        target->setValue (armedValue.load());
        return;
    }

    // Tried, never waited for: a block in which the editor holds the table records nothing.
    const juce::ScopedTryLock sl (stepLock);
    if (! sl.isLocked())
        return;
    // What is recorded is the offset from the armed value: a control armed at 0.4 and moved to 0.7
    // writes 0.3.
    const float y = target->getNormalisedValue() - armedValue.load();
    setValueLocked (state.position, y);
    if (state.numSamples <= 0)
        setValueLocked (state.position + 1.0f / (float) stepCount(), y);
}

void SeqMod::process (ModState::Ptr statePtr)
{
    if (statePtr == nullptr || ! isEnabled() || getType() == emptyType)
        return;

    auto& state = *statePtr;
    state.setOutputSize (state.numSamples);
    // Fetched once, so the whole block plays the same version of the table.
    const auto& copy = published.read();
    const int n = juce::jlimit (0, maxTableSize, copy.size);
    const bool bipolar = modparams::isOn (rangeParam);
    const bool synced = modparams::isOn (syncParam);

    const auto valueAt = [&] (double position)
    {
        // An empty table gives the middle of the output range.
        if (n == 0)
            return bipolar ? 0.0f : 0.5f;
        const double q = n * position;
        const double t = q - std::floor (q);
        const int below = (int) std::floor (q) % n, above = (int) std::ceil (q) % n;
        const float value = (float) (copy.values[(size_t) below] + (copy.values[(size_t) above] - copy.values[(size_t) below]) * t);
        // Without bipolar range, -1..1 is shifted to 0..1, so a step of -0.5 plays as 0.25 and a
        // step of 0 as 0.5.
        return bipolar ? juce::jlimit (-1.0f, 1.0f, value) : juce::jlimit (0.0f, 1.0f, (value + 1.0f) * 0.5f);
    };

    if (synced)
    {
        // The transport moves once per block, so the whole block shares one position.
        const float value = valueAt (getPosition (&state));
        for (auto& sample : state.output)
            sample = value;
    }
    else
    {
        // The transport is read once per block; only the sample count moves within it.
        const auto transport = transportOf (statePtr.get());
        const double measures = TransportTerms::loopMeasures (lengthParam->getPlainValue());
        const double rate = sharedData->getSampleRate();
        for (auto& sample : state.output)
        {
            sample = valueAt (transport.freeLoopPhase (state.sampleCount, measures, rate));
            // Only free running advances the count, so playing in sync leaves the free loop's
            // place untouched.
            ++state.sampleCount;
        }
    }

    // Must precede both the display push and the recording, which use this position.
    state.position = getPosition (&state);
    pushDisplayValue (statePtr);

    // Runs after the output is filled, so a recorded value is not heard before a later block.
    if (recordArmed.load())
        recordGesture (state);
}

//==============================================================================
void SeqMod::setTable (const juce::Array<float>& values)
{
    // Neither rebuilds nor publishes, so the caller must follow with rebuildShapeTable. Values
    // beyond maxTableSize are dropped.
    const juce::ScopedLock sl (stepLock);
    table.clearQuick();
    for (int i = 0; i < juce::jmin (values.size(), maxTableSize); ++i)
        table.add (stepValue (values.getUnchecked (i)));
}

void SeqMod::loadState (juce::ValueTree tree)
{
    AutoMod::loadState (tree);
    // A loading thread that has been told to stop leaves here, with the sequencer's own parameters
    // and table unchanged.
    if (juce::Thread::currentThreadShouldExit())
        return;

    for (auto* param : { stepsParam, shapeParam, skewParam, destParam, amtParam, rangeParam, syncParam })
        param->loadState (tree);

    // States from before the rename keep the loop length under "Len".
    if (! tree.getChildWithName (ID::Length).isValid())
        if (const auto old = tree.getChildWithName (ID::Len); old.isValid())
        {
            auto renamed = old.createCopy();
            // A value tree's type is fixed, so the contents are copied into a new child. This adds
            // to the caller's tree, and the old child stays there.
            juce::ValueTree length (ID::Length);
            length.copyPropertiesAndChildrenFrom (renamed, nullptr);
            tree.appendChild (length, nullptr);
        }
    lengthParam->loadState (tree);

    const auto data = tree[ID::autoData];
    juce::Array<float> values;
    // Values may come as an array or as text separated by spaces; saveState writes the text form.
    if (const auto* array = data.getArray())
        for (const auto& entry : *array)
            values.add (entry.isString() ? entry.toString().getFloatValue() : (float) (double) entry);
    else if (data.isString())
        for (const auto& token : juce::StringArray::fromTokens (Utf8Text::repaired (data.toString()), " ", {}))
            if (token.isNotEmpty())
                values.add (token.getFloatValue());

    if (values.isEmpty())
    {
        // Nothing usable: every step back to 0, and the table keeps its size.
        const juce::ScopedLock sl (stepLock);
        juce::FloatVectorOperations::fill (table.getRawDataPointer(), 0.0f, table.size());
    }
    else
    {
        setTable (values);
    }
    // Runs after the parameters are loaded, since the step count decides which entries count as
    // steps. Both branches above rely on it to publish.
    rebuildShapeTable();
}

void SeqMod::saveState (juce::ValueTree tree)
{
    for (auto* param : { stepsParam, shapeParam, skewParam, destParam, amtParam, lengthParam, rangeParam, syncParam })
        param->saveState (tree);

    juce::String data;
    {
        const juce::ScopedLock sl (stepLock);
        // Eight bytes cover the longest entry, such as "-0.1234" and its space.
        data.preallocateBytes ((size_t) table.size() * 8);
        for (float value : table)
            data << juce::String (value, 4) << ' ';
    }
    tree.setProperty (ID::autoData, data.trimEnd(), nullptr);
}
