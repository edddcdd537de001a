/*
 * Shows search results in two scrolling columns: packs as tiles on the left, the opened pack's
 * presets or clips as rows on the right. Tiles and rows hold handles to nodes of the session's
 * results tree, so the code takes searchResultsLock around most of its work on that tree.
 * refreshColumns() brings both columns in line with the results, while mouseDown() opens packs,
 * selects rows and starts searches through the session's query. More pages are requested when a
 * column is scrolled near its end, or by checkPresetPaging() when the rows are too few to scroll.
 * Tile pictures arrive in the background and are picked up by callbacks and a timer.
 */
#include "library/ui/SearchCols.h"

#include "framework/PresetHost.h"
#include "framework/MySharedData.h"
#include "framework/PropertyIds.h"
#include "framework/SharedConstants.h"
#include "library/ArtworkCache.h"
#include "library/ArtworkFiles.h"
#include "library/LibraryManager.h"
#include "library/SearchSession.h"
#include "library/ui/IconButtons.h"
#include "ui/SharedPainting.h"
#include "ui/StyleSheet.h"
#include "web/PictureLoader.h"

namespace
{
// An entry with a title is treated as a clip elsewhere in this file, so the title wins when both
// properties are present.
juce::String titleOf (const juce::ValueTree& entry)
{
    return entry.hasProperty (ID::title) ? entry[ID::title].toString() : entry[ID::name].toString();
}

juce::String packTitleOf (const juce::ValueTree& pack)
{
    const auto name = pack[ID::name].toString();
    return name.isNotEmpty() ? name : pack[ID::pack_name].toString();
}

// These two tiles get no picture, preset count or buttons in paint() and resized(), and opening
// them starts no search of their own.
bool isAggregate (const juce::String& packName) { return packName == "All" || packName == "User"; }

// The result is invalid when the pack has neither list yet; setItems() takes that as an empty
// column.
juce::ValueTree listOf (const juce::ValueTree& pack)
{
    const auto presets = pack.getChildWithName (ID::presets);
    return presets.isValid() ? presets : pack.getChildWithName (ID::clips);
}

/** Splits a tags text at commas outside double quotes. */
juce::StringArray splitTags (const juce::String& text)
{
    // Quotes stay part of the tag: bass, "warm, soft", pad gives three tags, the second being
    // "warm, soft" with its quotes. A quote that is never closed joins the rest of the text into
    // one tag.
    juce::StringArray tags;
    juce::String token;
    bool quoted = false;
    for (const auto c : text)
    {
        if (c == '"')
            quoted = ! quoted;
        if (c == ',' && ! quoted)
        {
            tags.add (token.trim());
            token.clear();
        }
        else
            token << juce::String::charToString (c);
    }
    // The last tag has no comma after it, so it is added here. Empty pieces, as from two commas in
    // a row, are then dropped.
    tags.add (token.trim());
    tags.removeEmptyStrings();
    return tags;
}
} // namespace

//==============================================================================
SearchCols::PackColumn::PackItem::PackItem (SearchSession& s, juce::ValueTree p) : pack (std::move (p)), session (s)
{
    viewButton = makeIconButton ("view", StyleSheet::Icon::search, "Explore");
    buyButton = makeIconButton ("buy", StyleSheet::Icon::purchase, "Unlock");
    downloadButton = makeIconButton ("download", StyleSheet::Icon::download, "Download");
    viewButton->onClick = [this] { requestPackContent(); };
    buyButton->onClick = [this] { session.buyPack (pack); };
    // The same button starts and stops: a click while this very pack is downloading cancels it. A
    // pack that names no plugin is fetched under the current processor's name, or an empty name
    // without a processor.
    downloadButton->onClick = [this]
    {
        auto& library = session.getLibrary();
        const int id = pack.getProperty (ID::id, -1);
        if (library.isDownloadingPack (id))
            library.stopPackDownload();
        else
            library.downloadPack (pack[ID::plugin].toString().isNotEmpty() ? pack[ID::plugin].toString()
                                                                          : (session.getProcessor() ? session.getProcessor()->getName() : juce::String()),
                                  id);
        resized();
        // The timer keeps the progress bar moving; timerCallback() ends it once the download is
        // over and a picture is present.
        startTimer (100);
    };
    for (auto* b : { viewButton.get(), buyButton.get(), downloadButton.get() })
        addAndMakeVisible (b);
    updateArtwork();
}

SearchCols::PackColumn::PackItem::~PackItem() = default;

// The producer property marks a clip pack and chooses the request. The page counters go back to 1
// first, since this asks for the pack from its beginning. A pack with neither producer nor id
// sends no request.
void SearchCols::PackColumn::PackItem::requestPackContent()
{
    auto& web = session.getWebClient();
    const int id = pack.getProperty (ID::id, 0);
    session.query().page = 1;
    session.query().pages = 1;
    if (pack.hasProperty (ID::producer))
        web.searchClipsInPack (id, 1);
    else if (pack.hasProperty (ID::id))
        web.requestPresetsInPack (id);
}

