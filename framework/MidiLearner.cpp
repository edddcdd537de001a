/*
 * Ties MIDI messages and a key press to one parameter, and keeps the ties both in a live list and
 * in a settings tree. While learning is on, handleIncomingMidi() copies the next note-on or
 * controller message into plain fields and posts learnDelivery; finishLearning() collects it and
 * addMapping() records it in both places. Otherwise handleIncomingMidi() looks each message up in
 * the live list and sets the parameter's value. The learnPending flag guards the fields handed
 * from one side to the other. loadMidiMap() fills the list from a settings tree and carries over
 * triggers learnt before that tree arrived.
 */
#include "MidiLearner.h"

#include "framework/Notifications.h"
#include "framework/PropertyIds.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <cmath>

namespace
{
// These names are stored in the settings and read back by messageFromEntry(), so the two must
// change together. Other kinds of message give an empty name, which is read back as a default
// MidiMessage.
juce::String typeNameOf (const juce::MidiMessage& m)
{
    if (m.isNoteOn (true)) return "NoteOn";
    if (m.isController()) return "Control";
    if (m.isProgramChange()) return "Program";
    if (m.isPitchWheel()) return "PitchWheel";
    return {};
}

// Leaves the velocity out; passing true makes a note-on of velocity 0 count too.
bool sameNoteOn (const juce::MidiMessage& a, const juce::MidiMessage& b)
{
    return a.isNoteOn (true) && b.isNoteOn (true)
        && a.getChannel() == b.getChannel() && a.getNoteNumber() == b.getNoteNumber();
}

// Bounded by the size of a alone, so callers must first check that both messages have the same
// size.
bool firstBytesEqual (const juce::MidiMessage& a, const juce::MidiMessage& b, int count)
{
    const int n = juce::jmin (count, a.getRawDataSize());
    for (int i = 0; i < n; ++i)
        if (a.getRawData()[i] != b.getRawData()[i])
            return false;
    return true;
}

// Makes a name fit for use as a tree type: "Gain (dB)" becomes "GaindB". The result is empty when
// no character qualifies, and names that differ just in dropped characters come out the same.
juce::String keepIdentifierCharacters (const juce::String& name)
{
    return name.retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_");
}

/** Rebuilds the message of a stored "mapEntry". */
juce::MidiMessage messageFromEntry (const juce::String& type, int channel, int number, int controllerValue, float value)
{
    // Stored numbers may be missing or out of range; a missing channel reads as 0 and becomes 1.
    channel = juce::jlimit (1, 16, channel);
    number = juce::jlimit (0, 127, number);

    if (type == "NoteOn")
        return juce::MidiMessage::noteOn (channel, number, juce::jlimit (0.0f, 1.0f, value));
    if (type == "Control")
        return juce::MidiMessage::controllerEvent (channel, number, juce::jlimit (0, 127, controllerValue));
    if (type == "Program")
        return juce::MidiMessage::programChange (channel, number);
    // Undoes the division in valueOfMessage(), so both must keep the same factor: the centre 8192
    // is stored as about 0.508 and comes back as 8192.
    if (type == "PitchWheel")
        return juce::MidiMessage::pitchWheel (channel, juce::jlimit (0, 16383, juce::roundToInt (value * 16129.0f)));
    return {};
}
MidiMapEntry entryFromStoredTree (const juce::ValueTree& stored)
{
    // Properties the tree lacks read as 0, false or empty text, so an incomplete entry still gives
    // a usable MidiMapEntry.
    MidiMapEntry entry;
    entry.device = stored[ID::device].toString();
    entry.value = (float) (double) stored[ID::midiValueNormalized];
    entry.deviceMode = stored.getProperty (ID::deviceMode, 0);
    // Needs entry.value set already, since notes and pitch wheel messages are rebuilt from it.
    // Controllers use their own stored value instead.
    entry.message = messageFromEntry (stored[ID::type].toString(), stored[ID::channel], stored[ID::number],
                                      stored.getProperty (ID::controllerValue, 0), entry.value);
    entry.fine = stored.getProperty (ID::fine, false);
    return entry;
}
} // namespace

//==============================================================================
float MidiMapEntry::valueOfMessage (const juce::MidiMessage& m)
{
    // The scale depends on the kind: controllers and programs give 0 to 127 as they are, notes 0
    // to 1, and the pitch wheel up to 16383 / 16129, a little over 1.
    if (m.isController()) return (float) m.getControllerValue();
    if (m.isNoteOn (true)) return (float) m.getVelocity() / 127.0f;
    if (m.isProgramChange()) return (float) m.getProgramChangeNumber();
    if (m.isPitchWheel()) return (float) m.getPitchWheelValue() / 16129.0f;
    return 0.0f;
}

