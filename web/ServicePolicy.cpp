/*
 * Decides which base addresses and links the client may use, and turns received names into paths
 * below a root folder. One strict parser splits an address, and the base and download checks judge
 * the resulting parts instead of the raw text. Paths are built segment by segment and then checked
 * against the root as a whole. Nothing is kept between calls, and a refusal comes back as false or
 * an empty value.
 */
#include "web/ServicePolicy.h"

#include "framework/SafeFiles.h"

#include <algorithm>

namespace ServicePolicy
{
namespace
{
bool isDigits (const juce::String& text)
{
    return text.isNotEmpty() && text.containsOnly ("0123456789");
}

/** A decimal number without leading zeros (which some readers take as octal), within limit. */
std::optional<int> plainNumber (const juce::String& text, int limit)
{
    // Five digits are enough for 65535 and cannot overflow an int. "0" passes, "010" does not.
    if (! isDigits (text) || text.length() > 5 || (text.length() > 1 && text[0] == '0'))
        return std::nullopt;
    const int value = text.getIntValue();
    return value <= limit ? std::optional<int> (value) : std::nullopt;
}

bool isDottedQuad (const juce::StringArray& labels)
{
    return labels.size() == 4 && std::all_of (labels.begin(), labels.end(), [] (const juce::String& label)
                                              { return plainNumber (label, 255).has_value(); });
}

bool isHostName (const juce::String& host)
{
    if (host.isEmpty() || host.length() > 253 || host.startsWithChar ('.') || host.contains (".."))
        return false;
    if (! host.containsOnly ("abcdefghijklmnopqrstuvwxyz0123456789.-"))
        return false;

    // A host made of numbers is an address: then only a plain dotted quad, nothing that the
    // network layer reads as an abbreviated, octal or hexadecimal one.
    const auto labels = juce::StringArray::fromTokens (host, ".", "");
    // "0x7f.1" has only number-like labels but is no dotted quad, so it is refused; "1.example"
    // has an ordinary label and passes as a name.
    const auto isNumberLike = [] (const juce::String& label)
    {
        return isDigits (label) || (label.startsWith ("0x") && label.substring (2).containsOnly ("0123456789abcdef"));
    };
    if (! std::all_of (labels.begin(), labels.end(), isNumberLike))
        return true;
    return isDottedQuad (labels);
}

bool isIpv6Literal (const juce::String& host)
{
    // The colon is required, so a name or dotted quad in brackets is refused.
    return host.containsChar (':') && host.containsOnly ("0123456789abcdef:.");
}

int defaultPort (const juce::String& scheme)
{
    return scheme == "https" ? 443 : scheme == "http" ? 80 : 0;
}
} // namespace

std::optional<Address> parseAddress (const juce::String& text)
{
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        if (*p <= ' ' || *p == 0x7f || *p == '\\')
            return std::nullopt;

    const auto schemeEnd = text.indexOf ("://");
    // Covers both a missing separator (-1) and an empty scheme (0).
    if (schemeEnd <= 0)
        return std::nullopt;

    Address address;
    address.scheme = text.substring (0, schemeEnd).toLowerCase();
    if (! juce::CharacterFunctions::isLetter (address.scheme[0])
        || ! address.scheme.containsOnly ("abcdefghijklmnopqrstuvwxyz0123456789+.-"))
        return std::nullopt;

    const auto rest = text.substring (schemeEnd + 3);
    const auto authorityEnd = rest.indexOfAnyOf ("/?#");
    const auto authority = (authorityEnd < 0 ? rest : rest.substring (0, authorityEnd)).toLowerCase();
    address.hasQueryOrFragment = authorityEnd >= 0 && rest.substring (authorityEnd).containsAnyOf ("?#");

    juce::String portText;
    if (authority.startsWithChar ('['))
    {
        const auto close = authority.indexOfChar (']');
        if (close < 0)
            return std::nullopt;
        // "[::1]:8080" gives the host "::1" and the port text "8080"; after the bracket only a
        // colon may follow.
        address.host = authority.substring (1, close);
        const auto afterHost = authority.substring (close + 1);
        if (afterHost.isNotEmpty() && ! afterHost.startsWithChar (':'))
            return std::nullopt;
        portText = afterHost.substring (1);
        if (! isIpv6Literal (address.host))
            return std::nullopt;
    }
    else
    {
        // User info fails here or at the port: "user@host" holds a character no host name may
        // have, and "user:pw@host" leaves "pw@host" as port text.
        address.host = authority.upToFirstOccurrenceOf (":", false, false);
        portText = authority.fromFirstOccurrenceOf (":", false, false);
        if (! isHostName (address.host))
            return std::nullopt;
    }

    // A closing bracket at the end means the colons belong to the IPv6 literal. "host:" does get
    // here, and its empty port is refused.
    if (authority.containsChar (':') && ! authority.endsWithChar (']'))
    {
        const auto port = plainNumber (portText, 65535);
        if (! port || *port == 0)
            return std::nullopt;
        address.port = *port;
    }
    else
    {
        address.port = defaultPort (address.scheme);
    }
    return address;
}

bool isLoopbackHost (const juce::String& host)
{
    // Plain text comparison, so the host must be in the form parseAddress yields: lower case and
    // without brackets.
    if (host == "::1" || host == "0:0:0:0:0:0:0:1")
        return true;
    const auto labels = juce::StringArray::fromTokens (host, ".", "");
    return labels[0] == "127" && isDottedQuad (labels);
}

bool isAcceptableBaseUrl (const juce::String& base)
{
    if (base.isEmpty())
        return true;

    const auto address = parseAddress (base);
    if (! address || address->hasQueryOrFragment)
        return false;
    return address->scheme == "https" || (address->scheme == "http" && isLoopbackHost (address->host));
}

bool isAllowedDownloadUrl (const juce::URL& link, const juce::String& base)
{
    // An empty base is acceptable as a setting but permits no downloads, hence the separate test.
    if (base.isEmpty() || ! isAcceptableBaseUrl (base))
        return false;

    const auto service = parseAddress (base);
    const auto target = parseAddress (link.toString (true));
    if (! service || ! target || target->host != service->host || target->port != service->port)
        return false;
    if (target->scheme == "https")
        return true;
    return target->scheme == service->scheme && isLoopbackHost (service->host);
}

juce::String legalSegment (const juce::String& segment)
{
    // Tested before the clean-up, which would drop these characters and turn "a/b" into "ab"
    // instead of refusing it.
    if (segment.containsAnyOf ("/\\:") || segment.containsChar (0))
        return {};

    const auto legal = SafeFiles::cutToByteLength (juce::File::createLegalFileName (segment).trim());
    // Cleaning can itself produce a dot name ("..?" becomes ".."), so this test comes after it.
    if (legal.isEmpty() || legal == "." || legal == "..")
        return {};
    return legal;
}

juce::File childInside (const juce::File& root, const juce::StringArray& segments)
{
    if (root == juce::File() || segments.isEmpty())
        return {};

    auto path = root.getFullPathName();
    for (const auto& segment : segments)
    {
        // One refused segment refuses the whole path; leaving it out would point to a different
        // place.
        const auto legal = legalSegment (segment);
        if (legal.isEmpty())
            return {};
        path << juce::File::getSeparatorChar() << legal;
    }

    const juce::File result (path);
    return result.isAChildOf (root) ? result : juce::File();
}
} // namespace ServicePolicy
