/*
 * Collects what a search finds, in the local library and from the online service, into one tree of
 * packs called results, guarded by searchResultsLock. runSearch starts both sides: searchLocal
 * passes a copy of the query to the search thread, and the web client's answers return as change
 * messages that dispatchAnswers sorts, queueing the large ones for the parser thread. Both threads
 * merge through addPack, addPresetToResults and addClips. Where searchResultsLock and library.lock
 * are both taken here, searchResultsLock comes first; keep that order, or two threads can block
 * each other. Purchases go out only after the confirm callback agrees.
 */
#include "library/SearchSession.h"

#include "framework/HandedOffWork.h"
#include "framework/PresetHost.h"
#include "framework/PropertyIds.h"
#include "framework/SharedConstants.h"
#include "library/LibraryManager.h"

#include <utility>
#include <vector>

namespace
{
// "All" names the pack that gathers the entries of the other packs; "User" takes the entries that
// name no pack.
const juce::String allPack ("All"), userPack ("User");

// Paths are relative to the service's base address. dispatchAnswers uses both lists to decide what
// to queue, and parseResponseBackground uses them again to choose how to merge it.
const juce::StringArray searchPaths { "audioclip/search_audio/", "clip/search_packs/",
                                      "presets/get_presets/", "presets/search_packs/" };
const juce::StringArray packInfoPaths { "presets/get_pack/", "clip/get_pack_info/" };

/** The endpoint path of an answer ("presets/get_presets/"), empty when it is not the service's. */
juce::String endpointPathOf (const juce::URL& url)
{
    // Taken without the URL's parameters, so what remains after the base can be compared with the
    // path lists as a whole.
    const auto address = url.toString (false);
    const auto base = API_Adaptor::getServiceBaseUrl();
    if (base.isEmpty() || ! address.startsWith (base))
        return {};
    return address.substring (base.length());
}

/** Sets every property of `from` on `into`; nothing is removed, so what an answer told us
    stays when the library knows less. */
void mergeProperties (juce::ValueTree into, const juce::ValueTree& from)
{
    // A ValueTree is a handle to a shared node, so writing to the by-value parameter changes the
    // caller's entry.
    for (int i = 0; i < from.getNumProperties(); ++i)
    {
        const auto key = from.getPropertyName (i);
        into.setProperty (key, from[key], nullptr);
    }
}

juce::String packNameOf (const juce::ValueTree& entry)
{
    const auto pack = entry[ID::pack].toString();
    return pack.isEmpty() ? userPack : pack;
}

/** The entry of `list` that stands for `item`: the one with the same "id"; else, for an item
    with an id, the first entry without one that has its "name"; for an item without an id,
    the first entry of the same "name". */
juce::ValueTree findSameEntry (const juce::ValueTree& list, const juce::ValueTree& item)
{
    const bool hasId = item.hasProperty (ID::id);
    if (hasId)
        for (const auto& child : list)
            if (child.hasProperty (ID::id) && child[ID::id] == item[ID::id])
                return child;

    const auto name = item[ID::name].toString();
    // An empty name identifies nothing: without this return, one nameless item would match the
    // first nameless entry.
    if (name.isEmpty())
        return {};
    // An item with id 7 named "Pad" may take over a "Pad" that has no id, but not a "Pad" with id
    // 9, which is a different item.
    for (const auto& child : list)
        if (child[ID::name].toString() == name && ! (hasId && child.hasProperty (ID::id)))
            return child;
    return {};
}

bool matchesText (const juce::String& text, const juce::String& query)
{
    return query.isEmpty() || text.containsIgnoreCase (query);
}

bool matchesAny (const juce::ValueTree& entry, std::initializer_list<juce::Identifier> keys, const juce::String& query)
{
    // One matching field is enough. An empty query matches at the first key, so a search without
    // text lets every entry through.
    for (const auto& key : keys)
        if (matchesText (entry[key].toString(), query))
            return true;
    return false;
}

/** The folder directly below `root` on the way to `file`, empty when the file is not below it. */
juce::String firstFolderBelow (const juce::File& root, const juce::File& file)
{
    if (! file.isAChildOf (root))
        return {};
    auto folder = file.getParentDirectory();
    // With root M and file M/a/b/x.wav, folder climbs from b to a, whose parent is the root, and
    // the result is "a". A file lying directly in the root gives an empty text. The check above
    // guarantees that the climb meets the root.
    while (folder.getParentDirectory() != root && folder != root)
        folder = folder.getParentDirectory();
    return folder == root ? juce::String() : folder.getFileName();
}
} // namespace

