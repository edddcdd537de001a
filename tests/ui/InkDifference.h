#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/CachedLayer.h"
#include "ui/StyleSheet.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <numeric>
#include <vector>

namespace uitest
{
/** How the faces draw letters while a scene is measured. */
enum class Ink
{
    normal, // as always
    none,   // not at all (the same layout, no letters)
    solid   // every pixel a letter touches (and its neighbours across) fully covered
};

/** A face that measures and lays out text exactly as another one does, but draws its letters
    as the switch says: a scene drawn without ink differs from the scene drawn with solid ink
    only where letters lie, whatever they were drawn through (cached layers, faded images,
    component effects or JUCE's own widgets), and each such pixel shows the letters' colour as
    it lands on what lies under it. */
class SwitchableInkFace : public juce::Typeface
{
public:
    SwitchableInkFace (juce::Typeface::Ptr face, const std::atomic<Ink>& inkSwitch)
        : juce::Typeface (face->getName(), face->getStyle()), inner (std::move (face)), ink (inkSwitch)
    {
    }

    float getAscent() const override { return inner->getAscent(); }
    float getDescent() const override { return inner->getDescent(); }
    float getHeightToPointsFactor() const override { return inner->getHeightToPointsFactor(); }
    float getStringWidth (const juce::String& text) override { return inner->getStringWidth (text); }
    void getGlyphPositions (const juce::String& text, juce::Array<int>& glyphs, juce::Array<float>& xOffsets) override
    {
        inner->getGlyphPositions (text, glyphs, xOffsets);
    }
    bool getOutlineForGlyph (int glyph, juce::Path& path) override
    {
        if (ink.load() != Ink::none)
            return inner->getOutlineForGlyph (glyph, path);
        path.clear();
        return false;
    }
    juce::EdgeTable* getEdgeTableForGlyph (int glyph, const juce::AffineTransform& t, float height) override
    {
        const auto mode = ink.load();
        if (mode == Ink::none)
            return nullptr;
        std::unique_ptr<juce::EdgeTable> table (inner->getEdgeTableForGlyph (glyph, t, height));
        if (mode == Ink::normal || table == nullptr)
            return table.release();
        // A glyph lands at a fraction of a pixel across: each touched pixel and its neighbours
        // left and right are filled, so every pixel the letter touches ends fully covered.
        Touched touched;
        table->iterate (touched);
        return new juce::EdgeTable (touched.pixels);
    }
    // Solid letters snap to whole pixels across, so none of their pixels is partly covered.
    bool isHinted() const override { return ink.load() == Ink::solid || inner->isHinted(); }

private:
    struct Touched
    {
        juce::RectangleList<int> pixels;
        int y = 0;
        void setEdgeTableYPos (int row) noexcept { y = row; }
        void handleEdgeTablePixel (int x, int) { add (x, 1); }
        void handleEdgeTablePixelFull (int x) { add (x, 1); }
        void handleEdgeTableLine (int x, int width, int) { add (x, width); }
        void handleEdgeTableLineFull (int x, int width) { add (x, width); }
        void add (int x, int width) { pixels.add ({ x - 1, y, width + 2, 1 }); }
    };

    juce::Typeface::Ptr inner;
    const std::atomic<Ink>& ink;
};

/** For its life, every letter drawn in the product's look (both faces) follows the switch.
    Make it before the StyleSheet and the components it should reach. */
class ScopedInkSwitch
{
public:
    ScopedInkSwitch() : faces (StyleSheet::Typefaces::obtain()), saved (*faces)
    {
        faces->regular = new SwitchableInkFace (saved.regular, ink);
        faces->italic = new SwitchableInkFace (saved.italic, ink);
        juce::Typeface::clearTypefaceCache();
    }
    ~ScopedInkSwitch()
    {
        setInk (Ink::normal);
        faces->regular = saved.regular;
        faces->italic = saved.italic;
        juce::Typeface::clearTypefaceCache();
    }

