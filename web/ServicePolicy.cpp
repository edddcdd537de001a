#include "web/ServicePolicy.h"

namespace ServicePolicy
{
namespace
{
juce::String hostOf (const juce::URL& url)
{
    auto host = url.getDomain();
    if (host.startsWithChar ('['))  // [::1]
        host = host.fromFirstOccurrenceOf ("[", false, false).upToFirstOccurrenceOf ("]", false, false);
    return host.toLowerCase();
}

int portOf (const juce::URL& url)
{
    if (const auto port = url.getPort(); port > 0)
        return port;
    return url.getScheme() == "https" ? 443 : 80;
}
} // namespace

bool isLoopbackHost (const juce::String& host)
{
    const auto h = host.toLowerCase();
    return h == "localhost" || h == "::1" || h.startsWith ("127.");
}

bool isAcceptableBaseUrl (const juce::String& base)
{
    if (base.isEmpty())
        return true;

    const juce::URL url (base);
    const auto scheme = url.getScheme().toLowerCase();
    const auto host = hostOf (url);
    if (host.isEmpty())
        return false;
    return scheme == "https" || (scheme == "http" && isLoopbackHost (host));
}

bool isAllowedDownloadUrl (const juce::URL& link, const juce::String& base)
{
    if (base.isEmpty() || ! isAcceptableBaseUrl (base))
        return false;

    const juce::URL service (base);
    const auto scheme = link.getScheme().toLowerCase();
    if (hostOf (link) != hostOf (service) || portOf (link) != portOf (service))
        return false;
    if (scheme == "https")
        return true;
    return scheme == service.getScheme().toLowerCase() && isLoopbackHost (hostOf (service));
}

juce::String legalSegment (const juce::String& segment)
{
    if (segment.containsAnyOf ("/\\:") || segment.containsChar (0))
        return {};

    const auto legal = juce::File::createLegalFileName (segment).trim();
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
        const auto legal = legalSegment (segment);
        if (legal.isEmpty())
            return {};
        path << juce::File::getSeparatorChar() << legal;
    }

    const juce::File result (path);
    return result.isAChildOf (root) ? result : juce::File();
}
} // namespace ServicePolicy