// Static, so every session shares this one lock and the one flag for whether the service can be
// reached.
juce::CriticalSection SearchSession::searchResultsLock;
std::atomic<bool> SearchSession::online { true };

SearchSession::SearchSession (PresetHost* processorToServe, LibraryManager& libraryToUse)
    : processor (processorToServe),
      library (libraryToUse),
      web (libraryToUse.apiAdaptor),
      searchThread ("Preset Search", [this] (SignalledWorker& worker)
      {
          // A newer request ends the pass at once and this loop starts it over.
          while (! worker.threadShouldExit() && searchRequested.exchange (false))
          {
              SearchQuery q;
              {
                  // The request flag was cleared before this copy, so a request arriving later
                  // sets it again and gives the loop another round with the newer query.
                  const juce::ScopedLock sl (queueLock);
                  q = passQuery;
              }
              // The pass remembers the request number it began with; any later increment makes its
              // stop test true.
              const int generation = requestGeneration.load();
              runLocalPass (q, [this, &worker, generation]
              {
                  return worker.threadShouldExit() || requestGeneration.load() != generation;
              });
          }
      }),
      parser ("Online Results Parser", [this] (SignalledWorker& worker) { parseQueued (worker); })
{
    auto& q = query();
    // The query is reset for each new session, so text, page numbers and kind from an earlier one
    // do not carry over.
    q = SearchQuery();
    q.platform = processorName();
    q.kind = q.platform == "Quillmere" ? SearchKind::clips : SearchKind::presets;
    // A copy of the kind that the worker threads can read; the query itself belongs to the message
    // thread.
    searchKind = q.kind;

    web.addChangeListener (this);
    library.addChangeListener (this);
    if (processor != nullptr)
        processor->getChangeBroadcaster().addChangeListener (this);
}

SearchSession::~SearchSession()
{
    // Listeners go first, so that no callback wakes a worker again; the workers are then stopped
    // before the members they use are destroyed.
    web.removeChangeListener (this);
    library.removeChangeListener (this);
    if (processor != nullptr)
        processor->getChangeBroadcaster().removeChangeListener (this);

    parser.stop();
    searchThread.stop();
}

juce::String SearchSession::processorName() const
{
    return processor != nullptr ? processor->getName() : juce::String();
}

void SearchSession::resultsChanged()
{
    // The message is asynchronous and repeats are merged, so worker threads may call this after
    // each entry without flooding the listeners.
    sendChangeMessage();
}

//==============================================================================
void SearchSession::runSearch (bool clearFirst)
{
    if (clearFirst)
    {
        ++requestGeneration;  // a pass still running lets go of the results at once
        const juce::ScopedLock sl (searchResultsLock);
        results.removeAllChildren (nullptr);
        results.removeAllProperties (nullptr);
    }
    // Set before either search starts, because fillPackInfo reads it to choose between preset
    // packs and clip packs.
    searchKind = query().kind;

    if (query().local)
        searchLocal();
    if (query().online)
    {
        // With no service set nothing is sent, so no answer would ever say it is unreachable.
        if (API_Adaptor::getServiceBaseUrl().isEmpty())
            online = false;
        web.search (query(), clearFirst);
    }
    // Sent at once, so listeners see the cleared results without waiting for the first match or
    // answer.
    resultsChanged();
}

void SearchSession::searchLocal()
{
    // The preset list is read again on the message thread, where the processor's searcher
    // lives; the pass does not wait for it.
    if (processor != nullptr)
        processor->rescanPresetFiles();
    {
        const juce::ScopedLock sl (queueLock);
        // The query is stored before the number rises and the flag is set, so a thread that sees
        // the flag finds the new query in place.
        passQuery = query();
    }
    ++requestGeneration;
    searchRequested = true;
    searchThread.wake();
}