juce::File SearchCols::PackColumn::PackItem::localArtworkFolder() const
{
    auto plugin = pack[ID::plugin].toString();
    if (plugin.isEmpty() && session.getProcessor() != nullptr)
        plugin = session.getProcessor()->getName();
    return ArtworkFiles::packArtworkFolder (packTitleOf (pack), plugin, pack.hasProperty (ID::producer));
}

// Installed means that the pack's folder exists on disk; "All" and "User" always count as
// installed.
bool SearchCols::PackColumn::PackItem::isInstalled() const
{
    const auto name = packTitleOf (pack);
    return isAggregate (name) || localArtworkFolder().isDirectory();
}

// Looks for a picture in two places: the cached file of the pack's link, then the pack's folder on
// disk. It is called again by the timer and by the decoder's callback, so each call has to cope
// with any stage: not requested, downloading, decoding or already shown.
void SearchCols::PackColumn::PackItem::updateArtwork()
{
    juce::String link;
    {
        // The lock covers just the reading of the link, so the file and web work below does not
        // hold up others that need the results.
        const juce::ScopedLock sl (SearchSession::searchResultsLock);
        link = pack[ID::image_link].toString();
        if (link.isEmpty())
            link = pack[ID::artwork_link].toString();
    }
    auto& web = session.getWebClient();
    bool waiting = false, decoding = false;
    // Only a picture's name is taken; and a file there that is no complete picture is left
    // alone (it may be something of the user's that the link happens to name), never deleted.
    if (const auto file = link.isEmpty() ? juce::File() : API_Adaptor::getCacheFileForUrl (juce::URL (link), false);
        ArtworkFiles::hasPictureName (file))
    {
        // A file still being written already exists on disk, so this is checked before the file is
        // considered for decoding.
        if (file.existsAsFile() && web.isDownloading (file.getFullPathName()))
            waiting = true;

        // The picture already shown is not decoded again on each tick; a changed link gives
        // another file and passes this test.
        if (! waiting && file.existsAsFile() && (file != imageFile || ! artwork.isValid())
            && ArtworkFiles::isImageFileComplete (file))
            decoding = showArtworkOf (file);
        if (! waiting && ! file.existsAsFile())
        {
            // Once a request has been accepted, later ticks just wait for the file. If
            // downloadToCache() returns false the flag stays false and the next tick asks again.
            if (! artworkRequested)
                artworkRequested = web.downloadToCache (juce::URL (link));
            waiting = true;
        }
    }

    // Used while there is nothing to show and nothing being decoded, so an installed pack can have
    // its local picture even while the linked one is still downloading.
    if (! artwork.isValid() && ! decoding)
        if (const auto folder = localArtworkFolder(); folder.isDirectory())
            if (const auto found = folder.findChildFiles (juce::File::findFiles, false, "*.png;*.jpg;*.jpeg"); ! found.isEmpty())
                showArtworkOf (found.getFirst());

    // This also replaces the 100 ms interval set by the download button, because a timer has one
    // interval at a time.
    if (waiting)
        startTimer (500);
}

// Returns true only while the decoding is under way, which keeps updateArtwork() from turning to
// the local folder too early. A picture that is ready is stored at once, and any other outcome
// returns false and leaves the current picture as it was.
bool SearchCols::PackColumn::PackItem::showArtworkOf (const juce::File& file)
{
    // Decoded on the picture loader's threads: the tile keeps its placeholder (or the picture
    // it had) until the picture arrives, and looks again then.
    const auto found = ArtworkCache::find (file, alive, [this]
    {
        updateArtwork();
        repaint();
    });
    if (found.status == ArtworkCache::Status::ready)
    {
        imageFile = file;
        artwork = found.image;
    }
    return found.status == ArtworkCache::Status::waiting;
}

void SearchCols::PackColumn::PackItem::refreshUI()
{
    // The tile can be deleted before the message is handled, for example by clear(), so the
    // callback holds a weak reference and checks it first.
    juce::MessageManager::callAsync ([weak = juce::WeakReference<PackItem> (this)]
    {
        if (weak == nullptr)
            return;
        weak->updateArtwork();
        weak->resized();
        weak->repaint();
    });
}

void SearchCols::PackColumn::PackItem::timerCallback()
{
    const bool downloading = session.getLibrary().isDownloadingPack (pack.getProperty (ID::id, -1));
    // The stop has to come before updateArtwork(), which starts the timer again if a picture is
    // still awaited. In the reverse order that restart would be cancelled.
    if (! downloading && artwork.isValid())
        stopTimer();
    updateArtwork();
    resized();
    repaint();
}

bool SearchCols::PackColumn::PackItem::isInterestedInFileDrag (const juce::StringArray&)
{
    return shared != nullptr && shared->isStaffUser();
}

void SearchCols::PackColumn::PackItem::filesDropped (const juce::StringArray& files, int, int)
{
    // Only the first dropped file is used, and the staff check is repeated here before anything is
    // decoded.
    if (files.isEmpty() || ! isInterestedInFileDrag (files))
        return;
    // Checked by content, not by the letters at the end of its name, and decoded for that on
    // the picture loader's threads; the upload follows once it has passed.
    const juce::File file (files[0]);
    PictureLoader::run ([file]
    {
        // Only whether it passed comes back: the decoded picture is let go of on this thread.
        return ArtworkFiles::loadUploadableArtwork (file).isValid() ? juce::Image (juce::Image::ARGB, 1, 1, true) : juce::Image();
    }, alive, [this, file] (juce::Image passed)
    {
        if (passed.isValid())
            uploadArtwork (file);
    });
}

