#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <optional>

class MidiParam;

/** How the parameter controls write and read values as text: the value text of knobs and
    labels ("2.5 kHz", "1/4 dot", "2.0:1", "C4") and the strict parsing of typed values.
    Pure functions; message thread or any other. */
namespace ValueText
{
/** The text of a plain value with its units and value prefix ("1/" tempo divisions, ":1"
    ratios, "1:" fractions). beatIndex is the beat quantisation (0 = off); maxRange decides
    whether "semis" read as note names. */
juce::String format (float value, juce::String units, juce::String prefix, int beatIndex,
                     const juce::NormalisableRange<float>& maxRange);

/** The value text of a parameter (empty without one): value labels, "all ints" rounding and
    then format(). */
juce::String forParam (const MidiParam* param);

/** A value's place in a range as the knob shows it: the range's own conversion, limited to
    0..1 (0 for a range without extent). */
float proportionOf (const juce::NormalisableRange<float>& range, float value);

/** Index of the label a proportion shows among `numLabels` labels. */
int labelIndexFor (float proportion, int numLabels);

/** The proportion the label list's item `result` (1..numLabels) chooses; a list of one label
    gives 0. */
float proportionForLabelItem (int result, int numLabels);

/** The plain value a value label stands for: "off" is 0, "1/n" is 1 / n, a number is itself;
    nothing for other texts or "1/0". */
std::optional<float> valueOfLabel (const juce::String& label);

/** A typed number, strictly: an optional "-", digits with at most one ".", and at least one
    digit. Nothing for empty text, "-", ".", other characters or non-finite results. */
std::optional<double> parseNumber (const juce::String& text);

/** The plain value a typed text sets on a parameter: the number (for ratio parameters
    1 - 1 / number, rejected when that divides by zero), limited to the parameter's current
    range. Nothing when the text is not a number or there is no value object. */
std::optional<float> parseTypedValue (const juce::String& text, const MidiParam& param);
} // namespace ValueText