bool SearchSession::isSearching() const
{
    // Queued requests count as well, otherwise a search would look finished while its request
    // still waits for the web thread.
    return searchThread.isBusy() || parser.isBusy() || web.isThreadRunning() || web.getNumQueuedRequests() > 0;
}

//==============================================================================
void SearchSession::handleSearchReply (const juce::ValueTree& answer)
{
    if (! answer.isValid() || answer.getNumChildren() == 0)
        return;

    // Merging an answer of thousands of entries takes seconds: the parser's thread asked to exit
    // (its page is closing) leaves it between two entries; what is merged goes with the page.
    const auto askedToExit = [] { return juce::Thread::currentThreadShouldExit(); };
    {
        // Held for the whole answer. The add methods take it again, which works because a
        // juce::CriticalSection may be re-entered by the thread that holds it.
        const juce::ScopedLock sl (searchResultsLock);
        if (const auto presets = answer.getChildWithName (ID::presets); presets.isValid())
        {
            for (const auto& p : presets)
            {
                if (askedToExit())
                    break;
                // Passing true lets the service's details replace an entry that the local pass
                // added earlier.
                addPresetToResults (packNameOf (p), p, true);
            }
        }
        else if (const auto clips = answer.getChildWithName (ID::clips); clips.isValid())
        {
            addClips (clips);
        }
        else if (const auto packs = answer.getChildWithName (ID::packs); packs.isValid())
        {
            for (const auto& k : packs)
            {
                if (askedToExit())
                    break;
                auto pack = k.createCopy();
                // addPack looks entries up by "name", so an answer that carries only "pack_name"
                // needs it filled in first. This is done on a copy, which leaves the answer as it
                // came.
                if (pack.hasProperty (ID::pack_name) && ! pack.hasProperty (ID::name))
                    pack.setProperty (ID::name, pack[ID::pack_name], nullptr);
                addPack (pack);
            }
        }
    }

    // The page numbers belong to the message thread, like the rest of the shared query.
    if (askedToExit())
        return;
    if (const auto pagination = answer.getChildWithName (ID::pagination); pagination.isValid())
    {
        const int page = pagination.getProperty (ID::page, 0);
        const int pages = pagination.getProperty (ID::pages, 0);
        auto apply = [this, page, pages]
        {
            query().page = page;
            query().pages = pages;
            // Further pages are fetched without being asked for, up to page 3: with 8 pages, the
            // answers for 1 and 2 each request the next and the one for 3 does not; with 2 pages
            // it ends after page 2.
            if (page < pages && page < 3)
                web.requestNextPage();
        };
        // Off the message thread the update is posted. The session may be gone by the time it
        // runs, so the weak reference is checked before apply uses this.
        if (juce::MessageManager::existsAndIsCurrentThread())
            apply();
        else
            juce::MessageManager::callAsync ([weak = juce::WeakReference<SearchSession> (this), apply]
            {
                if (weak != nullptr)
                    apply();
            });
    }
}

void SearchSession::addPack (const juce::ValueTree& pack)
{
    const juce::ScopedLock sl (searchResultsLock);
    auto packs = results.getOrCreateChildWithName (ID::packs, nullptr);
    // Packs are matched by name alone, so a second answer for the same name updates the entry
    // already there.
    auto entry = packs.getChildWithProperty (ID::name, pack[ID::name]);
    if (! entry.isValid())
    {
        entry = juce::ValueTree (ID::pack);
        packs.appendChild (entry, nullptr);
    }
    // Replaces all properties, also removing those the new pack lacks, but leaves the children
    // alone, so presets already listed under the pack remain.
    entry.copyPropertiesFrom (pack, nullptr);

    if (processor == nullptr)
        return;
    const auto name = processorName();
    const juce::ScopedLock ll (library.lock);
    const auto info = (name.containsIgnoreCase ("sample") || name.containsIgnoreCase ("audio"))
                          ? library.getClipPackByName (pack[ID::name].toString())
                          : library.getPack (name, pack[ID::name].toString());
    // Merged last, so the library's values win over the answer's where both have one.
    if (info.isValid())
        mergeProperties (entry, info);
    resultsChanged();
}

