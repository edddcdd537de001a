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

/** Whether `ancestor` is a folder above `path` (both real paths; a folder is not its own). */
bool isAbove (const std::string& ancestor, const std::string& path)
{
    if (ancestor.size() >= path.size() || path.compare (0, ancestor.size(), ancestor) != 0)
        return false;
    return ancestor.back() == '/' || path[ancestor.size()] == '/';
}

/** Where a folder was reached from: the real path of the folder it was found in. */
struct ToWalk
{
    juce::File folder;
    int depth = 0;
    std::string foundIn;
};
} // namespace

juce::StringArray PluginFolderSearch::find (const juce::FileSearchPath& folders, bool recursive,
                                            const std::function<bool (const juce::String&)>& isPlugin, Limits limits,
                                            const Progress& progress)
{
    juce::StringArray found;
    std::set<juce::String> foundOnce;
    std::set<std::string> walked;
    std::vector<std::string> searched;  // the real paths of the folders asked for
    std::vector<ToWalk> toWalk;
    for (int i = folders.getNumPaths(); --i >= 0;)
    {
        toWalk.push_back ({ folders[i], 0, {} });
        if (auto real = realPathOf (folders[i]); ! real.empty())
            searched.push_back (std::move (real));
    }

    // A link to a folder above one being searched, or above the folder it sits in, leads back
    // into the tree: walking it would walk everything around the tree (a link to the parent of
    // ~/.vst3 the whole home folder). Links that lead elsewhere are followed.
    const auto leadsBackUp = [&searched] (const std::string& real, const std::string& foundIn)
    {
        if (isAbove (real, foundIn))
            return true;
        for (const auto& folder : searched)
            if (isAbove (real, folder))
                return true;
        return false;
    };

    constexpr int entriesPerReport = 256;
    int entries = 0;
    while (! toWalk.empty() && (int) walked.size() < limits.maxFolders)
    {
        if (progress && ! progress ((int) walked.size(), entries))
            return found;
        const auto [folder, depth, foundIn] = toWalk.back();
        toWalk.pop_back();
        const auto real = realPathOf (folder);
        if (real.empty() || (depth > 0 && leadsBackUp (real, foundIn)) || ! walked.insert (real).second)
            continue;  // gone, or leading back into the tree (walked already, or above it)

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
            toWalk.push_back ({ subFolders[i], depth + 1, real });
    }
    return found;
}

#if JUCE_PLUGINHOST_VST3
bool BoundedVST3Format::isBundle (const juce::File& folder)
{
    // A bundle holds its library as Contents/<architecture>-linux/<name>.so, <name> being the
    // bundle's own name without ".vst3"; for any architecture, so that a bundle built only for
    // another machine is still listed (and its scan says why it does not load).
    const auto name = folder.getFileNameWithoutExtension();
    if (name.isEmpty())
        return false;
    for (const auto& entry : juce::RangedDirectoryIterator (folder.getChildFile ("Contents"), false, "*-linux",
                                                            juce::File::findDirectories))
        if (entry.getFile().getChildFile (name + ".so").existsAsFile())
            return true;
    return false;
}

bool BoundedVST3Format::fileMightContainThisPluginType (const juce::String& fileOrIdentifier)
{
    // JUCE takes any existing entry named *.vst3, so an ordinary folder so named (".vst3", a
    // maker's folder "Plugins.vst3") was offered as a plug-in that then failed to load.
    if (! juce::VST3PluginFormat::fileMightContainThisPluginType (fileOrIdentifier))
        return false;
    const auto file = juce::File::createFileWithoutCheckingPath (fileOrIdentifier);
    return ! file.isDirectory() || isBundle (file);
}

juce::StringArray BoundedVST3Format::searchPathsForPlugins (const juce::FileSearchPath& folders, bool recursive, bool)
{
    return PluginFolderSearch::find (folders, recursive,
                                     [this] (const juce::String& path) { return fileMightContainThisPluginType (path); },
                                     {});
}
#endif