MidiMapEntry::MidiMapEntry (const juce::MidiMessage& m, juce::MidiInput* input)
    : device (input != nullptr ? input->getName() : juce::String()), message (m), value (valueOfMessage (m))
{
    // Controller values 0 to 3 count as 0 here, while 4 stays 4; message keeps the original byte.
    // The constructor taking a device name has no such step.
    if (m.isController() && m.getControllerValue() <= 3)
        value = 0.0f;
}

MidiMapEntry::MidiMapEntry (const juce::MidiMessage& m, const juce::String& deviceName)
    : device (deviceName), message (m), value (valueOfMessage (m))
{
}

bool MidiMapEntry::matches (const juce::MidiMessage& other, bool compareAllBytes) const
{
    if (message.getRawDataSize() != other.getRawDataSize())
        return false;
    // Matters when all bytes are compared: the same note at another velocity still matches,
    // whereas a controller must then have the same value too.
    if (sameNoteOn (message, other))
        return true;
    // Two bytes hold the kind, the channel and the note or controller number, so a controller
    // matches whatever its value.
    return firstBytesEqual (message, other, compareAllBytes ? message.getRawDataSize() : 2);
}

bool MidiMapEntry::isSameMapping (const MidiMapEntry& other) const
{
    if (message.getRawDataSize() != other.message.getRawDataSize())
        return false;
    if (! sameNoteOn (message, other.message) && ! firstBytesEqual (message, other.message, 2))
        return false;
    // Not symmetric: an entry without a device covers the same trigger from any device, but one
    // with a device covers just its own. Which entry the call is made on therefore matters.
    return device.isEmpty() || device == other.device;
}

//==============================================================================
void MidiGlowEffect::applyEffect (juce::Image& image, juce::Graphics& g, float scaleFactor, float alpha)
{
    // Starts out clear, so with a kernel size of 0 no halo is drawn.
    juce::Image halo (image.getFormat(), image.getWidth(), image.getHeight(), true);

    // A radius of 4 at a scale of 2 gives a kernel of 16.
    const int kernelSize = juce::roundToInt (scaleFactor * radius * 2.0f);
    if (kernelSize > 0)
    {
        juce::ImageConvolutionKernel blur (kernelSize);
        blur.createGaussianBlur (radius);
        // The Gaussian weights add up to 1; multiplying them by a radius above 1 makes the halo
        // denser than a plain blur.
        blur.rescaleAllValues (radius);
        blur.applyToImage (halo, image, image.getBounds());
    }

    g.setColour (colour.withMultipliedAlpha (alpha));
    // The last argument fills the halo's alpha shape with the current colour instead of drawing
    // its pixels.
    g.drawImageAt (halo, 0, 0, true);
    // Replaces the opacity left by the glow colour, which would otherwise fade the image too.
    g.setOpacity (alpha);
    g.drawImageAt (image, 0, 0);

    // Lays a tint of at most 0.2 alpha over the whole clip area: a colour of alpha 0.5 gives 0.2,
    // one of 0.1 stays 0.1.
    if (colour.getAlpha() > 0)
        g.fillAll (colour.withAlpha (juce::jmin (0.2f, colour.getFloatAlpha())));
}

//==============================================================================
MidiLearner::MidiLearner() = default;
MidiLearner::~MidiLearner() = default;

bool MidiLearner::hasMappings()
{
    // A key alone counts, although getMappings() lists MIDI triggers only.
    return ! mappings.current().isEmpty() || mappedKey.isValid();
}

bool MidiLearner::isLearningKey()
{
    return learningKey;
}

// Does not touch learningMidi, so both kinds of learning can be on together.
void MidiLearner::setLearningKey (bool shouldLearn)
{
    learningKey = shouldLearn;
    sendChangeMessageSafely();
}

juce::KeyPress MidiLearner::getMappedKey()
{
    return mappedKey;
}

// Adds the entry to the settings if it is not there, so even a lookup may change the tree. The
// null undo manager keeps such changes out of any undo history.
juce::ValueTree MidiLearner::getOwnEntry()
{
    return settings.getOrCreateChildWithName (identifier, nullptr);
}

juce::ValueTree MidiLearner::getOwnMidiMap()
{
    return getOwnEntry().getOrCreateChildWithName (ID::midiMap, nullptr);
}

void MidiLearner::setMappedKey (const juce::KeyPress& key)
{
    mappedKey = key;
    learningKey = false;
    // Kept as text, which loadMidiMap() turns back into a key press.
    getOwnEntry().setProperty (ID::mappedKey, key.getTextDescription(), nullptr);
    sendChangeMessageSafely();
}

