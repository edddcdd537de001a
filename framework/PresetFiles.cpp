#include "PresetFiles.h"

#include "framework/SafeFiles.h"
#include "framework/XmlReader.h"

#include <string>
#include <string_view>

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
namespace
{
const juce::String extension { ".fx" };

/** How much of a file's head holds its root element's start tag, with every metadata
    attribute of any preset but one with pages of comments (that file is read whole). */
constexpr int headBytes = 64 * 1024;

/** Where the root element's start tag of an XML document ends (just past its ">"), or 0 when
    the head does not show it plainly: before it only the declaration, processing
    instructions, comments and white space. */
size_t endOfRootStartTag (const char* text, size_t size)
{
    const std::string_view head (text, size);
    size_t at = 0;
    for (;;)
    {
        at = head.find_first_not_of (" \t\r\n", at);
        if (at == std::string_view::npos || head[at] != '<' || at + 1 >= size)
            return 0;
        const auto skipPast = [&] (std::string_view end)
        {
            const auto found = head.find (end, at);
            return found == std::string_view::npos ? std::string_view::npos : found + end.size();
        };
        if (head[at + 1] == '?')
            at = skipPast ("?>");
        else if (head.substr (at, 4) == "<!--")
            at = skipPast ("-->");
        else if (head[at + 1] == '!')
            return 0; // a document type: left to the whole reader, which refuses it
        else
            break;
        if (at == std::string_view::npos)
            return 0;
    }

    char quote = 0;
    for (auto i = at + 1; i < size; ++i)
    {
        const char c = head[i];
        if (quote != 0)
            quote = c == quote ? 0 : quote;
        else if (c == '"' || c == '\'')
            quote = c;
        else if (c == '>')
            return i + 1;
    }
    return 0;
}

/** The preset file's root element, without its children: parsed from the head of the file
    closed after the root's start tag, or from the whole file when the head does not hold it. */
std::unique_ptr<juce::XmlElement> readRootElement (const juce::File& file, juce::String& error)
{
    const auto stream = SafeFiles::openPlainFile (file, maxFileSize);
    if (stream == nullptr)
    {
        error = "not a readable plain file";
        return {};
    }
    juce::MemoryBlock head;
    stream->readIntoMemoryBlock (head, headBytes);
    const auto* text = static_cast<const char*> (head.getData());
    const auto end = endOfRootStartTag (text, head.getSize());
    if (end == 0)
        return XmlReader::parseFile (file, error, xmlLimits());

    std::string document (text, end);
    if (document.compare (document.size() - 2, 2, "/>") != 0)
        document.insert (document.size() - 1, "/");
    return XmlReader::parse (document.data(), document.size(), error, xmlLimits());
}
} // namespace

juce::String fileNameFor (const juce::String& presetName)
{
    const auto segment = SafeFiles::fileNameSegmentFor (formatPresetName (presetName));
    return segment.isEmpty() ? juce::String() : segment + extension;
}

juce::String legacyFileNameFor (const juce::String& presetName)
{
    const auto legal = SafeFiles::legalFileNameSegment (formatPresetName (presetName));
    return legal.isEmpty() ? juce::String() : legal + extension;
}

juce::String presetNameOf (const juce::File& file)
{
    const auto stem = file.getFileNameWithoutExtension();
    if (SafeFiles::isCutFileNameSegment (stem))
    {
        juce::String stored;
        if (readStoredName (file, stored).wasOk() && stored.isNotEmpty())
            return stored;
    }
    return SafeFiles::nameOfFileNameSegment (stem);
}

juce::Result readStoredName (const juce::File& file, juce::String& name)
{
    name.clear();
    juce::String error;
    const auto root = readRootElement (file, error);
    if (root == nullptr)
        return juce::Result::fail ("Not a preset file: " + file.getFullPathName() + " (" + error + ")");
    name = root->getStringAttribute ("name");
    if (name.isEmpty())
        name = root->getStringAttribute ("preset_name");
    return juce::Result::ok();
}

juce::Result checkReplaceable (const juce::File& target, const juce::String& presetName)
{
    if (! target.exists())
        return juce::Result::ok();

    juce::String stored;
    if (const auto read = readStoredName (target, stored); read.failed())
        return juce::Result::fail (target.getFullPathName() + " is in the way and does not read as a preset");
    if (stored.isEmpty())
        stored = SafeFiles::nameOfFileNameSegment (target.getFileNameWithoutExtension());
    if (formatPresetName (stored).equalsIgnoreCase (formatPresetName (presetName)))
        return juce::Result::ok();
    return juce::Result::fail (target.getFullPathName() + " holds the preset \"" + stored + "\"");
}

juce::File processorFolder (const juce::File& root, const juce::String& processorName)
{
    const auto legal = SafeFiles::legalFileNameSegment (processorName);
    return legal.isEmpty() || root == juce::File() ? juce::File() : root.getChildFile (legal);
}

juce::File packFolder (const juce::File& processorFolder, const juce::String& packName)
{
    // A pack name with nothing legal in it (".", "..", "~", spaces) names no folder of its own.
    if (SafeFiles::legalFileNameSegment (packName).isEmpty())
        return {};
    return SafeFiles::childOf (processorFolder, SafeFiles::fileNameSegmentFor (packName));
}

juce::String packNameOf (const juce::File& folder)
{
    return SafeFiles::nameOfFileNameSegment (folder.getFileName());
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

juce::File findPresetIn (const juce::File& processorFolder, const juce::String& presetName)
{
    const auto fileName = fileNameFor (presetName);
    if (fileName.isEmpty())
        return {};
    if (auto found = findPreferringUserPack (processorFolder, fileName); found != juce::File())
        return found;

    // Saved by an older version under a name several presets shared: it is this preset's only
    // when it says so itself.
    const auto legacyName = legacyFileNameFor (presetName);
    if (legacyName.isEmpty() || legacyName.equalsIgnoreCase (fileName))
        return {};
    const auto older = findPreferringUserPack (processorFolder, legacyName);
    return older != juce::File() && checkReplaceable (older, presetName).wasOk() ? older : juce::File();
}

SafeFiles::ReadResult readPresetTree (const juce::File& file, juce::ValueTree& result)
{
    using SafeFiles::ReadResult;
    result = {};
    if (! file.existsAsFile())
        return ReadResult (juce::Result::fail ("No preset file: " + file.getFullPathName()));
    juce::String error;
    XmlReader::Outcome outcome;
    const auto xml = XmlReader::parseFile (file, error, xmlLimits(),
                                           [] { return juce::Thread::currentThreadShouldExit(); }, outcome);
    if (outcome == XmlReader::Outcome::stopped)
        return ReadResult::stoppedReading (file);
    if (xml == nullptr)
        return ReadResult (juce::Result::fail ("Preset file does not parse: " + file.getFullPathName() + " (" + error + ")"));
    if (xml->getFirstChildElement() == nullptr)
        return ReadResult (juce::Result::fail ("Preset file holds no state: " + file.getFullPathName()));

    result = juce::ValueTree::fromXml (*xml);
    return ReadResult (result.isValid() ? juce::Result::ok()
                                        : juce::Result::fail ("Preset file is not a value tree: " + file.getFullPathName()));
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
