#include "framework/ArchivePath.h"

#include <sys/stat.h>

namespace
{
enum class Kind { missing, link, other };

/** The file system's limit for one name. */
constexpr int maxComponentBytes = 255;

/** One lstat() per step: cheaper than juce::File's link test, which reads the link's target. */
Kind kindOf (const juce::String& path)
{
    struct stat info;
    if (::lstat (path.toRawUTF8(), &info) != 0)
        return Kind::missing;
    return S_ISLNK (info.st_mode) ? Kind::link : Kind::other;
}

bool isDriveLetter (const juce::String& component)
{
    return component.length() == 2 && component[1] == ':' && juce::CharacterFunctions::isLetter (component[0]);
}

juce::String whyComponentRefused (const juce::String& component, bool isFirst)
{
    if (component.isEmpty())
        return "has an empty path component";
    if (component == "..")
        return "leaves the target folder";
    if (component == ".")
        return "has a \".\" path component";
    if ((int) component.getNumBytesAsUTF8() > maxComponentBytes)
        return "has a name longer than " + juce::String (maxComponentBytes) + " bytes";
    if (isFirst && isDriveLetter (component))
        return "leaves the target folder";
    return {};
}
} // namespace

ArchivePath ArchivePath::of (const juce::String& repairedName)
{
    ArchivePath path;
    const auto refuse = [&path] (const juce::String& why)
    {
        path.parts.clear();
        path.refusal = why;
        return path;
    };

    if (repairedName.getNumBytesAsUTF8() > (size_t) maxNameBytes)
        return refuse ("name longer than " + juce::String (maxNameBytes) + " bytes");

    auto text = repairedName.replaceCharacter ('\\', '/');
    if (text.isEmpty() || text.startsWithChar ('/'))
        return refuse ("leaves the target folder");

    path.folder = text.endsWithChar ('/');
    if (path.folder)
        text = text.dropLastCharacters (1);

    path.parts = juce::StringArray::fromTokens (text, "/", "");
    for (int i = 0; i < path.parts.size(); ++i)
        if (const auto why = whyComponentRefused (path.parts[i], i == 0); why.isNotEmpty())
            return refuse (why);
    return path;
}

juce::String ArchivePath::lowerCaseExtension() const
{
    const auto& last = parts[parts.size() - 1];
    const auto dot = last.lastIndexOfChar ('.');
    return dot < 0 ? juce::String() : last.substring (dot).toLowerCase();
}

juce::File ArchivePath::below (const juce::File& root, int firstComponent) const
{
    if (isRefused() || parts.isEmpty())
        return {};
    auto path = root.getFullPathName();
    for (int i = firstComponent; i < parts.size(); ++i)
        path << juce::File::getSeparatorChar() << parts[i];
    return juce::File (path);
}

bool ArchivePath::reaches (const juce::File& root, const juce::File& place) const
{
    if (isRefused() || parts.isEmpty())
        return false;
    const auto full = below (root).getFullPathName();
    const auto placePath = place.getFullPathName();
    return full == placePath || full.startsWith (placePath + juce::File::getSeparatorString());
}

bool ArchivePath::leadsThroughLink (const juce::File& root, int firstComponent) const
{
    auto path = root.getFullPathName();
    for (int i = firstComponent; i < parts.size(); ++i)
    {
        path << juce::File::getSeparatorChar() << parts[i];
        const auto kind = kindOf (path);
        if (kind == Kind::link)
            return true;
        if (kind == Kind::missing)
            break; // nothing further down exists yet either
    }
    return false;
}