    /** Letters drawn from now on are drawn so; every cached letter and layer is dropped. */
    void setInk (Ink mode)
    {
        ink = mode;
        juce::RenderingHelpers::SoftwareRendererSavedState::clearGlyphCache();
        CachedLayer::invalidateAll();
    }

private:
    std::atomic<Ink> ink { Ink::normal };
    std::shared_ptr<StyleSheet::Typefaces> faces;
    StyleSheet::Typefaces saved;
};

/** One piece of lettering found on a picture (a letter, or letters that touch): its colour as
    it lands on the pixels under it, and how far it stands out from them. */
struct Lettering
{
    juce::Rectangle<int> area;
    juce::Colour ink, plate; // at the pixel that decided the ratio
    float ratio = 21.0f;     // the tenth percentile of its pixels' ratios
    int pixels = 0;
};

/** What pictures of one scene drawn with solid letters (`solid`, twice: `solidAgain`) and with
    none (`bare`) show of its letters. Pixels that differ between the two solid drawings
    (something that moves) are left out and counted in `unsteady`. Letters are the pixels that
    differ between solid and bare, joined into pieces where they touch (a piece also takes in
    small parts within 2 pixels, such as the dot of an "i" or a minus sign); each pixel's
    ratio is that of the letter's colour on it against the same pixel without the letter, and
    a piece is judged by the tenth percentile of its pixels (a stray pixel or two on an outline
    does not decide it); pieces a single row high are left out. Pictures are taken as opaque
    (over black). */
inline std::vector<Lettering> findLettering (const juce::Image& solid, const juce::Image& bare,
                                             const juce::Image& solidAgain, int* unsteady = nullptr)
{
    const int w = solid.getWidth(), h = solid.getHeight();
    jassert (bare.getBounds() == solid.getBounds() && solidAgain.getBounds() == solid.getBounds());
    const auto opaque = [] (const juce::Image& image, int x, int y)
    { return juce::Colours::black.overlaidWith (image.getPixelAt (x, y)); };
    const auto distance = [] (juce::Colour a, juce::Colour b)
    {
        return juce::jmax (std::abs ((int) a.getRed() - (int) b.getRed()), std::abs ((int) a.getGreen() - (int) b.getGreen()),
                           std::abs ((int) a.getBlue() - (int) b.getBlue()));
    };

    std::vector<int> piece ((size_t) (w * h), -1);
    std::vector<juce::Point<int>> inked;
    int moving = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            const auto a = opaque (solid, x, y);
            if (distance (a, opaque (bare, x, y)) < 2)
                continue;
            if (distance (a, opaque (solidAgain, x, y)) > 1)
            {
                ++moving;
                continue;
            }
            piece[(size_t) (y * w + x)] = -2;
            inked.push_back ({ x, y });
        }
    if (unsteady != nullptr)
        *unsteady = moving;

    // Touching pixels form a piece.
    std::vector<std::vector<juce::Point<int>>> pieces;
    for (auto start : inked)
    {
        if (piece[(size_t) (start.y * w + start.x)] != -2)
            continue;
        const int id = (int) pieces.size();
        pieces.emplace_back();
        std::vector<juce::Point<int>> todo { start };
        piece[(size_t) (start.y * w + start.x)] = id;
        while (! todo.empty())
        {
            const auto p = todo.back();
            todo.pop_back();
            pieces[(size_t) id].push_back (p);
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                {
                    const int nx = p.x + dx, ny = p.y + dy;
                    if (nx >= 0 && ny >= 0 && nx < w && ny < h && piece[(size_t) (ny * w + nx)] == -2)
                    {
                        piece[(size_t) (ny * w + nx)] = id;
                        todo.push_back ({ nx, ny });
                    }
                }
        }
    }