void SearchCols::PackColumn::PackItem::uploadArtwork (const juce::File& file)
{
    // Clip packs and preset packs have separate endpoints, for the upload as well as for the
    // request afterwards that asks for the pack's details again.
    const bool clipPack = pack.hasProperty (ID::producer);
    const int id = pack.getProperty (ID::id, -1);
    auto& web = session.getWebClient();
    web.addRequest (API_Adaptor::endpoint (clipPack ? "clips/pack/update/" : "presets/pack/update/")
                        .withParameter ("id", juce::String (id))
                        .withFileToUpload ("pack_image", file, "image"),
                    API_Adaptor::post, {});
    if (clipPack)
        web.requestClipPackInfo (id);
    else
        web.requestPresetPack (id);
}

void SearchCols::PackColumn::PackItem::resized()
{
    const int w = getWidth(), h = getHeight();
    // Buttons take a sixth of the width, at most 30. At width 240 they are 30 wide, with view at x
    // 88, download at 122 and buy at 156. During a download the other two are hidden and the
    // download button becomes a centred 20 pixel square at x 110.
    const int s = juce::jmin (w / 6, 30);
    const bool downloading = session.getLibrary().isDownloadingPack (pack.getProperty (ID::id, -1));
    const auto name = packTitleOf (pack);
    const bool owned = (bool) pack[ID::owned];

    viewButton->setBounds (w / 2 - s - 2, h - s - 4, s, s);
    buyButton->setBounds (w / 2 + s + 6, h - s - 4, s, s);
    downloadButton->setBounds (downloading ? juce::Rectangle<int> (w / 2 - 10, h - s - 4, 20, 20)
                                           : juce::Rectangle<int> (w / 2 + 2, h - s - 4, s, s));
    downloadButton->setToggleState (downloading, juce::dontSendNotification);

    // The buttons appear on the open tile alone. The download button stays visible during a
    // download because it is also the way to stop it.
    const bool aggregate = isAggregate (name);
    viewButton->setVisible (! aggregate && selected && ! downloading);
    downloadButton->setVisible (! aggregate && selected);
    // Buying is offered on the open tile of a store pack the user does not own yet.
    buyButton->setVisible (! aggregate && selected && ! downloading && ! owned && (int) pack.getProperty (ID::id, -1) > 0);
}

void SearchCols::PackColumn::PackItem::paint (juce::Graphics& g)
{
    updateShiftedColours();
    const auto& laf = getLookAndFeel();
    const auto text = laf.findColour (StyleSheet::textColourId);
    const auto panel = laf.findColour (StyleSheet::panelColourId);
    const float w = (float) getWidth(), h = (float) getHeight();

    juce::String title, count;
    {
        // Title and count are copied under the lock, and the drawing below works from the copies.
        const juce::ScopedLock sl (SearchSession::searchResultsLock);
        title = packTitleOf (pack);
        // A missing or zero preset_count falls back to the number of presets already loaded into
        // the tree.
        int n = pack.getProperty (ID::preset_count, 0);
        if (n == 0)
            n = pack.getChildWithName (ID::presets).getNumChildren();
        count = juce::String (n) + " presets";
    }
    const bool aggregate = isAggregate (title);

    if (aggregate || ! artwork.isValid())
    {
        g.setGradientFill (juce::ColourGradient (panel.withAlpha (0.8f), w / 2, h / 2, panel.withAlpha (0.4f), w, h, true));
        g.fillAll();
        if (! aggregate)
            if (auto* style = dynamic_cast<const StyleSheet*> (&laf))
            {
                const float side = 0.45f * juce::jmin (w, h);
                style->drawIcon (g, isInstalled() ? StyleSheet::Icon::folder : StyleSheet::Icon::library,
                                 { (w - side) / 2, (h - side) / 2, side, side }, 0.15f);
            }
    }
    else
    {
        g.setOpacity (selected ? 0.9f : 0.66f);
        // The picture is a square as wide as the tile, centred vertically. On a closed tile of 200
        // by 100 it starts at y -50, so its top and bottom quarters are cut off, and opening the
        // tile uncovers them.
        g.drawImage (artwork, juce::Rectangle<float> (0, (h - w) / 2, w, w), juce::RectanglePlacement::fillDestination);
        g.setOpacity (1.0f);
    }

    // A dark band behind the title keeps it readable over any picture and in either theme.
    g.setColour (juce::Colours::black.withAlpha (0.35f));
    g.fillRect (0.0f, h / 2 - 14, w, 28.0f);
    g.setColour (juce::Colours::white.withAlpha (0.9f));
    g.setFont (kernedFont (18.0f).boldened());
    g.drawText (title, getLocalBounds(), juce::Justification::centred, true);
    if (! aggregate)
    {
        g.setFont (kernedFont (10.0f, 0.075f, true));
        g.drawText (count, juce::Rectangle<float> (4, 4, w / 2, 12), juce::Justification::centredLeft, true);
    }

    if (session.getLibrary().isDownloadingPack (pack.getProperty (ID::id, -1)))
    {
        g.fillAll (laf.findColour (StyleSheet::shadeColourId).withAlpha (0.85f));
        g.setColour (text);
        g.setFont (kernedFont (14.0f, 0.075f, true));
        g.drawText ("downloading", getLocalBounds(), juce::Justification::centred, false);
        const float p = session.getLibrary().getDownloadProgress();
        g.setColour (text.withBrightness (0.3f + 0.6f * p));
        g.drawRect (juce::Rectangle<float> (10, h / 2 + 10, w - 20, 15), 1.0f);
        // The filling stays 3 pixels inside the frame: at width 220 the frame is 200 wide and a
        // full bar 194, half progress gives 94. The outer limit keeps the width from going
        // negative during the first few pixels.
        g.fillRect (juce::Rectangle<float> (13, h / 2 + 13, juce::jmax (0.0f, juce::jmax (0.0f, (w - 20) * p) - 6), 9));
    }

    paintPositionGlow (g, *this);
    if (downloadButton->isVisible())
    {
        // This shade lies under the buttons, as child components are painted after their parent,
        // and keeps them readable over the picture.
        const float top = (float) downloadButton->getY();
        g.setGradientFill (juce::ColourGradient (juce::Colours::transparentBlack, 0, top - 10, juce::Colours::black.withAlpha (0.66f), 0, top + 10, false));
        g.fillRect (0.0f, top - 10, w, h - top + 10);
    }
    if (selected)
    {
        g.setColour (text.withAlpha (0.33f));
        g.drawRect (juce::Rectangle<float> (1, 1, w - 2, h - 2), 1.5f);
    }
    else
    {
        g.fillAll (juce::Colours::black.withAlpha (0.3f));
    }
}

