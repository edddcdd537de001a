#include "standalone/PluginFolderSearch.h"

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace
{
/** The folder's path with every link resolved, empty when it cannot be resolved. */
std::string realPathOf (const juce::File& folder)
{
    char* resolved = ::realpath (folder.getFullPathName().toRawUTF8(), nullptr);
    if (resolved == nullptr)
        return {};
    std::string path (resolved);
    ::free (resolved);
    return path;
}
} // namespace

juce::StringArray PluginFolderSearch::find (const juce::FileSearchPath& folders, bool recursive,
                                            const std::function<bool (const juce::String&)>& isPlugin, Limits limits,
                                            const Progress& progress)
{
    juce::StringArray found;
    std::set<juce::String> foundOnce;
    std::set<std::string> walked;
    std::vector<std::pair<juce::File, int>> toWalk;  // folder, depth
    for (int i = folders.getNumPaths(); --i >= 0;)
        toWalk.emplace_back (folders[i], 0);

    constexpr int entriesPerReport = 256;
    int entries = 0;
    while (! toWalk.empty() && (int) walked.size() < limits.maxFolders)
    {
        if (progress && ! progress ((int) walked.size(), entries))
            return found;
        const auto [folder, depth] = toWalk.back();
        toWalk.pop_back();
        const auto real = realPathOf (folder);
        if (real.empty() || ! walked.insert (real).second)
            continue;  // gone, or walked already (a link back into the tree)

        juce::Array<juce::File> subFolders;
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
        {
            if (++entries > limits.maxEntries)
                return found;
            if (progress && entries % entriesPerReport == 0 && ! progress ((int) walked.size(), entries))
                return found;
            const auto file = entry.getFile();
            if (isPlugin (file.getFullPathName()))
            {
                if (foundOnce.insert (file.getFullPathName()).second)
                    found.add (file.getFullPathName());
            }
            else if (recursive && depth < limits.maxDepth && entry.isDirectory())
            {
                subFolders.add (file);
            }
        }
        // Walked in the order found: the last pushed is walked first.
        for (int i = subFolders.size(); --i >= 0;)
            toWalk.emplace_back (subFolders[i], depth + 1);
    }
    return found;
}

#if JUCE_PLUGINHOST_VST3
juce::StringArray BoundedVST3Format::searchPathsForPlugins (const juce::FileSearchPath& folders, bool recursive, bool)
{
    return PluginFolderSearch::find (folders, recursive,
                                     [this] (const juce::String& path) { return fileMightContainThisPluginType (path); },
                                     {});
}
#endif
