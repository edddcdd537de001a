#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include "framework/SignalledWorker.h"
#include "web/API_Adaptor.h"

#include <atomic>
#include <functional>
#include "framework/PropertyIds.h"

class PresetHost;
class LibraryManager;

/*  One browser page's search: the results tree that local and online results are merged
    into, the local pass on the "Preset Search" thread, the parsing of the store's answers on
    the "Online Results Parser" thread, and the store actions (purchases) the page offers.

    The results tree ("results" > "packs" > "pack" > "presets" > entries) is only ever read or
    changed under `searchResultsLock`, one lock for every page of the process; the library's
    lock is taken inside it, never around it. After every change the session sends a change
    message, which its views hear on the message thread.

    The page's web client is the content library's, whose lastSearch is the current search. */
class SearchSession : public juce::ChangeBroadcaster,
                      private juce::ChangeListener
{
public:
    SearchSession (PresetHost* processor, LibraryManager& library);
    ~SearchSession() override;

    /** Guards every results tree of the process (re-entrant). */
    static juce::CriticalSection searchResultsLock;
    /** False while the store's last search answer of any page was no answer at all (the
        service could not be reached), or an online search found no service set; the pages
        show an "Offline" notice then. */
    static std::atomic<bool> online;

    API_Adaptor& getWebClient() noexcept { return web; }
    SearchQuery& query() noexcept { return web.lastSearch; }
    const SearchQuery& query() const noexcept { return web.lastSearch; }
    PresetHost* getProcessor() const noexcept { return processor; }
    LibraryManager& getLibrary() noexcept { return library; }

    /** The results; read it under searchResultsLock. */
    juce::ValueTree results { ID::results };

    //==============================================================================
    // Searching (message thread)

    /** Starts a search with the current query: a local pass and the online requests. */
    void runSearch (bool clearFirst);
    /** Asks for a local pass; one running is restarted, not left half done. */
    void searchLocal();
    /** True while a local pass, a parse or a request of the web client is under way. */
    bool isSearching() const;

    //==============================================================================
    // The results tree (any thread; each takes searchResultsLock)

    void handleSearchReply (const juce::ValueTree& answer);
    void addPack (const juce::ValueTree& pack);
    void addPresetToResults (const juce::String& packName, const juce::ValueTree& preset, bool replace);
    void addClips (const juce::ValueTree& clips);
    void fillPackInfo (juce::ValueTree pack);
    /** Marks every entry below the tree with that id as owned and asks the service about it again. */
    void markOwned (juce::ValueTree tree, int id);

    /** One local pass for the query; `shouldStop` ends it early (a newer request or the
        thread's exit). */
    void runLocalPass (const SearchQuery& q, const std::function<bool()>& shouldStop);
    /** Merges one answer of the store into the results. */
    void parseResponseBackground (const API_Adaptor::Response& response);
    /** Acts on the web client's stored answers (message thread). */
    void dispatchAnswers();

    //==============================================================================
    // Store actions (message thread). Each asks for confirmation first; the purchase itself
    // runs on the web client's worker and its answer arrives like every other answer.

    /** Shows the question and calls back with the user's answer; must be set for purchases
        to happen (without it nothing is bought). */
    std::function<void (const juce::String& question, std::function<void (bool)> answer)> confirm;

    void buyEntry (const juce::ValueTree& entry);
    void buyPack (const juce::ValueTree& pack);

    /** The address of a preset's or clip's file on the service (asset download link, else its
        preview link; the entry's own preview link wins). */
    static juce::URL itemLink (const juce::ValueTree& entry);

    /** Called on the message thread when an answer names a finished download. */
    std::function<void (const API_Adaptor::Response&)> onDownloadFinished;

private:
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void parseQueued (SignalledWorker& worker);
    void mergePackInformation (const juce::String& path, const juce::ValueTree& answer);
    void queueForParser (const API_Adaptor::Response& response);
    bool belongsToOtherProduct (const API_Adaptor::Response& response) const;
    juce::String processorName() const;
    juce::String localPackFor (const juce::ValueTree& preset, bool& skip) const;
    void resultsChanged();

    PresetHost* processor;
    LibraryManager& library;
    API_Adaptor& web;

    std::atomic<bool> searchRequested { false };
    std::atomic<int> requestGeneration { 0 };             // every request ends the pass before it
    std::atomic<int> searchKind { SearchKind::presets };  // the query's kind, for the threads
    SearchQuery passQuery;                                // what the next local pass looks for (queueLock)
    SignalledWorker searchThread;
    SignalledWorker parser;

    juce::CriticalSection queueLock;  // never held together with another lock
    juce::Array<API_Adaptor::Response> parserQueue;

    JUCE_DECLARE_WEAK_REFERENCEABLE (SearchSession)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SearchSession)
};