//==============================================================================
SearchCols::PackColumn::PackColumn (SearchSession& s) : session (s) {}

// Adds tiles for packs that have none yet and leaves existing ones alone, so it can be called
// again whenever results grow. Packs are matched by name: a second pack with the same name gets no
// tile.
void SearchCols::PackColumn::addPacks (const juce::ValueTree& packs)
{
    {
        const juce::ScopedLock sl (SearchSession::searchResultsLock);
        int counted = 0;
        for (const auto& child : packs)
        {
            // Packs that already have a tile count too, so shownCount limits the position in the
            // list. With 25 named packs, 10 shows the first ten; raising it to 20 passes over
            // those and adds the next ten.
            if (counted >= shownCount)
                break;
            if (! child.hasProperty (ID::name))
                continue;
            ++counted;
            const auto name = child[ID::name].toString();
            if (std::any_of (tiles.begin(), tiles.end(), [&] (PackItem* t) { return t->pack[ID::name].toString() == name; }))
                continue;
            auto* tile = tiles.add (new PackItem (session, child));
            tile->setBounds (0, (tiles.size() - 1) * 100, getWidth(), 100);
            // New tiles start at their closed height, so they do not grow from nothing when the
            // animation timer runs.
            tile->height = (float) juce::jmin (getWidth() / 2, 200);
            addAndMakeVisible (tile);
        }
    }
    // The first pack is opened when none is, so that the right column has a list to show.
    if (! openedPack.isValid() && ! tiles.isEmpty())
        openPack (tiles.getFirst()->pack);
    resized();
    repaint();
}

// Tiles are compared by tree node, not by name, so pass a handle from the results and not a copy,
// or no tile is marked. The timer then moves the heights to their new targets.
void SearchCols::PackColumn::openPack (const juce::ValueTree& pack)
{
    openedPack = pack;
    for (auto* tile : tiles)
    {
        tile->selected = tile->pack == openedPack;
        tile->resized();
    }
    startTimer (16);
    resized();
    repaint();
}

void SearchCols::PackColumn::clear()
{
    tiles.clear();
    openedPack = {};
    // A new result list starts again with ten packs; scrollBarMoved() raises the limit.
    shownCount = 10;
    resized();
}

void SearchCols::PackColumn::resized()
{
    int y = 0;
    for (auto* tile : tiles)
    {
        tile->setBounds (0, y, getWidth(), (int) tile->height);
        y += (int) tile->height + 10;
    }
    // A changed size makes JUCE call resized() again, but the second pass arrives at the same
    // height and ends there. Tiles of 200 and 100 give 210 + 110 + 16 = 336.
    setSize (getWidth(), y + 16);
}

void SearchCols::PackColumn::timerCallback()
{
    bool moved = false;
    for (auto* tile : tiles)
    {
        // An open tile is as high as the column is wide and a closed one half that, both at most
        // 200. A column of 150 gives 150 and 75; from 400 on both are 200 and nothing moves.
        const float target = juce::jmin (200.0f, tile->selected ? (float) getWidth() : getWidth() / 2.0f);
        if (std::abs (tile->height - target) > 0.5f)
        {
            // Each tick covers a fifth of the remaining distance: from 100 to 200 the height goes
            // to 120, then 136. Within half a pixel it snaps to the target, which lets the timer
            // stop.
            tile->height += (target - tile->height) * 0.2f;
            moved = true;
        }
        else
            tile->height = target;
    }
    if (! moved)
        stopTimer();
    resized();
}