    // Small pieces join a neighbour within 2 pixels.
    std::vector<int> parent ((size_t) pieces.size());
    std::iota (parent.begin(), parent.end(), 0);
    const std::function<int (int)> root = [&] (int i) { return parent[(size_t) i] == i ? i : parent[(size_t) i] = root (parent[(size_t) i]); };
    constexpr size_t smallPiece = 12;
    for (int id = 0; id < (int) pieces.size(); ++id)
    {
        if (pieces[(size_t) id].size() >= smallPiece)
            continue;
        for (auto p : pieces[(size_t) id])
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx)
                {
                    const int nx = p.x + dx, ny = p.y + dy;
                    if (nx < 0 || ny < 0 || nx >= w || ny >= h)
                        continue;
                    if (const int other = piece[(size_t) (ny * w + nx)]; other >= 0 && other != id)
                        parent[(size_t) root (id)] = root (other);
                }
    }

    struct Sample
    {
        float ratio;
        juce::Colour ink, plate;
    };
    std::vector<std::vector<Sample>> samples ((size_t) pieces.size());
    std::vector<Lettering> found ((size_t) pieces.size());
    for (int id = 0; id < (int) pieces.size(); ++id)
    {
        const int r = root (id);
        auto& letter = found[(size_t) r];
        for (auto p : pieces[(size_t) id])
        {
            letter.area = letter.pixels++ == 0 ? juce::Rectangle<int> (p.x, p.y, 1, 1) : letter.area.getUnion ({ p.x, p.y, 1, 1 });
            const auto ink = opaque (solid, p.x, p.y), plate = opaque (bare, p.x, p.y);
            samples[(size_t) r].push_back ({ StyleSheet::contrastRatio (ink, plate), ink, plate });
        }
    }
    for (size_t i = 0; i < found.size(); ++i)
    {
        auto& s = samples[i];
        if (s.empty())
            continue;
        const auto tenth = s.begin() + (long) (s.size() / 10);
        std::nth_element (s.begin(), tenth, s.end(), [] (const Sample& a, const Sample& b) { return a.ratio < b.ratio; });
        found[i].ratio = tenth->ratio;
        found[i].ink = tenth->ink;
        found[i].plate = tenth->plate;
    }
    // A letter drawn with solid ink covers two rows at the least: a speck of a pixel or two, or
    // a one-row sliver, is something that moved between the pictures, not a letter.
    found.erase (std::remove_if (found.begin(), found.end(), [] (const Lettering& l) { return l.pixels < 3 || l.area.getHeight() < 2; }),
                 found.end());
    return found;
}

/** The pictures a scene's letters were found on. */
struct ScenePictures
{
    juce::Image asShown, solid, bare, solidAgain;
};

/** Draws a scene four times (`draw` makes one picture of it): as it is; with solid letters;
    without letters; with solid letters again; and finds its letters (findLettering). */
inline std::vector<Lettering> letteringOf (ScopedInkSwitch& ink, const std::function<juce::Image()>& draw,
                                           ScenePictures& pictures, int* unsteady = nullptr)
{
    ink.setInk (Ink::normal);
    pictures.asShown = draw();
    ink.setInk (Ink::solid);
    pictures.solid = draw();
    ink.setInk (Ink::none);
    pictures.bare = draw();
    ink.setInk (Ink::solid);
    pictures.solidAgain = draw();
    ink.setInk (Ink::normal);
    return findLettering (pictures.solid, pictures.bare, pictures.solidAgain, unsteady);
}

/** The pieces below a ratio, as "ratio at area: ink on plate" lines. */
inline juce::String describeFaintLettering (const std::vector<Lettering>& letters, float least, int maxLines = 16)
{
    juce::StringArray lines;
    for (const auto& l : letters)
        if (l.ratio < least && lines.size() < maxLines)
            lines.add (juce::String (l.ratio, 2) + " at " + l.area.toString() + ": " + l.ink.toDisplayString (false)
                       + " on " + l.plate.toDisplayString (false));
    return lines.joinIntoString ("\n");
}

/** A copy of a picture with a red frame around each piece below the ratio. */
inline juce::Image markFaintLettering (const juce::Image& picture, const std::vector<Lettering>& letters, float least)
{
    auto marked = picture.createCopy();
    juce::Graphics g (marked);
    g.setColour (juce::Colours::red);
    for (const auto& l : letters)
        if (l.ratio < least)
            g.drawRect (l.area.expanded (2), 1);
    return marked;
}
} // namespace uitest
