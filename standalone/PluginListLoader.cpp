#include "standalone/PluginListLoader.h"

#include "framework/HandedOffWork.h"

PluginListLoader::PluginListLoader (juce::KnownPluginList& listToFill, const juce::File& fileToRead,
                                    const XmlReader::Limits& readerLimits, std::function<void (const juce::Result&)> onDone)
    : juce::Thread ("Plug-in List"),  // within the 15 bytes the system keeps of a thread's name
      list (listToFill),
      file (fileToRead),
      limits (readerLimits),
      done (std::move (onDone))
{
}

void PluginListLoader::start()
{
    startThread();
}

void PluginListLoader::askToStop()
{
    signalThreadShouldExit();
}

PluginListLoader::~PluginListLoader()
{
    askToStop();
    waitForThreadToExit (-1);  // every step of the read, the parse included, watches for the exit
    cancelPendingUpdate();
    stopTimer();
    // Thousands of entries not taken yet: freed where nobody waits for them.
    HandedOffWork::release (std::move (descriptions));
    HandedOffWork::release (std::move (blacklisted));
}

void PluginListLoader::run()
{
    // A read this thread is asked to stop is not done: nothing is handed to the list, so the
    // list is not written over, and the file is read again next time.
    // What the last close left to be written (a change of the list) is written first.
    if (! HandedOffWork::waitUntilDone ([this] { return threadShouldExit(); }))
        return;
    if (! file.exists())
    {
        triggerAsyncUpdate();  // nothing to take: the list starts empty
        return;
    }

    juce::String error;
    XmlReader::Outcome outcome;
    auto xml = XmlReader::parseFile (file, error, limits, [this] { return threadShouldExit(); }, outcome);
    if (outcome == XmlReader::Outcome::stopped)
        return;
    if (xml == nullptr)
    {
        read = juce::Result::fail (error);
    }
    else if (xml->hasTagName ("KNOWNPLUGINS"))
    {
        for (const auto* entry : xml->getChildIterator())
        {
            if (threadShouldExit())
            {
                HandedOffWork::release (std::move (xml));
                return;
            }
            juce::PluginDescription description;
            if (entry->hasTagName ("BLACKLISTED"))
                blacklisted.add (entry->getStringAttribute ("id"));
            else if (description.loadFromXml (*entry))
                descriptions.add (description);
        }
    }
    HandedOffWork::release (std::move (xml));  // its freeing is no part of the read
    triggerAsyncUpdate();
}

void PluginListLoader::handleAsyncUpdate()
{
    if (read.failed())
        finish (read);
    else
        startTimer (1);
}

void PluginListLoader::timerCallback()
{
    // The timer thread posts its next call as soon as a slice has ended, and on Linux the
    // message thread runs every call posted while it empties its queue in the same turn: back
    // to back, slices would hold the window system's events for as long as the whole list took.
    // Each slice is followed by as long again with none, so the turn ends between them.
    const auto now = juce::Time::getMillisecondCounterHiRes();
    if (now < nextSliceAt)
        return;
    const auto due = now + sliceMs;
    while (juce::Time::getMillisecondCounterHiRes() < due)
    {
        if (nextDescription < descriptions.size())
            list.addType (descriptions.getReference (nextDescription++));
        else if (nextBlacklisted < blacklisted.size())
            list.addToBlacklist (blacklisted[nextBlacklisted++]);
        else
        {
            finish (read);
            return;
        }
    }
    nextSliceAt = juce::Time::getMillisecondCounterHiRes() + sliceMs;
}

void PluginListLoader::finish (const juce::Result& outcome)
{
    stopTimer();
    finished = true;
    descriptions.clearQuick();
    blacklisted.clearQuick();
    if (done)
        done (outcome);
}
