/*
 * Converts parameter values to caption text, and typed text or labels back to values. forParam
 * gathers what the parameter holds and either picks one of its labels by proportion or hands the
 * value to format. The way back runs through parseNumber, which valueOfLabel and parseTypedValue
 * both rely on. Unusable input ends as a dash, a zero proportion or an empty optional.
 */
#include "ParameterValueText.h"

#include "framework/MidiParam.h"

#include <cmath>

namespace
{
bool isPowerOfTwoAtLeast (long long n, long long minimum)
{
    return n >= minimum && (n & (n - 1)) == 0;
}

float fractionOf (float v)
{
    const float a = std::abs (v);
    return a - std::floor (a);
}

// Truncates above 10 and keeps fewer decimals the larger the number: 12.7 gives 12, 3.14 gives
// 3.1, 3.05 gives 3, 0.25 stays 0.25 and 0.005 gives 0.
juce::String formatNumber (float v)
{
    const float magnitude = std::abs (v);
    const float frac = fractionOf (v);
    const auto whole = juce::String ((long long) std::trunc (v));
    if (frac == 0.0f || magnitude > 10.0f)
        return whole;
    if (magnitude > 1.0f)
        return frac < 0.1f ? whole : juce::String (v, 1);
    return frac < 0.01f ? whole : juce::String (v, 2);
}
} // namespace