const MidiLearner::MappingList& MidiLearner::getMappings()
{
    return mappings.current();
}

// Records the trigger twice, in the live list and in the tree, and ends MIDI learning. It does not
// look for duplicates; loadMidiMap() skips those when it reads the tree.
void MidiLearner::addMapping (const MidiMapEntry& entry)
{
    mappings.update ([&] (MappingList& list) { list.add (entry); });
    deviceNames.addIfNotAlreadyThere (entry.device);
    learningMidi.store (false);

    juce::ValueTree stored (ID::mapEntry);
    const auto& m = entry.message;
    stored.setProperty (ID::device, entry.device, nullptr);
    stored.setProperty (ID::type, typeNameOf (m), nullptr);
    stored.setProperty (ID::channel, m.getChannel(), nullptr);
    // The second raw byte is the note, controller or program number: the bytes B0 07 64 give 7.
    stored.setProperty (ID::number, m.getRawDataSize() > 1 ? (int) m.getRawData()[1] : 0, nullptr);
    stored.setProperty (ID::midiValueNormalized, (double) entry.value, nullptr);
    stored.setProperty (ID::deviceMode, entry.deviceMode, nullptr);
    stored.setProperty (ID::fine, entry.fine, nullptr);
    if (m.isController())
    {
        // setFine() finds stored controllers by this property, and entryFromStoredTree() needs the
        // value below to rebuild the message.
        stored.setProperty (ID::controllerNumber, m.getControllerNumber(), nullptr);
        stored.setProperty (ID::controllerValue, m.getControllerValue(), nullptr);
    }
    // Index 0 puts the newest trigger first in the tree, while the live list has it last.
    // Positions in the two therefore do not correspond.
    getOwnMidiMap().addChild (stored, 0, nullptr);

    sendChangeMessageSafely();
}

// Empties the live list and the stored map and drops the key from both places; stopLearning() then
// sends the one change message for it all.
void MidiLearner::clearMappings()
{
    mappings.reset ({});
    getOwnMidiMap().removeAllChildren (nullptr);
    getOwnEntry().removeProperty (ID::mappedKey, nullptr);
    mappedKey = juce::KeyPress();
    stopLearning();
}

void MidiLearner::stopLearning()
{
    learningMidi.store (false);
    learningKey = false;
    sendChangeMessageSafely();
}

//==============================================================================
void MidiLearner::setName (const juce::String& name, bool alsoHostName)
{
    displayName = name;
    if (name.isEmpty())
        return;

    // The first name given also becomes the host's; later ones do so just when asked.
    if (hostName.isEmpty() || alsoHostName)
        hostName = name;

    // Set once, from the first name with usable characters. Later renames leave it alone, because
    // the stored triggers are found under it.
    if (identifier == ID::none)
        if (auto kept = keepIdentifierCharacters (name); kept.isNotEmpty())
            identifier = kept;

    sendChangeMessageSafely();
}

void MidiLearner::startLearningMidi()
{
    learningMidi.store (true);
    showNotification (" Waiting for Midi ");
    sendChangeMessageSafely();
}

// The item ids must agree with the cases in handleLearnMenuResult().
juce::PopupMenu MidiLearner::getLearnMenu()
{
    juce::PopupMenu menu;
    menu.addItem (221, "Add Midi Trigger");
    menu.addItem (223, "Add Keyboard Trigger");
    menu.addItem (222, "Clear Triggers");

    const auto key = getMappedKey();
    if (key.isValid())
    {
        menu.addSectionHeader ("Keyboard Shortcut:");
        // Inactive, so it shows the key but cannot be chosen.
        menu.addColouredItem (9999, "Key: " + key.getTextDescription(), juce::Colour (0xff00ffff), false);
    }

    const auto& list = getMappings();
    if (! list.isEmpty())
    {
        menu.addSectionHeader ("Mapped MIDI:");
        // Counts down, so the trigger added last is shown first. The ids start at 3: index 2 gets
        // id 5, which falls to the default case and does nothing.
        for (int i = list.size(); --i >= 0;)
            menu.addColouredItem (3 + i, list.getReference (i).message.getDescription(), juce::Colour (0xff008000), true);
    }
    return menu;
}

void MidiLearner::handleLearnMenuResult (int itemId)
{
    switch (itemId)
    {
        case 221:
            learningMidi.store (true);
            showNotification (" Waiting for Midi ");
            sendChangeMessageSafely();
            break;
        case 223:
            setLearningKey (true);
            showNotification ("Press any key to map it to this parameter");
            break;
        case 222:
            clearMappings();
            break;
        default:
            break;
    }
}

