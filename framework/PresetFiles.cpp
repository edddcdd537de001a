#include "PresetFiles.h"

#include "framework/FilePlacer.h"
#include "framework/SafeFiles.h"
#include "framework/UnicodeForms.h"
#include "framework/XmlReader.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>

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

/** How the names of one preset may differ, for the message that refuses another of them. */
const juce::String differencesText { "letter case, accents, letter widths, spaces or invisible characters" };

/** Numbered file names a save tries beside a name that is taken, far more than anyone keeps. */
constexpr int maxFileNumber = 10000;

/** How much of a file's head holds its root element's start tag, with every metadata
    attribute of any preset but one with pages of comments (that file is read whole). */
constexpr int headBytes = 64 * 1024;
constexpr int firstHeadBytes = 4 * 1024;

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

/** The root element of a document whose first `end` bytes hold its start tag, parsed from
    those bytes alone (closed after the start tag), without its children. */
std::unique_ptr<juce::XmlElement> rootElementIn (const char* text, size_t end, juce::String& error)
{
    std::string document (text, end);
    if (document.compare (document.size() - 2, 2, "/>") != 0)
        document.insert (document.size() - 1, "/");
    return XmlReader::parse (document.data(), document.size(), error, xmlLimits());
}

/** The preset file's root element, without its children: parsed from the head of the file
    closed after the root's start tag, or from the whole file when the head does not hold it.
    The head is read a little at first (a preset's metadata is short), more only when needed:
    listing a folder of thousands reads each file's first few kilobytes. */
std::unique_ptr<juce::XmlElement> readRootElement (const juce::File& file, juce::String& error)
{
    const auto stream = SafeFiles::openPlainFile (file, maxFileSize);
    if (stream == nullptr)
    {
        error = "not a readable plain file";
        return {};
    }
    juce::MemoryBlock head;
    size_t end = 0;
    for (const int want : { firstHeadBytes, headBytes })
    {
        if (const auto more = want - (int) head.getSize(); more > 0)
            stream->readIntoMemoryBlock (head, more);
        end = endOfRootStartTag (static_cast<const char*> (head.getData()), head.getSize());
        if (end != 0 || stream->isExhausted())
            break;
    }
    if (end == 0)
        return XmlReader::parseFile (file, error, xmlLimits());
    return rootElementIn (static_cast<const char*> (head.getData()), end, error);
}

/** The name a root element stores for its preset ("name", else "preset_name"). */
juce::String storedNameOf (const juce::XmlElement& root)
{
    const auto name = root.getStringAttribute ("name");
    return name.isNotEmpty() ? name : root.getStringAttribute ("preset_name");
}

/** False for a name holding broken UTF-8 (read from a damaged blob), which walking its
    characters would run past the end of: such a name names no file and is compared as it is. */
bool isWalkable (const juce::String& name)
{
    return juce::CharPointer_UTF8::isValidString (name.toRawUTF8(), (int) name.getNumBytesAsUTF8() + 1);
}

/** The key of a name already in its canonical form. Folding a letter's case may leave a
    compatibility form (or take one apart): the folded text is brought to its form again. */
juce::String keyOfCanonical (const juce::String& canonical)
{
    return UnicodeForms::lookAlikeForm (UnicodeForms::caseFolded (canonical));
}

/** Namings of the files seen, by path, with the stamp each was read at (its size, time to the
    nanosecond and identity: JUCE's times are whole seconds here, and a file rewritten within one
    may hold another name). */
class NamingCache
{
public:
    Naming get (const juce::File& file)
    {
        const auto stamp = SafeFiles::stampOf (file);
        const auto path = file.getFullPathName().toStdString();
        {
            const juce::ScopedLock sl (lock);
            if (const auto found = entries.find (path); found != entries.end() && found->second.first == stamp)
                return found->second.second;
        }
        // Read outside the lock; the stamp taken before the read makes a file changed meanwhile
        // read again next time.
        auto naming = read (file);
        const juce::ScopedLock sl (lock);
        if (entries.size() >= maxEntries)
            entries.clear();
        entries[path] = { stamp, naming };
        return naming;
    }

private:
    static Naming read (const juce::File& file)
    {
        Naming naming;
        juce::String stored;
        naming.reads = readStoredName (file, stored).wasOk();
        // A name cut for its length that its file does not complete stands as far as it goes.
        naming.listed = stored.isNotEmpty() ? stored : SafeFiles::nameOfFileNameSegment (file.getFileNameWithoutExtension());
        naming.canonical = canonicalName (naming.listed);
        naming.key = keyOfCanonical (naming.canonical);
        return naming;
    }