void SearchSession::addPresetToResults (const juce::String& packName, const juce::ValueTree& preset, bool replace)
{
    const juce::ScopedLock sl (searchResultsLock);
    auto packs = results.getOrCreateChildWithName (ID::packs, nullptr);

    auto all = packs.getChildWithProperty (ID::name, allPack);
    if (! all.isValid())
    {
        // The id -1 is what the lookups here read as having no id.
        all = juce::ValueTree (ID::pack, { { ID::name, allPack }, { ID::id, -1 } });
        packs.appendChild (all, nullptr);
    }

    auto pack = packs.getChildWithProperty (ID::name, packName);
    if (! pack.isValid())
    {
        pack = juce::ValueTree (ID::pack, { { ID::name, packName } });
        packs.appendChild (pack, nullptr);
        fillPackInfo (pack);
    }

    for (auto owner : { pack, all })
    {
        auto list = owner.getOrCreateChildWithName (ID::presets, nullptr);
        if (auto existing = findSameEntry (list, preset); existing.isValid())
        {
            // An online answer replaces the entry with its children; the local pass passes false
            // and leaves what is already there.
            if (replace)
                existing.copyPropertiesAndChildrenFrom (preset, nullptr);
        }
        else
        {
            // Each list gets its own copy, since a ValueTree node can have only one parent.
            list.appendChild (preset.createCopy(), nullptr);
        }
        // A preset whose pack is itself named "All" meets the same node twice, so one round is
        // enough.
        if (owner == all)
            break;
    }
    resultsChanged();
}

void SearchSession::addClips (const juce::ValueTree& clips)
{
    const juce::ScopedLock sl (searchResultsLock);
    // Marks the results as clips; the property stays until a search that clears first removes it.
    results.setProperty (ID::searchtype, "clips", nullptr);
    auto packs = results.getOrCreateChildWithName (ID::packs, nullptr);

    auto all = packs.getChildWithProperty (ID::name, allPack);
    if (! all.isValid())
    {
        all = juce::ValueTree (ID::pack, { { ID::name, allPack } });
        packs.appendChild (all, nullptr);
    }
    auto allList = all.getOrCreateChildWithName (ID::presets, nullptr);

    for (const auto& clip : clips)
    {
        if (juce::Thread::currentThreadShouldExit())
            return;  // the page is closing (see handleSearchReply)
        const auto packName = packNameOf (clip);
        auto pack = packs.getChildWithProperty (ID::name, packName);
        if (! pack.isValid())
        {
            pack = juce::ValueTree (ID::pack, { { ID::name, packName } });
            packs.appendChild (pack, nullptr);
            fillPackInfo (pack);
        }
        auto packList = pack.getOrCreateChildWithName (ID::presets, nullptr);
        // A clip already listed is left as it is, unlike a preset from an answer. Each list is
        // checked separately, because a clip may be present in one and absent from the other.
        for (auto list : { allList, packList })
            if (! findSameEntry (list, clip).isValid())
                list.appendChild (clip.createCopy(), nullptr);
    }
    resultsChanged();
}

void SearchSession::fillPackInfo (juce::ValueTree pack)
{
    const juce::ScopedLock sl (searchResultsLock);
    // A pack entry just created by the add methods has only a name, so its id reads as -1 and the
    // lookup goes by name.
    const int id = pack.getProperty (ID::id, -1);
    const auto name = pack.getProperty (ID::name, userPack).toString();
    const auto kind = searchKind.load();

    const juce::ScopedLock ll (library.lock);
    if (kind == SearchKind::presets || kind == SearchKind::presetPacks)
    {
        if (processor == nullptr)
            return;
        juce::ValueTree info;
        if (id != -1)
        {
            info = library.getPackById (processorName(), id);
            // The id alone is not enough: the library's pack must also carry the same name,
            // otherwise its details are not merged.
            if (info.getNumProperties() > 0 && info[ID::name].toString() == name && (int) info.getProperty (ID::id, -1) == id)
                mergeProperties (pack, info);
        }
        // The name is tried only when the id found nothing at all; a pack found by id under
        // another name does not lead here.
        if (! info.isValid())
            if (const auto byName = library.getPack (processorName(), name); byName.getNumProperties() > 0)
                mergeProperties (pack, byName);
    }
    else if (kind == SearchKind::clips || kind == SearchKind::clipPacks)
    {
        juce::ValueTree info;
        if (id != -1)
        {
            info = library.getClipPack (id);
            if (info.getNumProperties() > 0 && info[ID::name].toString() == name)
                mergeProperties (pack, info);
        }
        if (! info.isValid())
            if (const auto byName = library.getClipPackByName (name); byName.getNumProperties() > 0)
                mergeProperties (pack, byName);

        // When the library cannot supply the producer either, the service is asked, by id if there
        // is one. An answer from "clip/get_pack_info/" is merged later by mergePackInformation.
        if (! pack.hasProperty (ID::producer))
        {
            if (id != -1)
                web.requestClipPackInfo (id);
            else if (name.isNotEmpty())
                web.requestClipPackInfoByName (name);
        }
    }
}

