#pragma once

#include <juce_events/juce_events.h>
#include <juce_graphics/juce_graphics.h>

#include "framework/SafeFiles.h"

#include <functional>
#include <map>
#include <memory>
#include <vector>

/*  The pack tiles' artwork, decoded by the shared picture loader (web/PictureLoader) and kept
    for every tile that shows the same file, so the message thread never decodes a picture
    and each file is decoded once. An entry is keyed by the file's path and stamped
    (SafeFiles::Stamp): a changed or replaced file is decoded afresh, an unchanged one that
    did not decode stays refused. Message thread only. */
class ArtworkCache : public juce::DeletedAtShutdown
{
public:
    enum class Status { ready, waiting, refused };

    struct Lookup
    {
        Status status = Status::refused;
        juce::Image image;  // valid when ready
    };

    /** The file's picture as far as it is known now. When it is not known yet, a decode is
        queued (once, however many ask) and `arrived` is called on the message thread when it
        ends, unless `owner` is gone by then; it is not called for a ready or refused file. */
    static Lookup find (const juce::File& file, std::weak_ptr<void> owner, std::function<void()> arrived);

    /** Pictures arrive scaled down to this many pixels at most either way: a tile shows them small. */
    static constexpr int maxSide = 512;
    /** Decoded pictures kept; beyond this the least recently asked for are let go (once the
        tiles that waited for them have looked). Files still decoding do not count. */
    static constexpr int maxKept = 64;

    ArtworkCache() = default;
    ~ArtworkCache() override;

    JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL (ArtworkCache)

private:
    struct Waiter
    {
        std::weak_ptr<void> owner;
        std::function<void()> arrived;
    };

    struct Entry
    {
        SafeFiles::Stamp stamp;
        Status status = Status::waiting;
        juce::Image image;
        juce::uint32 lastAsked = 0;
        int generation = 0;
        std::vector<Waiter> waiters;
    };

    Lookup lookUp (const juce::File& file, std::weak_ptr<void> owner, std::function<void()> arrived);
    void decoded (const juce::String& path, int generation, juce::Image image);
    void letGoOfOldest();

    std::map<juce::String, Entry> entries;
    juce::uint32 askCounter = 0;
    int nextGeneration = 0;
    std::shared_ptr<int> alive = std::make_shared<int> (0);  // the picture loader's answers need it
};