//==============================================================================
SearchCols::PresetColumn::PresetItem::PresetItem (juce::ValueTree e) : entry (std::move (e)) {}

juce::var SearchCols::PresetColumn::PresetItem::dragDescription() const
{
    // The var returned below takes shared ownership of this object, so it is not deleted here.
    auto* description = new juce::DynamicObject();
    const juce::ScopedLock sl (SearchSession::searchResultsLock);
    description->setProperty (ID::kind, entry.hasProperty (ID::title) ? "clip" : "preset");
    if (entry.hasProperty (ID::id))
        description->setProperty (ID::id, entry[ID::id]);
    description->setProperty (ID::name, titleOf (entry));
    description->setProperty (ID::pack, entry[ID::pack]);
    return juce::var (description);
}

void SearchCols::PresetColumn::PresetItem::paint (juce::Graphics& g)
{
    // Rows too small to hold readable text are left blank.
    if (getWidth() < 30 || getHeight() <= 9)
        return;
    updateShiftedColours();
    const auto& laf = getLookAndFeel();
    const auto text = laf.findColour (StyleSheet::textColourId);
    const auto panel = laf.findColour (StyleSheet::panelColourId);
    const float w = (float) getWidth(), h = (float) getHeight();

    // The chosen row is marked with the accent below, not brightened: a brighter panel
    // takes the contrast from the light text of a light theme.
    float brightness = 0.75f;
    // Painting under the mouse sets fade back to 0, so the count really begins when the mouse
    // leaves. From there the extra brightness falls from 1.5 to 1 over 50 ticks of 10 ms; at fade
    // 25 it is 1.25.
    if (! selected && isMouseOver())
    {
        brightness *= 1.5f;
        fade = 0;
        startTimer (10);
    }
    else if (! selected && fade < 50)
        brightness *= 1.5f - fade * 0.5f / 50.0f;
    // Rows with an even index are darker, which gives the stripes; setItems() keeps index equal to
    // the row's position.
    if (index % 2 == 0)
        brightness *= 0.75f;
    g.fillAll (panel.withMultipliedBrightness (brightness));
    if (selected)
    {
        g.setColour (text.withAlpha (0.14f));
        g.fillRect (getLocalBounds());
        g.setColour (text.withAlpha (0.45f));
        g.drawRect (getLocalBounds().toFloat(), 1.0f);
        g.setColour (text.withAlpha (0.9f));
        g.fillRect (0.0f, 0.0f, 3.0f, h);
    }

    juce::String label, tags;
    bool owned = false, store = false;
    {
        const juce::ScopedLock sl (SearchSession::searchResultsLock);
        label = titleOf (entry);
        tags = entry[ID::tags].toString();
        owned = (bool) entry[ID::owned];
        // An entry with an id but no path comes from the store; it gets the download or purchase
        // icon unless it is owned.
        store = entry.hasProperty (ID::id) && ! entry.hasProperty (ID::path);
    }
    g.setColour (text);
    g.setFont (kernedFont (12.0f));
    g.drawText (label, juce::Rectangle<float> (4, 0, w - 134, h), juce::Justification::centredLeft, true);

    g.setFont (kernedFont (10.0f));
    // Tags are laid out from the right, last one first, and stop before x 120 to leave room for
    // the title. In a row 300 wide, tags 50 wide start at 226 and 172; a third would start at 118
    // and is dropped along with all earlier ones.
    float n = w - 24;
    const auto list = splitTags (tags);
    for (int i = list.size(); --i >= 0;)
    {
        const float e = (float) (int) g.getCurrentFont().getStringWidthFloat (list[i]) + 8;
        n -= e;
        if (n < 120)
            break;
        const juce::Rectangle<float> pill (n, (h - 16) / 2, e, 16);
        g.setColour (laf.findColour (StyleSheet::accentColourId).withAlpha (0.6f));
        g.fillRoundedRectangle (pill, 3);
        g.setColour (text.withAlpha (0.2f));
        g.drawRoundedRectangle (pill, 3, 1);
        g.setColour (text.withAlpha (0.8f));
        g.drawText (list[i], pill, juce::Justification::centred, false);
        n -= 4;
    }

    // The last 20 pixels: fetch a store entry, then buy it.
    if (store && ! owned)
        if (auto* style = dynamic_cast<const StyleSheet*> (&laf))
            style->drawIcon (g, cached ? StyleSheet::Icon::purchase : StyleSheet::Icon::download, { w - 18, 2, h - 4, h - 4 }, 0.6f);
}

void SearchCols::PresetColumn::PresetItem::timerCallback()
{
    if (fade < 50)
    {
        ++fade;
        repaint();
    }
    else
        stopTimer();
}