void SearchSession::markOwned (juce::ValueTree tree, int id)
{
    const juce::ScopedLock sl (searchResultsLock);
    // Goes through the whole tree instead of stopping at the first match, because the same item is
    // listed under "All" and under its own pack as separate nodes.
    for (auto child : tree)
    {
        if (child.hasProperty (ID::id) && (int) child[ID::id] == id)
        {
            child.setProperty (ID::owned, true, nullptr);
            // A title tells a clip from a preset, as in buyEntry, and decides which details are
            // requested again.
            if (child.hasProperty (ID::title))
                web.requestClipInfo (id, false, false);
            else
                web.getPresetInfoById (id, false);
        }
        markOwned (child, id);
    }
    resultsChanged();
}

//==============================================================================
juce::String SearchSession::localPackFor (const juce::ValueTree& preset, bool& skip) const
{
    skip = false;
    auto pack = packNameOf (preset);
    const auto path = preset[ID::path].toString();
    // Without an absolute path there is no file to judge by, so the pack named in the entry
    // stands; juce::File expects an absolute path.
    if (path.isEmpty() || ! juce::File::isAbsolutePath (path))
        return pack;

    const juce::File file (path);
    if (! file.isAChildOf (userDownloadsFolder))
        return pack;
    if (! file.existsAsFile())
    {
        // An entry whose file has gone from the downloads folder is left out of the results. Files
        // elsewhere are not checked for existence.
        skip = true;
        return pack;
    }
    // A file at API/Media/Strings/a/x below the downloads folder belongs to "Strings", however
    // deep it lies. Anywhere else in the downloads folder, its immediate parent folder names the
    // pack.
    for (const auto& root : { userDownloadsFolder, sharedDownloadsFolder })
        if (auto below = firstFolderBelow (root.getChildFile ("API").getChildFile ("Media"), file); below.isNotEmpty())
            return below;
    return file.getParentDirectory().getFileName();
}

void SearchSession::runLocalPass (const SearchQuery& q, const std::function<bool()>& shouldStop)
{
    if (! q.local || processor == nullptr)
        return;

    // What the pass looks through is copied in one short step; the files are then looked at
    // and the matches gathered with no lock held, and the results take them one by one.
    juce::ValueTree presets, packs;
    {
        const juce::ScopedLock ll (library.lock);
        presets = library.getPresetsTree (processorName()).createCopy();
        packs = processor->getPacksTree().createCopy();
    }

    std::vector<std::pair<juce::String, juce::ValueTree>> matchingPresets;
    for (const auto& p : presets)
    {
        // Asked before each preset, since localPackFor may go to the disk and a long list should
        // not hold up a newer request.
        if (shouldStop())
            return;
        if (! p.isValid() || ! matchesAny (p, { ID::name, ID::pack, ID::title, ID::tags, ID::producer }, q.search))
            continue;
        bool skip = false;
        const auto pack = localPackFor (p, skip);
        if (! skip)
            matchingPresets.emplace_back (pack, p);
    }
    juce::Array<juce::ValueTree> matchingPacks;
    for (const auto& k : packs)
        if (k.isValid() && matchesAny (k, { ID::name, ID::pack_name, ID::producer }, q.search))
            matchingPacks.add (k);

    // A newer request clears the results under their lock once it has told this pass to stop:
    // asked under the same lock, the pass never adds to the newer request's results.
    const auto addUnlessStopped = [&] (const std::function<void()>& add)
    {
        // Taken anew for each entry, so other threads can reach the results between two additions.
        const juce::ScopedLock sl (searchResultsLock);
        if (shouldStop())
            return false;
        add();
        return true;
    };
    // The init-captures give the lambda ordinary references, because C++17 does not let a lambda
    // capture structured bindings directly. Passing false keeps a local copy from overwriting
    // details an online answer has already brought.
    for (const auto& [pack, preset] : matchingPresets)
        if (! addUnlessStopped ([&, &pack = pack, &preset = preset] { addPresetToResults (pack, preset.createCopy(), false); }))
            return;
    for (const auto& k : matchingPacks)
        if (! addUnlessStopped ([&] { addPack (k.createCopy()); }))
            return;
}