namespace ValueText
{
juce::String format (float v, juce::String units, juce::String prefix, int beatIndex,
                     const juce::NormalisableRange<float>& maxRange)
{
    if (! std::isfinite (v))
        return "-";

    if (units == "meas")
        prefix = beatIndex != 0 ? "1/" : "";

    if (prefix == ":1")
    {
        // 0.75 gives 1 / 0.25, shown as 4.0:1; a value of 1 divides by zero and shows the infinity
        // sign.
        const double f = 1.0 / (1.0 - (double) v);
        prefix = (std::isfinite (f) ? juce::String (f, 1) : juce::String (juce::CharPointer_UTF8 ("\xe2\x88\x9e"))) + ":";
        v = 1.0f;
    }
    else
    {
        if (prefix == "1/" || prefix == "1:")
        {
            juce::String sign;
            if (v < 0.0f)
            {
                sign = "-";
                v = -v;
            }
            if (v < 0.0001f || v + 0.0001f > 1.0f)
            {
                prefix = sign; // whole measures keep their units (and their sign)
            }
            else
            {
                prefix = sign + prefix;
                v = 1.0f / v;
                units = {};
                // A value of 1/12 arrives here as 12: 12 / 3 = 4 is a power of two, so it shows as
                // 1/8 trip. The minimum of 2 turns away a plain 1/4, where 4 / 3 rounds to 1.
                const auto n = std::llround (v / 3.0f);
                if (isPowerOfTwoAtLeast (n, 2))
                {
                    v = (float) std::llround (2.0f * v / 3.0f);
                    units = "trip";
                }
                // 3/8 arrives as 2.667, and 3 * 2.667 = 8 gives 1/4 dot. After a triplet v is
                // whole, so 3 * v has a factor of 3 and cannot match here.
                const auto m = std::llround (3.0f * v);
                if (isPowerOfTwoAtLeast (m, 2))
                {
                    v = (float) std::llround (1.5f * v);
                    units = "dot";
                }
            }
        }

        if (v >= 1000.0f)
        {
            units = units == "ms" ? juce::String ("s") : "k" + units;
            v /= 1000.0f;
        }
        // Zero stays "0 ms"; only short times become microseconds.
        if (units == "ms" && v > 0.0f && v <= 0.01f)
        {
            v *= 1000.0f;
            units = juce::CharPointer_UTF8 ("\xc2\xb5s");
        }
    }

    // formatNumber truncates, so 11.9995 would otherwise read 11.
    if (1.0f - fractionOf (v) < 0.001f)
        v = std::round (v);

    // Only a range that starts at 0 or higher and ends beyond 24 counts as notes (60 is C4); an
    // interval range such as -24 to 24 keeps its numbers.
    if (units == "semis" && maxRange.start >= 0.0f && maxRange.end > 24.0f)
        return juce::MidiMessage::getMidiNoteName ((int) v, false, true, 4);

    return prefix + formatNumber (v) + " " + units;
}

float proportionOf (const juce::NormalisableRange<float>& range, float value)
{
    if (! (range.end > range.start) || ! std::isfinite (value))
        return 0.0f;
    const float q = range.convertTo0to1 (juce::jlimit (range.start, range.end, value));
    return std::isfinite (q) ? juce::jlimit (0.0f, 1.0f, q) : 0.0f;
}

// Rounds down: of five labels, 0.74 gives 2.96 and so index 2, and the last label needs the full
// 1.
int labelIndexFor (float proportion, int numLabels)
{
    if (numLabels <= 0)
        return -1;
    return juce::jlimit (0, numLabels - 1, (int) ((float) (numLabels - 1) * juce::jlimit (0.0f, 1.0f, proportion)));
}

float proportionForLabelItem (int result, int numLabels)
{
    if (numLabels <= 1)
        return 0.0f; // one label: nothing to divide, it stands at the start
    return juce::jlimit (0.0f, 1.0f, (float) (result - 1) / (float) (numLabels - 1));
}

std::optional<float> valueOfLabel (const juce::String& label)
{
    const auto text = label.trim();
    if (text == "off")
        return 0.0f;
    if (text.startsWith ("1/"))
    {
        const auto divisor = parseNumber (text.substring (2));
        if (! divisor || *divisor == 0.0)
            return std::nullopt;
        return (float) (1.0 / *divisor);
    }
    if (const auto number = parseNumber (text))
        return (float) *number;
    return std::nullopt;
}

// Accepts digits, one point and a leading minus, so "-.5" passes while "5 ms" and "1e3" fail;
// getDoubleValue alone would read the 5 and ignore the rest.
std::optional<double> parseNumber (const juce::String& text)
{
    const auto t = text.trim();
    int digits = 0, points = 0;
    for (int i = 0; i < t.length(); ++i)
    {
        const auto c = t[i];
        if (c >= '0' && c <= '9')
            ++digits;
        else if (c == '.')
            ++points;
        else if (! (c == '-' && i == 0))
            return std::nullopt;
    }
    if (digits == 0 || points > 1)
        return std::nullopt;
    const double value = t.getDoubleValue();
    return std::isfinite (value) ? std::optional<double> (value) : std::nullopt;
}

std::optional<float> parseTypedValue (const juce::String& text, const MidiParam& param)
{
    if (param.getValueObject() == nullptr)
        return std::nullopt;
    auto number = parseNumber (text);
    if (! number)
        return std::nullopt;

    double plain = *number;
    if (param.valuePrefix == ":1")
    {
        if (plain == 0.0)
            return std::nullopt;
        // Undoes the ratio that format shows: a typed 4 becomes 0.75.
        plain = 1.0 - 1.0 / plain;
    }
    if (! std::isfinite (plain))
        return std::nullopt;

    const auto& range = param.getCurrentRange();
    // The upper limit is never below the lower one, as jlimit requires, even for a descending
    // range.
    return (float) juce::jlimit ((double) range.start, (double) juce::jmax (range.start, range.end), plain);
}

juce::String forParam (const MidiParam* param)
{
    if (param == nullptr)
        return {};
    auto* object = param->getValueObject();
    float v = param->getPlainValue();
    if (object == nullptr)
        return format (v, {}, {}, 0, juce::NormalisableRange<float> (0.0f, 1.0f));
    if (object->wholeNumbers)
        v = std::round (v);

    const auto& labels = param->valueLabels;
    if (! labels.isEmpty() && ! param->labelsFlag)
        return labels[labelIndexFor (proportionOf (param->getNormalisableRange(), v), labels.size())];

    return format (v, param->getUnits(), param->valuePrefix, object->beatIndex, param->getMaxRange());
}
} // namespace ValueText
