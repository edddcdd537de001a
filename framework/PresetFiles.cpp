#include "PresetFiles.h"

#include "framework/SafeFiles.h"
#include "framework/XmlReader.h"

juce::String formatPresetName (const juce::String& name)
{
    // A name read from a damaged file or blob may hold broken UTF-8, which walking its
    // characters would run past the end of: such a name formats to nothing.
    if (! juce::CharPointer_UTF8::isValidString (name.toRawUTF8(), (int) name.getNumBytesAsUTF8() + 1))
        return {};

    juce::String result;
    bool startOfWord = true;
    bool firstCharacter = true;

    for (const auto c : name)
    {
        const bool isFirst = std::exchange (firstCharacter, false);
        const auto last = result.getLastCharacter();

        if (juce::CharacterFunctions::isUpperCase (c) && juce::CharacterFunctions::isLowerCase (last))
            result << ' ';

        if (juce::CharacterFunctions::isWhitespace (c) || c == '_')
        {
            startOfWord = true;
            continue;
        }

        if (startOfWord)
        {
            const bool endsInSpace = result.isNotEmpty() && juce::CharacterFunctions::isWhitespace (result.getLastCharacter());
            if (! isFirst && ! endsInSpace)
                result << ' ';
            result << juce::String::charToString (juce::CharacterFunctions::toUpperCase (c));
            startOfWord = false;
        }
        else
        {
            result << juce::String::charToString (c);
        }
    }
    return result;
}

juce::String toNativePath (const juce::String& path)
{
   #if JUCE_WINDOWS
    auto native = path.replaceCharacter ('/', '\\');
    if (native.startsWithChar ('\\'))
        native = "C:" + native;
    return native;
   #else
    return path;
   #endif
}

void traceValueTree (const juce::ValueTree& tree)
{
    for (const auto& child : tree)
        traceValueTree (child);
}

void writeTreeTrace (const juce::ValueTree& tree, const juce::File& file, int depth)
{
    file.appendText (PresetFiles::treeTraceText (tree, depth), false, false, nullptr);
}

namespace PresetFiles
{
juce::String fileNameFor (const juce::String& presetName)
{
    const auto legal = SafeFiles::legalFileNameSegment (formatPresetName (presetName));
    return legal.isEmpty() ? juce::String() : legal + ".fx";
}

juce::File processorFolder (const juce::File& root, const juce::String& processorName)
{
    const auto legal = SafeFiles::legalFileNameSegment (processorName);
    return legal.isEmpty() || root == juce::File() ? juce::File() : root.getChildFile (legal);
}

juce::File findNewest (const juce::File& folder, const juce::String& fileName)
{
    if (fileName.isEmpty() || ! folder.isDirectory())
        return {};

    juce::File newest;
    juce::Time newestTime;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles,
                                                             juce::File::FollowSymlinks::noCycles))
    {
        const auto file = entry.getFile();
        if (! file.getFileName().equalsIgnoreCase (fileName))
            continue;
        const auto time = file.getLastModificationTime();
        if (newest == juce::File() || time > newestTime)
        {
            newest = file;
            newestTime = time;
        }
    }
    return newest;
}

XmlReader::Limits xmlLimits()
{
    XmlReader::Limits limits;
    limits.maxBytes = (size_t) maxFileSize;
    // As many entries as a host state may hold (a quarter more than the largest state the
    // product writes, 16,441 nodes) plus the preset's own: loading stays well inside 100 ms
    // of the message thread, where the reader's own 200,000 took over half a second.
    limits.maxElements = 20480 + 2;
    // Likewise the host state's different names (ten times the 769 of the largest state the
    // product writes) and the preset's own. Each new name costs a search through every name in
    // the process: a preset of 800,000 of them held its reader for seconds.
    limits.maxDistinctNames = 8192 + 1024;
    // And their bytes: sixty times the 4,128 of that largest state (whose longest name has 26).
    // 9,216 names of 790 bytes that differ at their ends held the reader for seconds.
    limits.maxDistinctNameBytes = 256 * 1024;
    return limits;
}

juce::File findPreferringUserPack (const juce::File& processorFolder, const juce::String& fileName)
{
    if (processorFolder == juce::File())
        return {};
    if (auto own = findNewest (processorFolder.getChildFile (userPackName), fileName); own != juce::File())
        return own;
    return findNewest (processorFolder, fileName);
}

juce::Result readPresetTree (const juce::File& file, juce::ValueTree& result)
{
    result = {};
    if (! file.existsAsFile())
        return juce::Result::fail ("No preset file: " + file.getFullPathName());
    juce::String error;
    const auto xml = XmlReader::parseFile (file, error, xmlLimits());
    if (xml == nullptr)
        return juce::Result::fail ("Preset file does not parse: " + file.getFullPathName() + " (" + error + ")");
    if (xml->getFirstChildElement() == nullptr)
        return juce::Result::fail ("Preset file holds no state: " + file.getFullPathName());

    result = juce::ValueTree::fromXml (*xml);
    return result.isValid() ? juce::Result::ok()
                            : juce::Result::fail ("Preset file is not a value tree: " + file.getFullPathName());
}

juce::Result writePresetTree (const juce::File& target, const juce::ValueTree& tree)
{
    const auto xml = tree.createXml();
    if (xml == nullptr)
        return juce::Result::fail ("Nothing to write to " + target.getFullPathName());

    const auto text = xml->toString();
    const auto utf8 = text.toUTF8();
    return SafeFiles::writeFileAtomically (target, utf8.getAddress(), utf8.sizeInBytes() - 1);
}

juce::String treeTraceText (const juce::ValueTree& tree, int depth)
{
    const auto indent = juce::String::repeatedString ("  ", depth);
    juce::String text;
    text << indent << "<" << tree.getType().toString() << ">\r\n";
    for (int i = 0; i < tree.getNumProperties(); ++i)
    {
        const auto name = tree.getPropertyName (i);
        const auto& value = tree.getProperty (name);
        text << indent << "  " << name.toString() << " [isObject: " << (value.isObject() ? 1 : 0)
             << "] = " << value.toString() << "\r\n";
    }
    for (const auto& child : tree)
        text << treeTraceText (child, depth + 1);
    text << indent << "</" << tree.getType().toString() << ">\r\n";
    return text;
}
} // namespace PresetFiles