//==============================================================================
void SearchSession::parseResponseBackground (const API_Adaptor::Response& response)
{
    const auto path = endpointPathOf (response.url);
    {
        // Covers the whole merge, including mergePackInformation, which changes the results
        // without taking the lock itself.
        const juce::ScopedLock sl (searchResultsLock);
        if (searchPaths.contains (path))
            handleSearchReply (response.tree);
        else if (packInfoPaths.contains (path))
            mergePackInformation (path, response.tree);
    }
    resultsChanged();
}

void SearchSession::mergePackInformation (const juce::String& path, const juce::ValueTree& answer)
{
    auto info = answer.createCopy();
    if (path == "presets/get_pack/")
    {
        // Both the library and the results identify the pack by name, so an answer without one
        // cannot be placed and is dropped.
        if (! info.hasProperty (ID::name))
            return;
        library.updatePresetPack (processorName(), info);
    }
    else
    {
        if (! info.hasProperty (ID::pack_name))
            return;
        // Clip packs arrive with "pack_name"; copying it to "name" lets the lookup below treat
        // both kinds alike.
        info.setProperty (ID::name, info[ID::pack_name], nullptr);
        library.updateClipPack (info);
    }

    auto packs = results.getOrCreateChildWithName (ID::packs, nullptr);
    // Only a pack already listed is updated: details that arrive after the results were cleared do
    // not bring their pack back.
    if (auto entry = packs.getChildWithProperty (ID::name, info[ID::name]); entry.isValid())
        mergeProperties (entry, info);
}

void SearchSession::parseQueued (SignalledWorker& worker)
{
    while (! worker.threadShouldExit())
    {
        API_Adaptor::Response next;
        {
            // Held just long enough to take one answer, so the message thread can go on queueing
            // while that answer is merged.
            const juce::ScopedLock sl (queueLock);
            if (parserQueue.isEmpty())
                return;
            next = parserQueue.removeAndReturn (0);
        }
        parseResponseBackground (next);
        if (worker.threadShouldExit())
            HandedOffWork::release (std::move (next));  // the last hold on a large answer: freed elsewhere
    }
}

void SearchSession::queueForParser (const API_Adaptor::Response& response)
{
    {
        const juce::ScopedLock sl (queueLock);
        // Stored before the wake, so the woken parser finds it in the queue.
        parserQueue.add (response);
    }
    parser.wake();
}

bool SearchSession::belongsToOtherProduct (const API_Adaptor::Response& response) const
{
    const auto& names = response.url.getParameterNames();
    const int index = names.indexOf ("product_name");
    // An answer to a request without a product_name parameter counts as belonging to any product.
    // Names and values are parallel lists, so one index serves both.
    return index >= 0 && response.url.getParameterValues()[index] != processorName();
}