void SearchCols::PresetColumn::PresetItem::mouseDrag (const juce::MouseEvent& e)
{
    // Small movements within a click or double click do not start a drag.
    if (e.getDistanceFromDragStart() <= 9)
        return;
    auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this);
    if (container == nullptr || container->isDragAndDropActive())
        return;

    juce::Image image (juce::Image::ARGB, 200, 20, true);
    {
        // The inner block ends the Graphics object before the image is handed to the drag
        // container.
        juce::Graphics g (image);
        const auto& laf = getLookAndFeel();
        paintBevelPlate (g, image.getBounds().toFloat(), laf.findColour (StyleSheet::panelColourId));
        g.setColour (laf.findColour (StyleSheet::textColourId));
        g.setFont (kernedFont (12.0f));
        g.drawText (titleOf (entry), juce::Rectangle<int> (4, 4, 192, 12), juce::Justification::centredLeft, true);
        g.setColour (laf.findColour (StyleSheet::accentColourId));
        g.drawRect (image.getBounds(), 1);
    }
    container->startDragging (dragDescription(), this, juce::ScaledImage (image), true);
}

//==============================================================================
void SearchCols::PresetColumn::setItems (const juce::ValueTree& newList)
{
    // Existing rows are reused by position, and a row is rebound and repainted only if its entry
    // changed. Five rows and a new list of three keep the first three components and delete the
    // last two. Callers in this file already hold the lock, which the same thread may take again.
    const juce::ScopedLock sl (SearchSession::searchResultsLock);
    if (! newList.isValid() || newList.getNumChildren() == 0)
        rows.clear();
    list = newList;
    int k = 0;
    for (const auto& child : list)
    {
        // Nodes with neither name nor title get no row, so k counts rows and can lag behind the
        // position in the list.
        if (! child.hasProperty (ID::name) && ! child.hasProperty (ID::title))
            continue;
        if (k == rows.size())
            addAndMakeVisible (rows.add (new PresetItem (child)));
        else if (rows[k]->entry != child)
        {
            rows[k]->entry = child;
            rows[k]->repaint();
        }
        rows[k]->index = k;
        // The selection is tied to the tree node and not to the position, so it stays on its entry
        // when the list shifts.
        rows[k]->selected = child == selectedEntry;
        ++k;
    }
    while (rows.size() > k)
        rows.removeLast();
    resized();
}

void SearchCols::PresetColumn::clear()
{
    rows.clear();
    list = {};
    selectedEntry = {};
    resized();
}

void SearchCols::PresetColumn::resized()
{
    for (int k = 0; k < rows.size(); ++k)
        rows[k]->setBounds (0, 20 * k, getWidth(), 20);
    // One row's height is left free at the bottom.
    setSize (getWidth(), 20 * (rows.size() + 1));
}

//==============================================================================
SearchCols::SearchCols (SearchSession& s) : packColumn (s), session (s)
{
    // The views must not delete the columns, which are members of this object; false says so.
    packView.setViewedComponent (&packColumn, false);
    presetView.setViewedComponent (&presetColumn, false);
    for (auto* view : { &packView, &presetView })
    {
        view->setScrollBarsShown (true, false);
        // Listening to both bars lets scrollBarMoved() fetch more as an end comes near.
        view->getVerticalScrollBar().addListener (this);
        addAndMakeVisible (view);
    }
    packView.setScrollBarPosition (false, true);  // the packs' bar on the left, away from the rows
    packView.getVerticalScrollBar().setVisible (true);
    // This delivers clicks on nested tiles, rows and buttons here as well, which is why
    // mouseDown() starts from the event's component and works its way up.
    addMouseListener (this, true);
    session.addChangeListener (this);
}

SearchCols::~SearchCols()
{
    // The session holds a pointer to this listener, so it must be removed before the object goes
    // away.
    session.removeChangeListener (this);
    removeMouseListener (this);
}

void SearchCols::clearColumns()
{
    packColumn.clear();
    presetColumn.clear();
}

// An entry without a link is never cached, even if it has a local path.
bool SearchCols::isCached (const juce::ValueTree& entry) const
{
    const auto link = SearchSession::itemLink (entry);
    return ! link.isEmpty() && API_Adaptor::getCacheFileForUrl (link, false).existsAsFile();
}

void SearchCols::refreshColumns()
{
    juce::ValueTree packs;
    {
        const juce::ScopedLock sl (SearchSession::searchResultsLock);
        packs = session.results.getChildWithName (ID::packs);
        if (! packs.isValid() || packs.getNumChildren() == 0)
        {
            // Empty results clear the columns, but only when something is shown, so repeated
            // notices do no extra work.
            if (! packColumn.tiles.isEmpty() || presetColumn.list.isValid())
                clearColumns();
            return;
        }
    }
    packColumn.addPacks (packs);
    for (auto* tile : packColumn.tiles)
        tile->refreshUI();
    if (packColumn.openedPack.isValid())
    {
        const juce::ScopedLock sl (SearchSession::searchResultsLock);
        // The open pack's list is set again each time, since its tree may have gained entries. The
        // cached flags follow, as they choose between the download and purchase icons.
        presetColumn.setItems (listOf (packColumn.openedPack));
        for (auto* row : presetColumn.rows)
            row->cached = isCached (row->entry);
    }
    resized();
}