    /** Far more presets than any library holds; past it the cache starts again. */
    static constexpr size_t maxEntries = 200000;

    juce::CriticalSection lock;
    std::unordered_map<std::string, std::pair<SafeFiles::Stamp, Naming>> entries;
};

NamingCache& namingCache()
{
    static NamingCache cache;
    return cache;
}

/** A file that holds the preset a load or a save looks for, with what orders it among others. */
struct Holder
{
    juce::File file;
    int rank = 0;  // the folder's place, and the user's own pack before the others in it
    juce::Time time;

    bool isBetterThan (const Holder& other) const
    {
        if (other.file == juce::File() || rank != other.rank)
            return other.file == juce::File() || rank < other.rank;
        if (time != other.time)
            return time > other.time;
        return file.getFullPathName() < other.file.getFullPathName();
    }
};

int rankOf (const juce::File& file, const juce::File& processorFolder, int folderIndex)
{
    const bool own = file.getParentDirectory() == packFolder (processorFolder, userPackName);
    return folderIndex * 2 + (own ? 0 : 1);
}
} // namespace

juce::String canonicalName (const juce::String& presetName)
{
    return isWalkable (presetName) ? UnicodeForms::lookAlikeForm (presetName) : presetName;
}

juce::String nameKey (const juce::String& presetName)
{
    return keyOfCanonical (canonicalName (presetName));
}

juce::String newName (const juce::String& typed)
{
    return isWalkable (typed) ? UnicodeForms::withoutInvisibles (typed) : typed;
}

juce::String fileNameFor (const juce::String& presetName)
{
    if (! isWalkable (presetName))
        return {};
    const auto segment = SafeFiles::fileNameSegmentFor (presetName.trimEnd());
    return segment.isEmpty() ? juce::String() : segment + extension;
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
    name = storedNameOf (*root);
    return juce::Result::ok();
}

juce::Result readStoredName (const juce::MemoryBlock& content, juce::String& name)
{
    name.clear();
    juce::String error;
    const auto* text = static_cast<const char*> (content.getData());
    const auto end = endOfRootStartTag (text, content.getSize());
    const auto root = end != 0 ? rootElementIn (text, end, error) : XmlReader::parse (text, content.getSize(), error, xmlLimits());
    if (root == nullptr)
        return juce::Result::fail ("Not a preset (" + error + ")");
    name = storedNameOf (*root);
    return juce::Result::ok();
}

Naming namingOf (const juce::File& file)
{
    return namingCache().get (file);
}

juce::String listedNameOf (const juce::File& file)
{
    return namingOf (file).listed;
}

void forEachPresetFile (const juce::File& folder,
                        const std::function<bool (const juce::File&, const Naming&, juce::Time)>& visit)
{
    if (folder == juce::File() || ! folder.isDirectory())
        return;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*" + extension, juce::File::findFiles,
                                                             juce::File::FollowSymlinks::noCycles))
    {
        if (juce::Thread::currentThreadShouldExit())
            return;
        if (entry.isHidden())
            continue;
        const auto file = entry.getFile();
        if (! visit (file, namingOf (file), entry.getModificationTime()))
            return;
    }
}

void sortNames (juce::StringArray& names, bool natural)
{
    std::sort (names.begin(), names.end(), [natural] (const juce::String& a, const juce::String& b)
    {
        const int order = natural ? a.compareNatural (b, false) : a.compareIgnoreCase (b);
        return order != 0 ? order < 0 : a.compare (b) < 0;
    });
}