bool MidiLearner::showLearnMenu (juce::Component* target)
{
    return showLearnMenu (target, juce::ModifierKeys::getCurrentModifiersRealtime());
}

bool MidiLearner::showLearnMenu (juce::Component* target, juce::ModifierKeys modifiers)
{
    // False tells the caller that the click was no menu click and no menu was opened. True comes
    // back at once, before the user has chosen.
    if (! modifiers.isPopupMenu())
        return false;

    juce::Component::SafePointer<juce::Component> safeTarget (target);
    getLearnMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (target),
                                  [this, safeTarget] (int result)
                                  {
                                      // The pointer is null if the component was deleted while the
                                      // menu was open, and the learner is then left alone. A
                                      // result of 0 means the menu was dismissed.
                                      if (safeTarget != nullptr && result != 0)
                                          handleLearnMenuResult (result);
                                  });
    return true;
}

//==============================================================================
bool MidiLearner::handleIncomingMidi (const juce::MidiBuffer& midi, juce::MidiBuffer&,
                                      const juce::String& deviceName, float currentValue)
{
    // Each buffer starts from the parameter's present value, so fine steps build on it even if
    // something other than MIDI moved it.
    lastMidiValue = currentValue;

    // Must stay in scope to the end, because list is used through it for the whole buffer.
    const AudioReadable<MappingList>::Reader reader (mappings);
    auto* list = reader.get();
    if ((! learningMidi.load (std::memory_order_relaxed) && (list == nullptr || list->isEmpty())) || midi.isEmpty())
        return false;

    bool valueWasSet = false;

    for (const auto metadata : midi)
    {
        if (metadata.numBytes > 3)
            continue; // SysEx: learns nothing, and copying it into a message would allocate
        const auto message = metadata.getMessage();
        // Without the true argument a note-on of velocity 0 does not count, so releasing a key
        // neither learns nor sets a value.
        if (! message.isNoteOn() && ! message.isController())
            continue;

        if (learningMidi.load (std::memory_order_relaxed))
        {
            // Storing the trigger changes trees and notifies: hand it to the message thread.
            if (! learnPending.load (std::memory_order_acquire) && message.getRawDataSize() <= 3)
            {
                // The fields below are written just while learnPending is false, when
                // finishLearning() leaves them alone. The message learnt is not also applied.
                learningMidi.store (false);
                learntSize = message.getRawDataSize();
                std::copy_n (message.getRawData(), learntSize, learntBytes);
                learntTime = (double) metadata.samplePosition;
                if (learntDevice != deviceName)
                    learntDevice = deviceName;
                // Set after the fields are filled: the release here pairs with the acquire in
                // finishLearning(), which then sees them complete.
                learnPending.store (true, std::memory_order_release);
                learnDelivery.post();
            }
            continue;
        }

        // Happens when there was no list and learning ended with an earlier message of this same
        // buffer.
        if (list == nullptr)
            continue;

        const auto time = (double) metadata.samplePosition;
        // An empty deviceName lets entries of every device answer; otherwise the names must be
        // equal.
        const auto applies = [&] (const MidiMapEntry& e)
        {
            return (deviceName.isEmpty() || e.device == deviceName) && e.matches (message, false);
        };

        bool coarseMatched = false;
        // Coarse entries come first, and the first that applies ends the search: controller value
        // 64 sets 64 / 127, about 0.504. It also becomes the base for fine messages later in the
        // buffer.
        for (auto& entry : *list)
        {
            if (entry.fine || ! applies (entry))
                continue;
            const float v = message.isController() ? (float) message.getControllerValue() / 127.0f
                                                   : (float) message.getVelocity() / 127.0f;
            entry.lastValue = v;
            lastMidiValue = v;
            setValueFromMidi (v, time);
            valueWasSet = coarseMatched = true;
            break;
        }
        if (coarseMatched)
            continue;

        // A coarse entry that applied would have ended the message above, so the one found here is
        // fine.
        for (auto& entry : *list)
        {
            if (! applies (entry))
                continue;
            const float f = message.isController() ? (float) message.getControllerValue() / 127.0f
                                                   : (float) message.getVelocity() / 127.0f;
            entry.lastValue = f;
            const float step = 1.0f / 127.0f;
            // Drops what lies below a whole 1/127 step and puts the fine part there. From 0.5 the
            // base is 63 / 127, about 0.4961, and a controller value of 32 adds 0.252 / 127,
            // giving about 0.4980. lastMidiValue stays as it is, so further fine messages do not
            // add up.
            const float fineValue = lastMidiValue - std::fmod (lastMidiValue, step) + f / 127.0f;
            setValueFromMidi (fineValue, time);
            valueWasSet = true;
            break;
        }
    }

    return valueWasSet;
}

