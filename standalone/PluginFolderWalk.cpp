/*
 * Runs one folder search on a background thread, publishes its progress through atomics and posts
 * the result to the message thread.
 */
#include "standalone/PluginFolderWalk.h"

PluginFolderWalk::PluginFolderWalk (const juce::FileSearchPath& foldersToWalk, std::function<bool (const juce::String&)> pluginTest,
                                    Done onDone, PluginFolderSearch::Limits walkLimits)
    : juce::Thread ("Plug-in folder walk"),
      toWalk (foldersToWalk),
      isPlugin (std::move (pluginTest)),
      done (std::move (onDone)),
      limits (walkLimits)
{
    // Started last, once every member run() uses, `alive` included, is initialised.
    startThread();
}

PluginFolderWalk::~PluginFolderWalk()
{
    cancel();
    waitForThreadToExit (-1);
}

void PluginFolderWalk::cancel()
{
    signalThreadShouldExit();
}

void PluginFolderWalk::run()
{
    const auto found = PluginFolderSearch::find (toWalk, true, isPlugin, limits, [this] (int walked, int seen)
    {
        folders = walked;
        entries = seen;
        // False makes find() return what it has so far; the exit check below drops that partial
        // list.
        return ! threadShouldExit();
    });
    finished = true;
    if (threadShouldExit())
        return;
    juce::MessageManager::callAsync ([alive = std::weak_ptr<PluginFolderWalk*> (alive), found]
    {
        // The lock keeps only the pointer alive, not the walk, so delete the walk on the message
        // thread.
        if (const auto self = alive.lock())
            if (auto callback = (*self)->done; callback && ! (*self)->threadShouldExit())
                callback (found);  // a copy: it may delete the walk
    });
}
