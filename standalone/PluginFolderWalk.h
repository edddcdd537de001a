#pragma once

#include "standalone/PluginFolderSearch.h"

#include <atomic>
#include <functional>
#include <memory>

/*  The plug-in folder walk (PluginFolderSearch) on a thread of its own ("Plug-in folder walk"),
    for the plug-in list's window: the message thread only starts it, reads how far it has got
    and hears what it found. */
class PluginFolderWalk : private juce::Thread
{
public:
    using Done = std::function<void (const juce::StringArray& found)>;

    /** Starts walking the folders (and everything below them); `done` runs on the message
        thread with what was found, unless the walk was cancelled or this object deleted first. */
    PluginFolderWalk (const juce::FileSearchPath& folders, std::function<bool (const juce::String&)> isPlugin,
                      Done done, PluginFolderSearch::Limits limits = {});

    /** Cancels the walk and waits for its thread, which stops within an entry or two. */
    ~PluginFolderWalk() override;

    /** Stops the walk; `done` is not called. */
    void cancel();

    bool isWalking() const noexcept { return ! finished.load(); }
    int getFoldersWalked() const noexcept { return folders.load(); }
    int getEntriesSeen() const noexcept { return entries.load(); }

private:
    void run() override;

    const juce::FileSearchPath toWalk;
    const std::function<bool (const juce::String&)> isPlugin;
    const Done done;
    const PluginFolderSearch::Limits limits;
    std::atomic<int> folders { 0 }, entries { 0 };
    std::atomic<bool> finished { false };
    /** What the call posted to the message thread holds: empty once this is gone. */
    const std::shared_ptr<PluginFolderWalk*> alive = std::make_shared<PluginFolderWalk*> (this);

    JUCE_DECLARE_NON_COPYABLE (PluginFolderWalk)
};