void MidiLearner::finishLearning()
{
    // A call with nothing to collect does no harm.
    if (! learnPending.load (std::memory_order_acquire))
        return;

    const juce::MidiMessage message (learntBytes, learntSize, learntTime);
    const auto device = learntDevice;
    // Emptied on this side, so the next assignment in handleIncomingMidi() has no old text to
    // free. Like the copies above, it must come before learnPending is cleared, as the fields may
    // be overwritten from then on.
    learntDevice = {};
    learnPending.store (false, std::memory_order_release);

    addMapping (MidiMapEntry (message, device));
    showNotification ("Mapped " + device + message.getDescription());
}

bool MidiLearner::anyMappingHeld() const noexcept
{
    const AudioReadable<MappingList>::Reader reader (mappings);
    // The exact comparison works because 127 / 127 is exactly 1; a value of 126 gives about 0.992
    // and does not count.
    if (reader)
        for (const auto& entry : *reader.get())
            if (entry.lastValue == 1.0f)
                return true;
    return false;
}

//==============================================================================
void MidiLearner::setFine (const juce::MidiMessage& message, bool shouldBeFine)
{
    auto map = getOwnMidiMap();
    // The property and number to look for in the tree. Positions would not do, as list and tree
    // are ordered differently.
    juce::Array<std::pair<juce::Identifier, int>> marked;

    mappings.update ([&] (MappingList& list)
    {
        // Goes by controller or note number alone: entries for other channels and devices with
        // that number change too.
        for (auto& entry : list)
        {
            const auto& m = entry.message;
            if (m.isController() && message.isController() && m.getControllerNumber() == message.getControllerNumber())
                marked.add ({ "controllerNumber", m.getControllerNumber() });
            else if (m.isNoteOn (true) && message.isNoteOn (true) && m.getNoteNumber() == message.getNoteNumber())
                marked.add ({ "number", m.getNoteNumber() });
            else
                continue;
            entry.fine = shouldBeFine;
        }
    });

    for (const auto& [key, number] : marked)
        for (auto stored : map)
            if (stored.hasProperty (key) && (int) stored[key] == number)
            {
                stored.setProperty (ID::fine, shouldBeFine, nullptr);
                break;
            }
}

void MidiLearner::loadMidiMap (juce::ValueTree settingsTree)
{
    // Without an identifier there is no entry to read from.
    if (identifier.isNull())
        return;

    // Triggers learnt before these settings arrived (while a settings load ran) move into them.
    const auto learntBefore = settingsTree == settings ? juce::ValueTree() : getOwnMidiMap().createCopy();
    // Must follow the copy above, since getOwnMidiMap() looks in settings; from here on it finds
    // or creates the map in the new tree.
    settings = settingsTree;
    auto entryTree = getOwnEntry();

    // With no key stored, a key mapped earlier stays in use.
    const auto keyText = entryTree[ID::mappedKey].toString();
    if (keyText.isNotEmpty())
        mappedKey = juce::KeyPress::createFromDescription (keyText);

    auto storedMap = getOwnMidiMap();
    // Adds to the list rather than replacing it, so triggers learnt before the load stay live.
    mappings.update ([&] (MappingList& list)
    {
        for (const auto& stored : storedMap)
        {
            const auto entry = entryFromStoredTree (stored);
            // Also sees entries added earlier in this loop. The test is made on the existing
            // entry, so one without a device keeps out the same trigger from any device.
            const bool repeated = std::any_of (list.begin(), list.end(),
                                               [&] (const MidiMapEntry& existing) { return existing.isSameMapping (entry); });
            if (repeated)
                continue; // a repeated entry is skipped; the entries after it still count

            list.add (entry);
            deviceNames.addIfNotAlreadyThere (entry.device);
        }
    });

    // These are in the live list already and need adding to the tree alone. Copies are appended
    // because a tree node can have just one parent. When the same settings came in again,
    // learntBefore is an invalid tree without children and nothing happens.
    for (const auto& learnt : learntBefore)
    {
        const auto entry = entryFromStoredTree (learnt);
        const bool stored = std::any_of (storedMap.begin(), storedMap.end(), [&] (const juce::ValueTree& other)
                                         { return entryFromStoredTree (other).isSameMapping (entry); });
        if (! stored)
            storedMap.appendChild (learnt.createCopy(), nullptr);
    }
}
