/*
 * Lists recent MIDI messages from the shared data and remembers a clicked one. The timer collects
 * what has been queued and repaints; paint and mouseDown read the same list by row. The selection
 * is a copy of the message rather than a row number, so it survives as newer messages push the
 * rows down.
 */
#include "MidiMonitor.h"

#include "framework/MySharedData.h"
#include "ui/SharedPainting.h"
#include "ui/StyleSheet.h"

MidiMonitor::MidiMonitor() : shared (MySharedData::getInstance())
{
    startTimer (100);
}

MidiMonitor::~MidiMonitor()
{
    stopTimer();
}

juce::MidiMessage MidiMonitor::messageAtRow (int row) const
{
    return shared->recentMidi.get (row);
}

bool MidiMonitor::rowIsFilled (int row) const
{
    return row >= 0 && row < shared->recentMidi.size();
}

bool MidiMonitor::matchesSelection (const juce::MidiMessage& row, const juce::MidiMessage& sel)
{
    const bool bothControllers = row.isController() && sel.isController();
    const bool bothNotes = row.isNoteOnOrOff() && sel.isNoteOnOrOff();
    // Other kinds of message match nothing, not even themselves, so selecting a program change
    // highlights no row.
    if (! bothControllers && ! bothNotes)
        return false;
    // Byte 1 is the note or controller number; the value after it is ignored. Controller 7 on
    // channel 1 at 20 matches the same controller at 90, and a note-off matches its note-on.
    return row.getChannel() == sel.getChannel() && row.getRawData()[1] == sel.getRawData()[1];
}

void MidiMonitor::timerCallback()
{
    shared->recentMidi.collect();
    repaint();
}

void MidiMonitor::mouseDown (const juce::MouseEvent& e)
{
    // y = 45 falls in row 45 / 20 = 2; a click on an empty row keeps the earlier selection.
    const int row = e.y / rowHeight;
    if (! rowIsFilled (row))
        return;
    selected = messageAtRow (row);
    hasSelected = true;
    repaint();
}

void MidiMonitor::paint (juce::Graphics& g)
{
    g.fillAll (findColour (StyleSheet::shadeColourId));
    const auto text = findColour (StyleSheet::textColourId);
    auto& midi = shared->recentMidi;

    if (midi.size() == 0)
    {
        g.setColour (text.withAlpha (0.5f));
        g.setFont (kernedFont (12.0f, 0.075f, true));
        g.drawFittedText ("last message received", getLocalBounds().reduced (4), juce::Justification::centred, 2);
    }
    else if (getHeight() < 26)
    {
        g.setColour (text);
        g.setFont (kernedFont (12.0f));
        g.drawFittedText (midi.get (0).getDescription(), getLocalBounds().reduced (4, 0), juce::Justification::centred, 1);
    }
    else
    {
        g.setFont (kernedFont (12.0f));
        for (int row = 0; row < visibleRows; ++row)
        {
            // Rows fill from 0 without gaps, so the first empty one ends the list.
            if (! rowIsFilled (row))
                break;
            const auto message = messageAtRow (row);
            const bool match = hasSelected && matchesSelection (message, selected);
            g.setColour (match ? findColour (StyleSheet::complementColourId) : text);
            g.drawText (message.getDescription(), 4, row * rowHeight, getWidth() - 8, 22,
                        juce::Justification::centredLeft, true);
        }
    }

    g.setColour (findColour (StyleSheet::accentColourId));
    g.drawRect (getLocalBounds(), 2);
}