int indexOfName (const juce::StringArray& names, const juce::String& presetName)
{
    if (const int exact = names.indexOf (presetName); exact >= 0 || presetName.isEmpty())
        return exact;
    const auto canonical = canonicalName (presetName);
    const auto key = keyOfCanonical (canonical);
    int otherCase = -1, otherCases = 0;
    for (int i = 0; i < names.size(); ++i)
    {
        const auto other = canonicalName (names[i]);
        if (other == canonical)
            return i;
        if (keyOfCanonical (other) == key && otherCases++ == 0)
            otherCase = i;
    }
    return otherCases == 1 ? otherCase : -1;
}

juce::File findPreset (const juce::Array<juce::File>& processorFolders, const juce::String& presetName)
{
    if (fileNameFor (presetName).isEmpty())
        return {};
    const auto canonical = canonicalName (presetName);
    const auto key = keyOfCanonical (canonical);

    Holder exact, sameText, otherCase;
    juce::String otherCaseName;
    bool severalOtherCases = false;
    for (int i = 0; i < processorFolders.size(); ++i)
    {
        forEachPresetFile (processorFolders[i], [&] (const juce::File& file, const Naming& naming, juce::Time time)
        {
            Holder* best = nullptr;
            if (naming.listed == presetName)
                best = &exact;
            else if (naming.canonical == canonical)
                best = &sameText;
            else if (naming.key == key)
            {
                best = &otherCase;
                severalOtherCases = severalOtherCases || (otherCaseName.isNotEmpty() && otherCaseName != naming.canonical);
                otherCaseName = naming.canonical;
            }
            if (best != nullptr)
                if (const Holder holder { file, rankOf (file, processorFolders[i], i), time }; holder.isBetterThan (*best))
                    *best = holder;
            return true;
        });
    }
    for (const auto* best : { &exact, &sameText })
        if (best->file != juce::File())
            return best->file;
    // A name asked for in other letters is this preset's only when no other preset has it.
    return severalOtherCases ? juce::File() : otherCase.file;
}

juce::Result placeForSave (const juce::Array<juce::File>& processorFolders, const juce::File& packFolder,
                           const juce::String& presetName, juce::File& target)
{
    target = juce::File();
    const auto fileName = fileNameFor (presetName);
    if (fileName.isEmpty() || packFolder == juce::File())
        return juce::Result::fail ("it has no name");

    const auto key = nameKey (presetName);
    bool exists = false;
    juce::String otherName;
    Holder own;
    for (int i = 0; i < processorFolders.size(); ++i)
    {
        forEachPresetFile (processorFolders[i], [&] (const juce::File& file, const Naming& naming, juce::Time time)
        {
            if (naming.key != key)
                return true;
            if (naming.listed != presetName)
            {
                otherName = naming.listed;
                return true;
            }
            exists = true;
            if (file.getParentDirectory() == packFolder && naming.reads)
                if (const Holder holder { file, 0, time }; holder.isBetterThan (own))
                    own = holder;
            return true;
        });
    }

    if (juce::Thread::currentThreadShouldExit())
        return juce::Result::fail ("stopped before its name was checked");
    if (! exists && otherName.isNotEmpty())
        return juce::Result::fail ("\"" + presetName + "\" is the preset \"" + otherName
                                   + "\" written differently (" + differencesText + "); save it as \""
                                   + otherName + "\" to replace it");

    if (own.file != juce::File())
    {
        target = own.file;
        return juce::Result::ok();
    }
    // A file in the way holds another preset (one an older version saved under a shortened
    // name: "Drift.fx" holding "~Drift") or something else: it is never replaced, and the new
    // preset takes the first free name beside it, "Drift (2).fx".
    for (int number = 1; number <= maxFileNumber; ++number)
    {
        target = SafeFiles::childOf (packFolder, FilePlacer::numberedName (fileName, number));
        if (target == juce::File())
            return juce::Result::fail ("its name cannot name a file");
        if (! target.exists() && ! target.isSymbolicLink())
            return juce::Result::ok();
    }
    target = juce::File();
    return juce::Result::fail ("every file name it could take in " + packFolder.getFullPathName() + " is taken");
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