void SearchSession::dispatchAnswers()
{
    // From ten held answers on, the expired ones are cleared out before the rest are looked at.
    if (web.responses.size() > 9)
        web.removeExpiredResponses();
    // The loop works on a copy, so removing answers from the client does not shift the indices
    // being walked.
    const auto answers = web.copyResponses();

    bool changed = false;
    for (int i = answers.size(); --i >= 0;)
    {
        const auto& answer = answers.getReference (i);
        if (answer.url.toString (false).startsWith ("file"))
        {
            if (processor != nullptr)
                processor->handleDownloadResponse (answer);
            if (onDownloadFinished)
                onDownloadFinished (answer);
            web.removeResponse (answer);
            changed = true;
            continue;
        }

        const auto path = endpointPathOf (answer.url);
        if (searchPaths.contains (path) || packInfoPaths.contains (path))
        {
            // No answer at all means the service could not be reached; any answer means it could.
            online = answer.status != 0;
            // Not removed: the web client belongs to the library, so the answer stays there for a
            // session of its own product to take.
            if (belongsToOtherProduct (answer))
                continue;
            queueForParser (answer);
            web.removeResponse (answer);
        }
        else if (path == "presets/purchase/" || path == "clip/purchase/")
        {
            // The two purchase answers name their item differently. Without a usable id nothing is
            // marked, yet the answer is still removed.
            const int id = answer.tree.getProperty (path == "clip/purchase/" ? ID::clip_id : ID::preset_id, -1);
            if (id > 0)
                markOwned (results, id);
            web.removeResponse (answer);
            changed = true;
        }
    }
    // Answers that were merely queued do not count as a change here; the parser announces them
    // once they are merged.
    if (changed || query().search.isEmpty())
        resultsChanged();
}

void SearchSession::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &web)
    {
        dispatchAnswers();
        return;
    }
    // Reached when the library or the processor has changed. A new local pass starts only if none
    // is running; otherwise just the change is announced.
    if (! searchThread.isBusy() && query().local)
        searchLocal();
    resultsChanged();
}

//==============================================================================
juce::URL SearchSession::itemLink (const juce::ValueTree& entry)
{
    juce::String link;
    if (const auto asset = entry.getChildWithName (ID::asset); asset.isValid())
        link = asset.hasProperty (ID::download_link) ? asset[ID::download_link].toString() : asset[ID::preview_link].toString();
    // The entry's own preview link wins over both links of its asset; within the asset, the
    // download link is preferred to the preview link. With none of them the URL is empty.
    if (entry.hasProperty (ID::preview_link))
        link = entry[ID::preview_link].toString();
    return juce::URL (link);
}

void SearchSession::buyEntry (const juce::ValueTree& entry)
{
    const int id = entry.getProperty (ID::id, -1);
    // An item without a positive id cannot be bought, and without a confirm callback nothing is
    // bought, so no purchase goes out unasked.
    if (id <= 0 || ! confirm)
        return;

    const bool isClip = entry.hasProperty (ID::title);
    const auto name = (isClip ? entry[ID::title] : entry[ID::name]).toString();
    // Reads, for example: Buy the clip "Rain" for 2? The price part is left out when the entry has
    // none.
    auto question = "Buy " + juce::String (isClip ? "the clip" : "the preset") + " \"" + name + "\"";
    if (entry.hasProperty (ID::price))
        question << " for " << entry[ID::price].toString();
    question << "?";

    // The answer may come after the session is gone, so the callback holds a weak reference, and
    // it copies the id and kind instead of relying on the entry.
    confirm (question, [weak = juce::WeakReference<SearchSession> (this), id, isClip] (bool agreed)
    {
        if (! agreed || weak == nullptr)
            return;
        // Queued on the library's web client, whose worker outlives this page: closing the
        // browser neither waits for the purchase nor cuts it off.
        if (isClip)
            weak->web.purchaseClip (id);
        else
            weak->web.purchasePreset (id);
    });
}

void SearchSession::buyPack (const juce::ValueTree& pack)
{
    const int id = pack.getProperty (ID::id, -1);
    if (id <= 0 || ! confirm)
        return;

    auto question = "Buy the pack \"" + pack[ID::name].toString() + "\"";
    if (pack.hasProperty (ID::price))
        question << " for " << pack[ID::price].toString();
    question << "?";

    // As in buyEntry, only the id is carried into the callback, and a refusal or a session that
    // has ended sends nothing.
    confirm (question, [weak = juce::WeakReference<SearchSession> (this), id] (bool agreed)
    {
        if (agreed && weak != nullptr)
            weak->web.purchasePresetPack (id);
    });
}