// Rows that do not fill the view leave no scroll bar, so scrollBarMoved() cannot ask for more.
// This does it instead: a pack with preset_count 12 and 5 rows leads to another request, while 12
// rows end it here.
void SearchCols::checkPresetPaging()
{
    const auto open = packColumn.openedPack;
    if (! open.isValid() || presetView.getVerticalScrollBar().isVisible())
        return;
    int wanted = 0;
    int id = -1;
    {
        const juce::ScopedLock sl (SearchSession::searchResultsLock);
        // Without a preset_count at least one preset is expected, so an empty pack is still asked
        // for its content.
        wanted = juce::jmax ((int) open.getProperty (ID::preset_count, 1), open.getChildWithName (ID::presets).getNumChildren());
        id = open.getProperty (ID::id, -1);
    }
    if (presetColumn.rows.size() >= wanted)
        return;
    auto& q = session.query();
    // The next page makes sense only if the running query belongs to this pack: a text search for
    // a pack without id, or the same pack id without search text. Otherwise the selected tile asks
    // for its own content from page 1.
    if ((id == -1 && q.search.isNotEmpty()) || (id == q.packId && q.search.isEmpty()))
        session.getWebClient().requestNextPage();
    else
        for (auto* tile : packColumn.tiles)
            if (tile->selected)
            {
                tile->requestPackContent();
                break;
            }
}

void SearchCols::downloadItem (const juce::ValueTree& entry)
{
    // No link, or a file already in the cache, means there is nothing to fetch.
    const auto link = SearchSession::itemLink (entry);
    if (link.isEmpty() || API_Adaptor::getCacheFileForUrl (link, false).existsAsFile())
        return;
    session.getWebClient().downloadToCache (link);
}

void SearchCols::mouseDown (const juce::MouseEvent& e)
{
    // Climbs from the clicked component to the first row or tile. The contains() tests make sure
    // that it belongs to this object's own columns.
    for (auto* c = e.eventComponent; c != nullptr && c != this; c = c->getParentComponent())
    {
        if (auto* row = dynamic_cast<PresetColumn::PresetItem*> (c); row != nullptr && presetColumn.rows.contains (row))
        {
            presetColumn.selectedEntry = row->entry;
            for (auto* r : presetColumn.rows)
                r->selected = r->entry == row->entry;
            presetColumn.repaint();
            juce::ValueTree grandParent;
            {
                const juce::ScopedLock sl (SearchSession::searchResultsLock);
                // An entry's parent is its list and the list's parent its pack, so this finds the
                // pack that holds the entry. openPack() changes tiles and leaves the rows alone,
                // so row remains valid after it.
                grandParent = row->entry.getParent().getParent();
            }
            if (grandParent.isValid() && grandParent != packColumn.openedPack)
                packColumn.openPack (grandParent);

            if (e.mods.isRightButtonDown())
            {
                showEntryProperties (row->entry);
                break;
            }
            const auto local = e.getEventRelativeTo (row);
            // The icon area is the last 20 pixels: in a row 300 wide, x above 280. The first click
            // there fetches the entry, and once its file is cached a click leads to buying.
            if (local.x > row->getWidth() - 20 && ! (bool) row->entry[ID::owned] && row->entry.hasProperty (ID::id))
            {
                if (isCached (row->entry))
                    session.buyEntry (row->entry);  // asks first
                else
                    downloadItem (row->entry);
            }
            break;
        }
        if (auto* tile = dynamic_cast<PackColumn::PackItem*> (c); tile != nullptr && packColumn.tiles.contains (tile))
        {
            // Leaving here also skips the paging check and onFocus below.
            if (dynamic_cast<juce::Button*> (e.eventComponent) != nullptr)
                return;  // the tile's own buttons act by themselves
            auto pack = tile->pack;
            // With no entry selected, onFocus at the end receives the pack itself.
            presetColumn.selectedEntry = {};
            packColumn.openPack (pack);
            session.fillPackInfo (pack);
            {
                const juce::ScopedLock sl (SearchSession::searchResultsLock);
                presetColumn.setItems (listOf (pack));
            }
            auto& q = session.query();
            const int id = pack.getProperty (ID::id, -1);
            q.packId = id;
            // The name is set only for a pack without an id, so the query identifies the pack in
            // one way at a time.
            q.packName = id == -1 ? pack[ID::name].toString() : juce::String();
            // The names "All" and "User" are both found in this text, so those tiles show what is
            // already loaded and start no search. For other packs the queues are cleared before
            // the new search begins at page 1.
            if (q.online && ! juce::String ("All User").contains (pack[ID::name].toString()))
            {
                session.getWebClient().clearQueues();
                q.page = 1;
                q.pages = 1;
                session.getWebClient().search (q, true);
            }
            presetView.getVerticalScrollBar().setCurrentRangeStart (0, juce::sendNotificationAsync);
            if (e.mods.isRightButtonDown())
                showEntryProperties (pack);
            break;
        }
    }

    checkPresetPaging();
    // Reports the selected entry, or the open pack when no entry is selected; clicks beside rows
    // and tiles get here too.
    if (onFocus)
        onFocus (presetColumn.selectedEntry.isValid() ? presetColumn.selectedEntry : packColumn.openedPack);
}

