#include "framework/PropertyIds.h"

#include <unordered_set>

namespace ID
{
bool isKnown (const juce::Identifier& name)
{
    // Identifiers are pooled: two of the same text share one character buffer, so its address
    // stands for the name.
    static const std::unordered_set<const void*> known = []
    {
        const juce::Identifier* const declared[] = {
#include "framework/PropertyIdList.inc"
        };
        std::unordered_set<const void*> addresses;
        for (const auto* id : declared)
            addresses.insert (id->getCharPointer().getAddress());
        return addresses;
    }();
    return name.isValid() && known.count (name.getCharPointer().getAddress()) > 0;
}
} // namespace ID
