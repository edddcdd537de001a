#include "standalone/PluginListLoader.h"

PluginListLoader::PluginListLoader (juce::KnownPluginList& listToFill, const juce::File& fileToRead,
                                    const XmlReader::Limits& readerLimits, std::function<void (const juce::Result&)> onDone)
    : juce::Thread ("Reading the plug-in list"),
      list (listToFill),
      file (fileToRead),
      limits (readerLimits),
      done (std::move (onDone))
{
    startThread();
}

PluginListLoader::~PluginListLoader()
{
    signalThreadShouldExit();
    waitForThreadToExit (-1);  // a read is bounded by the limits, the rest checks for the exit
    cancelPendingUpdate();
    stopTimer();
}

void PluginListLoader::run()
{
    juce::String error;
    const auto xml = XmlReader::parseFile (file, error, limits);
    if (xml == nullptr)
    {
        read = juce::Result::fail (error);
    }
    else if (xml->hasTagName ("KNOWNPLUGINS"))
    {
        for (const auto* entry : xml->getChildIterator())
        {
            if (threadShouldExit())
                return;
            juce::PluginDescription description;
            if (entry->hasTagName ("BLACKLISTED"))
                blacklisted.add (entry->getStringAttribute ("id"));
            else if (description.loadFromXml (*entry))
                descriptions.add (description);
        }
    }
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
    const auto due = juce::Time::getMillisecondCounterHiRes() + sliceMs;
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