juce::PopupMenu SearchCols::entryPropertiesMenu (const juce::ValueTree& entry)
{
    const juce::ScopedLock sl (SearchSession::searchResultsLock);
    int nextId = 1;  // choosing an item does nothing; the ids only make them items
    // The counter is shared by reference, so ids stay distinct across the submenus and never
    // become 0, which JUCE uses for a dismissed menu.
    auto addProperties = [&nextId] (juce::PopupMenu& menu, const juce::ValueTree& tree)
    {
        for (int i = 0; i < tree.getNumProperties(); ++i)
        {
            const auto name = tree.getPropertyName (i);
            menu.addItem (nextId++, name.toString() + " : " + tree[name].toString());
        }
    };
    juce::PopupMenu menu;
    // Each direct child becomes a submenu with its own properties; deeper levels are not listed.
    for (const auto& child : entry)
    {
        juce::PopupMenu sub;
        addProperties (sub, child);
        menu.addSubMenu (child.getType().toString(), sub);
    }
    addProperties (menu, entry);
    return menu;
}

void SearchCols::showEntryProperties (const juce::ValueTree& entry)
{
    // Shown to staff users only, and only when the owner has supplied showPropertyMenu.
    if (shared != nullptr && shared->isStaffUser() && entry.isValid() && showPropertyMenu)
        showPropertyMenu (entryPropertiesMenu (entry));
}

void SearchCols::mouseDoubleClick (const juce::MouseEvent& e)
{
    auto* row = dynamic_cast<PresetColumn::PresetItem*> (e.eventComponent);
    auto* processor = session.getProcessor();
    if (row == nullptr || ! presetColumn.rows.contains (row) || processor == nullptr)
        return;

    const auto entry = row->entry;
    if (session.query().kind == SearchKind::presets)
    {
        juce::ValueTree copy;
        {
            const juce::ScopedLock sl (SearchSession::searchResultsLock);
            // The deep copy lets the rest run without the lock and unaffected by later changes to
            // the results.
            copy = entry.createCopy();
        }
        if (! copy.hasProperty (ID::name))
            return;
        // Applied details name the preset as the current one, so the load is forced unless
        // it really was current. A preset still to be fetched keeps the current details until
        // it arrives: named current, its arrival would be taken for a refresh and not loaded.
        const auto name = copy[ID::name].toString();
        // This has to be read before applyPresetMeta(), which changes the current name and would
        // make the comparison true every time.
        const bool alreadyCurrent = processor->getCurrentPresetName() == name;
        if (PresetHost::findPresetFile (processor->getName(), name).existsAsFile())
            processor->applyPresetMeta (copy, false);
        processor->loadPreset (name, ! alreadyCurrent);
        if (onLoaded)
            onLoaded();
        return;
    }

    const auto link = SearchSession::itemLink (entry);
    // A clip with a link is looked up in the cache; one without is taken from its local path.
    const auto file = link.isEmpty() ? juce::File (entry[ID::path].toString()) : API_Adaptor::getCacheFileForUrl (link, false);
    if (file.existsAsFile())
    {
        processor->loadAudioFile (file.getFullPathName());
        if (onLoaded)
            onLoaded();
    }
    else
        downloadItem (entry);
}

void SearchCols::scrollBarMoved (juce::ScrollBar* bar, double)
{
    // Fires within 15 pixels of the end: with content 336 high in a view of 200, from position 121
    // on. Totals up to 30 are ignored because empty columns still have a height, 16 for packs and
    // 20 for presets.
    const auto end = bar->getCurrentRange().getEnd() + 15;
    const auto total = (int) bar->getRangeLimit().getEnd();
    if (! bar->isVisible() || end < total || total <= 30)
        return;

    auto& web = session.getWebClient();
    if (bar == &packView.getVerticalScrollBar())
    {
        int n = 0;
        {
            const juce::ScopedLock sl (SearchSession::searchResultsLock);
            n = session.results.getChildWithName (ID::packs).getNumChildren();
        }
        // Packs already in the results are shown first, ten more at a time. The web is asked for
        // another page only when all of them are on display and its thread is idle.
        if (packColumn.shownCount < n)
        {
            packColumn.shownCount += 10;
            const juce::ScopedLock sl (SearchSession::searchResultsLock);
            packColumn.addPacks (session.results.getChildWithName (ID::packs));
        }
        else if (! web.isThreadRunning())
            web.requestNextPage();
    }
    else if (! web.isThreadRunning())
    {
        // The open pack may not be the one in the query, since refreshing or picking a row can
        // open a pack as well; the id is set so that the page belongs to it.
        if (packColumn.openedPack.isValid())
            session.query().packId = packColumn.openedPack.getProperty (ID::id, 0);
        web.requestNextPage();
    }
}

void SearchCols::resized()
{
    packView.setBoundsRelative (0.0f, 0.0f, 0.4f, 1.0f);
    presetView.setBoundsRelative (0.4f, 0.0f, 0.6f, 1.0f);
    const int t = packView.getScrollBarThickness();
    // The packs' bar always has its space taken off, the presets' bar only while visible. At a
    // total width of 1000 with bars 8 wide, the pack column gets 400 - 4 - 8 = 388.
    packColumn.setBounds (0, 0, packView.getWidth() - 4 - t, packColumn.getHeight());
    // Called directly because setBounds() does not lay out again when the size is unchanged,
    // although the tiles or rows may have changed.
    packColumn.resized();
    presetColumn.setBounds (4, 0, presetView.getWidth() - 4 - (presetView.getVerticalScrollBar().isVisible() ? t : 0), presetColumn.getHeight());
    presetColumn.resized();
}
