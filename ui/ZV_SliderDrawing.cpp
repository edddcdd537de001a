// How a ZV_Slider paints: the face colours, the four looks (knob, bar, linear fader, switch),
// the MIDI-learn tint and the link-mode overlay.
#include "ZV_Slider.h"

#include "framework/MidiParam.h"
#include "framework/MySharedData.h"
#include "modulation/AutoMod.h"
#include "ui/SharedPainting.h"
#include "ui/StyleSheet.h"

#include <cmath>

namespace
{
constexpr float pi = juce::MathConstants<float>::pi;
constexpr int maxLayerSize = 256;

/** Pixels per point the knob's layers are made at: the screen's, so that a knob scaled up with
    its window keeps smooth rims (a layer made at its size in points and stretched by the
    window's scale comes out in steps). */
float knobLayerScale (juce::Graphics& g)
{
    // Rounding to hundredths makes tiny differences in the reported factor give the same layer
    // size, so 1.2537 becomes 1.25 and 0.999 becomes exactly 1, which takes the plain path in
    // drawKnobLayer. A factor below 1 still gets a full layer, and one above 4 stops at 4.
    return juce::jlimit (1.0f, 4.0f, std::round (g.getInternalContext().getPhysicalPixelScaleFactor() * 100.0f) / 100.0f);
}

/** The size of a layer's image for a size in points at a scale. */
int layerPixels (int points, float scale)
{
    // The limit applies to points, before scaling: 300 points at scale 2 give 512 pixels, not 600.
    // The staleness check in drawKnob and the allocation in renderKnobLayer both go through here.
    // If they rounded differently, a layer would look stale at every paint.
    return juce::jmax (1, juce::roundToInt ((float) juce::jlimit (1, maxLayerSize, points) * scale));
}

/** Draws a layer made at `scale` pixels per point back at its place in points. */
void drawKnobLayer (juce::Graphics& g, const juce::Image& image, juce::Point<int> at, float scale)
{
    // The exact comparison works because knobLayerScale clamps and rounds. At other scales the
    // image is shrunk by 1 / scale first and moved second, so `at` stays in points.
    if (scale == 1.0f)
        g.drawImageAt (image, at.x, at.y);
    else
        g.drawImageTransformed (image, juce::AffineTransform::scale (1.0f / scale).translated ((float) at.x, (float) at.y));
}

juce::Colour displayColourOf (const MidiParam& param)
{
    // Follows the chain of masters to its end, so a linked parameter shows the colour of the one
    // that leads it. A parameter that is its own master ends the walk, and the limit of eight
    // steps ends it when masters form a loop.
    const MidiParam* root = &param;
    for (int depth = 0; depth < 8 && root->getMaster() != nullptr && root->getMaster() != root; ++depth)
        root = root->getMaster();
    return root->displayColour;
}

juce::Colour modulationTint (const MidiParam* param)
{
    // Yellow doubles as the neutral colour: currentLinkOverlay compares audioRateColour with it to
    // decide whether there is a tint to mix in.
    if (param == nullptr || param->getValueObject() == nullptr)
        return juce::Colours::yellow;
    return param->getValueObject()->audioRateColour;
}

juce::Path pieSegment (juce::Rectangle<float> box, float from, float to, float inner)
{
    juce::Path p;
    // Callers may pass the ends in either order, as negative modulation does. A span of at most
    // 0.0001 radians gives an empty path, so filling it draws nothing. `inner` is the hole's share
    // of the radius: 0.8 leaves a ring over the outer fifth.
    if (to < from)
        std::swap (from, to);
    if (to - from > 1.0e-4f)
        p.addPieSegment (box, from, to, inner);
    return p;
}
} // namespace

//==============================================================================
void ZV_Slider::updateFaceColours (bool hovered)
{
    auto* object = param->getValueObject();
    // An object colour with zero alpha counts as unset, and the style's accent colour takes its
    // place. The caller must have checked `param` already, since it is dereferenced here without a
    // test.
    auto face = object != nullptr && object->colour.getAlpha() > 0 ? object->getColour()
                                                                   : findColour (StyleSheet::accentColourId);
    face = face.withBrightness (0.75f);
    if (! isEnabled())
        face = face.withMultipliedSaturation (0.5f);
    // The key is compared before the hover change below, so moving the mouse over the slider does
    // not reload the knob's drawings. Only a new base colour or a change of the enabled state
    // does.
    if (face != faceKey)
    {
        faceKey = face;
        loadKnobImages (false);
    }
    mainColour = face;
    midColour = mainColour.withMultipliedBrightness (0.5f);
    darkColour = mainColour.withMultipliedBrightness (0.25f);
    if (hovered)
    {
        // With the face at brightness 0.75, the three colours start near 0.75, 0.375 and 0.19.
        // Hovering lifts them by 1.3 to about 0.975, 0.49 and 0.24, and the cap at 1 guards
        // brighter values.
        mainColour = mainColour.withBrightness (juce::jmin (1.0f, mainColour.getBrightness() * 1.3f));
        midColour = midColour.withBrightness (juce::jmin (1.0f, midColour.getBrightness() * 1.3f));
        darkColour = darkColour.withBrightness (juce::jmin (1.0f, darkColour.getBrightness() * 1.3f));
    }
}

void ZV_Slider::paint (juce::Graphics& g)
{
    auto* p = param.get();
    if (p == nullptr)
    {
        g.fillAll (findColour (StyleSheet::shadeColourId).withAlpha (0.75f));
        return;
    }

    setEnabled (p->isActive());
    // Off screen (a picture) no ticks come, so the paint takes what it shows itself.
    if (getPeer() == nullptr)
        takeShownState();
    updateShiftedColours();
    copyColoursToLabel();

    const int w = getWidth(), h = getHeight();
    if (w < 5 || h < 5 || labelOnly)
        return;

    // Passing true counts child components too, so the slider stays lit while the mouse is over
    // its label.
    const bool hovered = (isMouseOverOrDragging (true)) && isEnabled();
    auto* object = p->getValueObject();
    if (object == nullptr)
    {
        g.setColour (findColour (StyleSheet::shadeColourId).withAlpha (0.5f));
        g.fillRect (getLocalBounds().reduced (2));
        return;
    }

    updateFaceColours (hovered);

    if (p->isLearningMidi())
    {
        // This must follow updateFaceColours, which assigns all three colours afresh. The knob's
        // body and pointer layers are keyed on mainColour, so they are redone when the tint comes
        // or goes.
        const auto towards = p->hasMappings() ? juce::Colours::orange : juce::Colours::green;
        mainColour = mainColour.interpolatedWith (towards, 0.3f);
        midColour = midColour.interpolatedWith (towards, 0.3f);
        darkColour = darkColour.interpolatedWith (towards, 0.3f);
    }

    // The order decides the look: a switch wins over any style, and only a rotary style goes on to
    // be judged by its shape. 100 by 50 is a bar, while 50 by 100 is still a knob because the
    // upright test is strict. forceKnobDrag keeps the knob whatever the shape.
    if (isSwitch())
        drawSwitch (g);
    else if (style != juce::Slider::RotaryHorizontalVerticalDrag)
        drawLinear (g);
    else if (w >= 2 * h && ! forceKnobDrag)
        drawBar (g, w, h);
    else if (h > 2 * w && ! forceKnobDrag)
    {
        juce::Graphics::ScopedSaveState save (g);
        // Turns the bar a quarter anticlockwise and moves it down by the height, so its left end
        // lands at the bottom and the value grows upwards. drawBar therefore gets height as its
        // length and width as its thickness. The saved state puts the transform back before the
        // link overlay is drawn.
        g.addTransform (juce::AffineTransform::rotation (-pi / 2.0f).translated (0.0f, (float) h));
        drawBar (g, h, w);
    }
    else
        drawKnob (g);

    // Drawn last so that it covers whichever look was painted. It uses the state stored by
    // takeShownState rather than working it out here, so the picture matches what the change test
    // last compared.
    if (shownLinkOverlay.shown)
        drawLinkOverlay (g, hovered);
}

ZV_Slider::LinkOverlay ZV_Slider::currentLinkOverlay() const
{
    auto* p = param.get();
    auto* object = p != nullptr ? p->getValueObject() : nullptr;
    // Outside link mode, or without a value object, the default overlay is returned. Two such
    // results compare equal, so takeShownState sees no change.
    if (! shared->linkModeActive || object == nullptr)
        return {};

    LinkOverlay overlay;
    overlay.shown = true;
    auto* mod = shared->linkingMod.get();
    // Blocking needs both conditions: the modulator being linked has type 8, and this object does
    // not have audio rate enabled. With no modulator chosen, nothing is blocked.
    overlay.blocked = mod != nullptr && mod->getType() == 8 && ! object->audioRateEnabled;
    overlay.hovered = shared->linkColour.withAlpha (0.3f);
    if (object->hasModLinks())
    {
        // An object that already has links rests in its display colour, mixed 30 percent towards
        // the audio-rate colour when that is not the neutral yellow. One without links gets a
        // faint white instead.
        auto c = displayColourOf (*p);
        if (const auto audioRate = object->audioRateColour.load(); audioRate != juce::Colours::yellow)
            c = c.interpolatedWith (audioRate, 0.3f);
        overlay.resting = c.withAlpha (0.3f);
    }
    else
        overlay.resting = juce::Colours::white.withAlpha (0.125f);
    return overlay;
}

bool ZV_Slider::takeShownState()
{
    // Compares with the stored state and then overwrites it, so a change is reported once: a
    // second call with nothing new returns false. A caller that drops the result uses up the
    // change. With no parameter the modulation counts as 0.
    const float modulation = param != nullptr ? param->getModulationDisplay() : 0.0f;
    const auto overlay = currentLinkOverlay();
    const bool changed = modulation != shownModulation || overlay != shownLinkOverlay;
    shownModulation = modulation;
    shownLinkOverlay = overlay;
    return changed;
}

void ZV_Slider::drawLinkOverlay (juce::Graphics& g, bool hovered)
{
    // Blocked takes precedence over hovering, so a target that can't be linked shows the same dark
    // cover with or without the mouse over it.
    if (shownLinkOverlay.blocked)
    {
        g.fillAll (juce::Colours::black.withAlpha (0.5f));
        return;
    }

    const auto overlay = hovered ? shownLinkOverlay.hovered : shownLinkOverlay.resting;
    g.fillAll (overlay);
    if (hovered)
    {
        g.setColour (overlay.withAlpha (1.0f));
        g.drawRect (getLocalBounds(), 1);
    }
}

//==============================================================================
const juce::Path& ZV_Slider::valueRing (juce::Rectangle<float> box, float angle)
{
    // Rebuilds the path only when the angle or the box differs from the last call. The height is
    // not part of the key because drawKnob passes a square; a box of another shape would need it
    // added. The returned reference is to the member, so the next call may change what it shows.
    if (valueArcKey[0] != angle || valueArcKey[1] != box.getX() || valueArcKey[2] != box.getY() || valueArcKey[3] != box.getWidth())
    {
        // Angles run clockwise from the top, so 1.25 pi puts the start of the ring at 225 degrees,
        // the lower left.
        valueArc = pieSegment (box, pi * 1.25f, angle, 0.8f);
        valueArcKey[0] = angle;
        valueArcKey[1] = box.getX();
        valueArcKey[2] = box.getY();
        valueArcKey[3] = box.getWidth();
    }
    return valueArc;
}

void ZV_Slider::fillTrail (juce::Graphics&, const std::function<void (float, float, float)>& segment, float base, float alphaScale)
{
    // A frozen trail with any entries replaces the live one entirely. Its entries are read from
    // slot 0 upwards, while the live trail is a ring buffer whose `count` is used as a running
    // total. An empty trail skips the loop, so the division by `n` below never meets zero.
    const bool frozen = frozenTrail.count > 0;
    const auto& trail = frozen ? frozenTrail : liveTrail;
    const int n = frozen ? trail.count : juce::jmin (trail.count, Trail::length);
    for (int i = 0; i < n; ++i)
    {
        // Walks the live ring from oldest to newest. With a count of length + 3, `n` is the length
        // and the first slot read is 3, the oldest entry left.
        const int slot = frozen ? i : (trail.count - n + i) % Trail::length;
        const float hi = trail.maxOffsets[(size_t) slot], lo = trail.minOffsets[(size_t) slot];
        if (hi == 0.0f && lo == 0.0f)
            continue;
        // Only the lower end is clamped at 0 and only the upper one at 1, so a span wholly outside
        // the range comes out reversed and is skipped. Base 0.9 with offsets 0.2 to 0.3 gives from
        // 1.1 and to 1.0.
        const float from = juce::jmax (0.0f, base + lo), to = juce::jmin (1.0f, base + hi);
        if (to <= from)
            continue;
        // Later entries are drawn stronger. With ten entries and a scale of 0.05, the oldest gets
        // 0.005 and the newest 0.045 + 0.005 = 0.05. A frozen trail is dimmed further by its own
        // fade.
        float alpha = ((float) i / (float) n) * alphaScale + 0.005f;
        if (frozen)
            alpha *= trail.fade;
        segment (from, to, alpha);
    }
}

void ZV_Slider::drawKnob (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    if (labelOnly || w <= 25 || h <= 25)
        return;
    auto* p = param.get();
    auto& object = *p->getValueObject();

    const float v = p->getValue();
    // A NaN would pass on into the angles, the colour and the frame index below, so nothing is
    // drawn for it.
    if (std::isnan (v))
        return;
    const float m = shownModulation;
    const float f = juce::jlimit (0.0f, 1.0f, v + m);
    const auto valueColour = mainColour.withBrightness (0.35f + 0.65f * juce::jlimit (0.0f, 1.0f, v));

    // Leaves 4 points on each side and above, and 14 below. A 60 by 70 slider gets a ring of 52
    // starting at x = 4. The size is tested again because the first check is not enough: 26 by 26
    // passes it but leaves only 8.
    const int s = juce::jmin (h - 18, w - 8);
    if (s < 10)
        return;
    const juce::Rectangle<float> outer ((float) w / 2.0f - (float) s / 2.0f, 4.0f, (float) s, (float) s);
    const float scale = knobLayerScale (g);
    // Comparing the pixel width catches a new slider width and a move to a screen with another
    // scale, neither of which has to set `dirty`.
    const auto stale = [&] (const KnobLayer& layer) { return layer.dirty || layer.image.getWidth() != layerPixels (w, scale); };

    auto& track = layers[KnobImages::trackLayer];
    if (stale (track))
        renderKnobLayer (KnobImages::trackLayer, outer, 0.0f, scale);
    drawKnobLayer (g, track.image, {}, scale);

    g.setColour (object.recording.load() ? juce::Colours::red.withAlpha (0.5f) : valueColour);
    g.fillPath (valueRing (outer, KnobImages::angleFor (v)));

    const auto& current = p->getCurrentRange();
    const auto& full = p->getNormalisableRange();
    // Shown only when the range in use differs from the full one. Both limits are converted
    // through the full range, since the knob's scale covers that: with a linear 0 to 100, limits
    // of 25 and 75 mark the span from 0.25 to 0.75.
    if (current.start != full.start || current.end != full.end)
    {
        g.setColour (juce::Colours::yellow.withAlpha (0.3f));
        g.fillPath (pieSegment (outer, KnobImages::angleFor (full.convertTo0to1 (current.start)),
                                KnobImages::angleFor (full.convertTo0to1 (current.end)), 0.8f));
    }

    const auto tintColour = modulationTint (p);
    fillTrail (g, [&] (float from, float to, float alpha)
               {
                   g.setColour (tintColour.withAlpha (alpha));
                   g.fillPath (pieSegment (outer, KnobImages::angleFor (from), KnobImages::angleFor (to), 0.7f));
               }, v, 0.05f);

    // `f` is clamped, so modulation that pushes past an end already reached draws nothing: at v =
    // 1 a positive offset leaves f equal to v.
    if (f != v)
    {
        const auto display = displayColourOf (*p);
        g.setColour (display.withAlpha (0.5f));
        g.fillPath (pieSegment (outer, KnobImages::angleFor (v), KnobImages::angleFor (f), 0.45f));
        g.setColour (display);
        g.strokePath (pieSegment (outer, KnobImages::angleFor (v), KnobImages::angleFor (f), 0.8f), juce::PathStrokeType (1.0f));
    }

    const auto inner = outer.reduced ((float) s / 8.0f);
    const int k = KnobImages::frameIndexFor (v);
    const auto innerBox = inner.toNearestInt();
    // Images are drawn with the opacity of the current colour, and the arcs above may have left a
    // translucent one set. Without this reset the knob's layers could come out see-through.
    g.setOpacity (1.0f);
    drawKnobLayer (g, tintedFrame (k, innerBox, scale), innerBox.getPosition(), scale);

    auto& highlight = layers[KnobImages::highlightLayer];
    // The light falls from where the knob sits on the screen. Looked up here, not at every
    // display tick: a moved window repaints its knobs.
    if (const auto screenPos = getScreenPosition(); screenPos != lastScreenPos)
    {
        lastScreenPos = screenPos;
        highlight.dirty = true;
    }
    if (stale (highlight))
        renderKnobLayer (KnobImages::highlightLayer, inner, 0.0f, scale);
    drawKnobLayer (g, highlight.image, {}, scale);

    auto& pointer = layers[KnobImages::pointerLayer];
    // The pointer is redone when the frame index changes, not for each small step of the value, so
    // it turns in step with the body. renderKnobLayer does not set these two keys; they must be
    // stored here after it, or the pointer would be rendered at every paint.
    if (stale (pointer) || pointer.frameKey != k || pointer.colourKey != mainColour.getARGB())
    {
        renderKnobLayer (KnobImages::pointerLayer, inner, KnobImages::angleFor (v), scale);
        pointer.frameKey = k;
        pointer.colourKey = mainColour.getARGB();
    }
    drawKnobLayer (g, pointer.image, {}, scale);
}

const juce::Image& ZV_Slider::tintedFrame (int index, juce::Rectangle<int> pointsBox, float scale)
{
    auto& body = layers[KnobImages::bodyLayer];
    const juce::Rectangle<int> box (juce::jmax (1, juce::roundToInt ((float) pointsBox.getWidth() * scale)),
                                    juce::jmax (1, juce::roundToInt ((float) pointsBox.getHeight() * scale)));
    // The body does not use `dirty`. Frame index, tint colour and pixel size together decide
    // whether the stored image still holds, and loadKnobImages forces a new one by setting the
    // index to -1.
    if (body.frameKey == index && body.colourKey == mainColour.getARGB() && body.image.getBounds() == box)
        return body.image;

    if (! knobCache->isBuilt())
        loadKnobImages (false);
    const auto& frame = knobCache->getFrame (index);
    // The tint below writes into the pixels, so the cached frame must not be shared with the
    // layer. rescaled() hands back the same shared image when the size already fits, hence the
    // explicit copy for that case.
    if (box.getWidth() == KnobImages::frameSize && box.getHeight() == KnobImages::frameSize)
        body.image = frame.createCopy();
    else
        body.image = frame.rescaled (juce::jmax (1, box.getWidth()), juce::jmax (1, box.getHeight()), juce::Graphics::highResamplingQuality);
    KnobImages::tint (body.image, mainColour);
    body.frameKey = index;
    body.colourKey = mainColour.getARGB();
    return body.image;
}

void ZV_Slider::renderKnobLayer (int index, juce::Rectangle<float> box, float angle, float scale)
{
    auto& layer = layers[(size_t) index];
    // Without a drawing the layer is left as it is, still dirty, so the next paint tries again.
    if (layer.drawable == nullptr)
        return;

    const int iw = layerPixels (getWidth(), scale), ih = layerPixels (getHeight(), scale);
    if (layer.image.getWidth() != iw || layer.image.getHeight() != ih)
        layer.image = juce::Image (juce::Image::ARGB, iw, ih, true);
    else
        layer.image.clear (layer.image.getBounds());

    {
        // The inner scope ends this Graphics before the glow and the tint work on the image
        // itself. The transform lets everything inside be placed in points, although the image is
        // in pixels.
        juce::Graphics g (layer.image);
        g.addTransform (juce::AffineTransform::scale (scale));
        auto& drawable = *layer.drawable;
        const auto bounds = drawable.getDrawableBounds();
        if (index == KnobImages::trackLayer)
        {
            const auto transform = juce::RectanglePlacement (juce::RectanglePlacement::xMid | juce::RectanglePlacement::yTop)
                                       .getTransformToFit (bounds, box);
            auto outline = drawable.getOutlineAsPath();
            g.setColour (findColour (StyleSheet::shadeColourId));
            g.fillPath (outline, transform);
            drawable.draw (g, 1.0f, transform);
        }
        else if (index == KnobImages::highlightLayer)
        {
            // The highlight faces the top centre of the screen the slider is on.
            const auto screen = getScreenBounds().toFloat();
            const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (getScreenBounds());
            const auto monitor = display != nullptr ? display->userArea.toFloat() : screen; // no display: light from above
            // The angle is clockwise from straight up. A slider below the screen's centre line
            // gets 0; one that is 500 left of it and 500 below the top gets atan2 (500, 500), or
            // 45 degrees to the right. With no display found, the horizontal part is 0 and so is
            // the angle.
            const float light = std::atan2 (monitor.getCentreX() - screen.getCentreX(), screen.getCentreY() - monitor.getY());
            const auto size = bounds.getSmallestIntegerContainer();
            // The highlight is turned about its own centre in a separate image at the drawing's
            // own size, and only then fitted into the box. The box therefore stays upright
            // whatever the angle.
            juce::Image turned (juce::Image::ARGB, juce::jmax (1, size.getWidth()), juce::jmax (1, size.getHeight()), true);
            {
                juce::Graphics tg (turned);
                drawable.draw (tg, 1.0f, juce::AffineTransform::translation (-bounds.getX(), -bounds.getY())
                                             .rotated (light, (float) size.getWidth() / 2.0f, (float) size.getHeight() / 2.0f));
            }
            g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
            g.drawImage (turned, box);
        }
        else
        {
            const auto* body = layers[KnobImages::bodyLayer].drawable.get();
            // The pointer is placed by the body's bounds, not its own, so it keeps its position
            // relative to the body. Fitting it by its own bounds would stretch it across the whole
            // knob.
            const auto reference = body != nullptr ? body->getDrawableBounds() : bounds;
            // This local scale hides the parameter of the same name: it turns drawing units into
            // points, while the pixels per point are already in the transform of `g`.
            const float scale = box.getWidth() / juce::jmax (1.0f, reference.getWidth());
            drawable.draw (g, 1.0f, juce::AffineTransform::translation (-reference.getX(), -reference.getY())
                                        .scaled (scale)
                                        .translated (box.getX(), box.getY())
                                        .rotated (angle, box.getCentreX(), box.getCentreY()));
        }
    }

    if (index == KnobImages::pointerLayer)
    {
        // The pointer's light: an additive glow at its tip.
        const float r = box.getWidth() * 0.5f;
        // The tip lies at about 0.827 of the radius: a box 60 wide has a radius of 30 and its tip
        // about 24.8 from the centre. As angle 0 points up and y grows downwards, x takes the sine
        // and y the negative cosine.
        const float tipDistance = r * (1.0f - 11.5f / 66.5f);
        const juce::Point<float> tip (box.getCentreX() + tipDistance * std::sin (angle), box.getCentreY() - tipDistance * std::cos (angle));
        // Works on the image directly, outside the Graphics transform, so position and size are
        // multiplied by the scale here. It comes before the tint, so the glow goes through the
        // tint along with the pointer.
        KnobImages::addGlow (layer.image, tip * scale, box.getWidth() * 0.22f * scale, 0.35f);
    }

    KnobImages::tint (layer.image, index == KnobImages::trackLayer ? darkColour : mainColour);
    layer.dirty = false;
}

void ZV_Slider::loadKnobImages (bool force)
{
    static std::array<std::unique_ptr<juce::Drawable>, KnobImages::numLayers> parsed;
    static bool parsedOnce = false;
    // The parsed drawings are static, so all sliders share one parse, and `force` repeats it. Each
    // slider then takes its own copies and marks every layer dirty.
    if (! parsedOnce || force)
    {
        for (int i = 0; i < KnobImages::numLayers; ++i)
            parsed[(size_t) i] = KnobImages::parse (i);
        parsedOnce = true;
    }

    for (int i = 0; i < KnobImages::numLayers; ++i)
    {
        auto& layer = layers[(size_t) i];
        layer.drawable = parsed[(size_t) i] != nullptr ? parsed[(size_t) i]->createCopy() : nullptr;
        layer.dirty = true;
    }
    layers[KnobImages::bodyLayer].frameKey = -1;

    // The frames are made from the untinted body, so they serve any face colour; tintedFrame adds
    // the colour to its own copy.
    if (! knobCache->isBuilt() && layers[KnobImages::bodyLayer].drawable != nullptr)
    {
        juce::Image body (juce::Image::ARGB, KnobImages::frameSize, KnobImages::frameSize, true);
        {
            juce::Graphics g (body);
            layers[KnobImages::bodyLayer].drawable->drawWithin (g, body.getBounds().toFloat(), juce::RectanglePlacement::fillDestination, 1.0f);
        }
        knobCache->build (body);
    }
}

//==============================================================================
void ZV_Slider::drawBar (juce::Graphics& g, int c, int d)
{
    auto* p = param.get();
    auto& object = *p->getValueObject();
    // `c` is the length along which the value runs and `d` the thickness; for an upright bar the
    // caller has swapped and rotated them. The value is clamped so the fill can't run past the
    // end.
    const float v = juce::jlimit (0.0f, 1.0f, p->getValue());
    const float m = shownModulation;
    const float f = juce::jlimit (0.0f, 1.0f, v + m);
    const float cf = (float) c, df = (float) d;

    g.setColour (findColour (StyleSheet::shadeColourId));
    g.fillRect (0.0f, 0.0f, cf, df);

    // The fill brightens with the value, its factor rising from 0.5 at zero to 0.9 at full.
    g.setColour (midColour.withMultipliedBrightness (0.5f + 0.4f * v));
    g.fillRect (1.5f, 1.5f, juce::jmax (0.0f, v * cf), juce::jmax (0.0f, df - 3.0f));

    const auto tintColour = modulationTint (p);
    fillTrail (g, [&] (float from, float to, float alpha)
               {
                   g.setColour (tintColour.withAlpha (alpha));
                   g.fillRect (from * cf, 0.0f, (to - from) * cf, df);
               }, v, 0.025f);

    // While recording, the red fill takes the place of the modulation span, so the two are never
    // drawn together.
    if (object.recording.load())
    {
        g.setColour (juce::Colours::red.withAlpha (0.5f));
        g.fillRect (1.5f, 1.5f, juce::jmax (0.0f, (cf - 8.0f) * v), juce::jmax (0.0f, df - 3.0f));
    }
    else if (m != 0.0f)
    {
        const auto display = displayColourOf (*p);
        const float x0 = v * cf, x1 = f * cf;
        // The gradient runs from clear at the value to 0.33 at the modulated end, in either
        // direction. The rectangle needs its left edge sorted out: length 200, value 0.5 and
        // modulation -0.2 give x0 = 100 and x1 = 60, so the span starts at 60 and is 40 wide.
        juce::ColourGradient gradient (display.withAlpha (0.0f), x0, 0.0f, display.withAlpha (0.33f), x1, 0.0f, false);
        const juce::Rectangle<float> span (juce::jmin (x0, x1), 0.0f, std::abs (x1 - x0), df);
        g.setGradientFill (gradient);
        g.fillRect (span);
        g.drawRect (span, 2.0f);
    }

    juce::ColourGradient rim (midColour.withBrightness (0.0f).withAlpha (0.2f), 0.0f, 0.0f,
                              midColour.withBrightness (0.8f).withAlpha (0.2f), 0.0f, df, false);
    g.setGradientFill (rim);
    g.drawRect (juce::Rectangle<float> (-0.5f, -0.5f, cf + 1.0f, df + 1.0f), 1.0f);
}

void ZV_Slider::drawLinear (juce::Graphics& g)
{
    auto* p = param.get();
    const float w = (float) getWidth(), h = (float) getHeight();
    float v = juce::jlimit (0.0f, 1.0f, p->getValue());
    if (p->isOrientationInverted())
        v = 1.0f - v;
    const auto background = findColour (StyleSheet::backgroundColourId);
    const auto shade = findColour (StyleSheet::shadeColourId);
    const auto accent = findColour (StyleSheet::accentColourId);

    if (w > h)
    {
        const juce::Rectangle<float> track (2.0f, h / 2.0f - 5.0f, w - 4.0f, 10.0f);
        g.setColour (shade.withAlpha (0.75f));
        g.fillRoundedRectangle (track, 5.0f);
        g.setGradientFill (juce::ColourGradient::vertical (background, track.getY(), findColour (StyleSheet::panelColourId), track.getBottom()));
        g.drawRoundedRectangle (track, 5.0f, 1.0f);

        // Keeps the 12-point thumb inside the slider. At a width of 100, values 0, 0.5 and 1 put
        // its left edge at 0, 44 and 88.
        const float x = juce::jlimit (6.0f, w - 6.0f, w * v) - 6.0f;
        const juce::Rectangle<float> thumb (x, 1.0f, 12.0f, h - 2.0f);
        g.setColour (background);
        g.fillRoundedRectangle (thumb, 5.0f);
        g.setGradientFill (juce::ColourGradient::vertical (accent, thumb.getY(), shade, thumb.getBottom()));
        g.drawRoundedRectangle (thumb, 5.0f, 1.0f);
        g.setGradientFill (juce::ColourGradient::vertical (shade, thumb.getY(), accent, thumb.getBottom()));
        g.drawRoundedRectangle (thumb.reduced (1.0f), 4.0f, 1.0f);
        return;
    }

    // The track starts 2 points below the label's height. With less than 24 points left for it, no
    // fader is drawn.
    const float top = (float) label.getHeight() + 2.0f;
    if (h - 2.0f - top < 24.0f)
        return;
    // The fader stands over a meter that repaints many times a second: its drawing is kept in
    // an image and redrawn only when what it shows changes.
    VerticalFader fader { top, v, shownModulation, background, shade, accent, darkColour, juce::Colour() };
    // The display colour is looked up only when there is modulation to show. Otherwise it stays at
    // its default, so a change of that colour does not cause a needless redraw.
    if (fader.modulation != 0.0f)
        fader.display = displayColourOf (*p);
    CachedLayer::Key key;
    // The key has to hold every field that VerticalFader::paint reads; one left out would leave an
    // old picture on screen when only that field changes. The size is passed to the layer
    // separately.
    key.add (fader.top).add (fader.value).add (fader.modulation).add (background).add (shade).add (accent)
       .add (darkColour).add (fader.display);
    if (cacheFader)
        faderLayer.draw (g, getWidth(), getHeight(), key, [&] (juce::Graphics& layer) { fader.paint (layer, w, h); });
    else
        fader.paint (g, w, h);
}

void ZV_Slider::VerticalFader::paint (juce::Graphics& g, float w, float h) const
{
    // Draws from its own fields and the given size alone, which is what lets the caller keep the
    // result in an image.
    const float bottom = h - 2.0f;
    const juce::Rectangle<float> track (w / 2.0f - 3.0f, top, 6.0f, bottom - top);
    g.setColour (shade.withAlpha (0.66f));
    g.fillRect (track);
    const float hue = shade.getHue();
    g.setGradientFill (juce::ColourGradient::vertical (shade.withBrightness (std::fmod (hue + 0.3f, 1.0f)), track.getY(),
                                                       shade.withBrightness (std::fmod (hue + 0.5f, 1.0f)), track.getBottom()));
    g.drawRect (track, 1.3f);

    const float thumbHeight = juce::jmax (10.0f, h / 20.0f);
    // The thumb's top moves over the track's height less its own, so it never leaves the track.
    // With h = 200 and top = 22, the track is 176 high and the thumb 10, so travel is 166: value 1
    // puts it at 22, value 0 at 188, ending at 198.
    const float travel = track.getHeight() - thumbHeight;
    const float thumbY = track.getY() + (1.0f - value) * travel;
    const juce::Rectangle<float> thumb (1.0f, thumbY, w - 2.0f, thumbHeight);

    if (modulation != 0.0f)
    {
        const float f = juce::jlimit (0.0f, 1.0f, value + modulation);
        // The bar beside the track joins the thumb's centre to where that centre would be with
        // modulation applied. Both use the same travel, so they line up.
        const float y0 = thumbY + thumbHeight / 2.0f, y1 = track.getY() + (1.0f - f) * travel + thumbHeight / 2.0f;
        const juce::Rectangle<float> bar (track.getRight() + 1.0f, juce::jmin (y0, y1), 4.0f, std::abs (y1 - y0));
        g.setGradientFill (juce::ColourGradient::vertical (display.withAlpha (0.0f), y0, display.withAlpha (0.5f), y1));
        g.fillRect (bar);
        g.drawRect (bar, 2.0f);
    }

    const auto corner = juce::jmin (h / 3.0f, thumbHeight / 2.0f);
    juce::ColourGradient fill (dark.withAlpha (0.9f), 0.0f, thumb.getY(), background.withAlpha (0.6f), 0.0f, thumb.getBottom(), false);
    g.setGradientFill (fill);
    g.fillRoundedRectangle (thumb, corner);
    juce::ColourGradient outline (accent.withMultipliedBrightness (1.25f), 0.0f, thumb.getY(), background.withAlpha (0.6f), 0.0f, thumb.getBottom(), false);
    g.setGradientFill (outline);
    g.drawRoundedRectangle (thumb, corner, 1.25f);
}

void ZV_Slider::drawSwitch (juce::Graphics& g)
{
    // The switch paints its name itself, so the label is hidden. From 25 points of height up, the
    // name takes the top 10 and a gap of 2; a lower switch shows no name.
    label.setVisible (false);
    auto* p = param.get();
    auto& object = *p->getValueObject();
    auto area = getLocalBounds().toFloat();
    if (getHeight() >= 25)
    {
        g.setColour (findColour (StyleSheet::textColourId).withMultipliedAlpha (0.7f));
        g.setFont (kernedFont (10.0f));
        g.drawText (getName(), area.withHeight (10.0f), juce::Justification::centred, true);
        area.removeFromTop (12.0f);
    }
    area = area.reduced (2.0f);

    const bool on = p->getNormalisedValue() == 1.0f; // in use: a host may leave it between the ends
    // The alternative icon is used only when the switch is on and that icon exists. The fill and
    // stroke below repeat the same condition and must change together with it, or one icon would
    // be painted in the other's colours.
    const auto& path = on && ! object.altIcon.isEmpty() ? object.altIcon : object.icon;
    if (path.isEmpty())
    {
        // A switch without an icon: a lit or dark lamp.
        const auto lamp = area.withSizeKeepingCentre (juce::jmin (area.getWidth(), area.getHeight()),
                                                      juce::jmin (area.getWidth(), area.getHeight()));
        g.setColour (on ? mainColour : darkColour);
        g.fillEllipse (lamp);
        g.setColour (midColour);
        g.drawEllipse (lamp, 1.5f);
        return;
    }
    const auto& fillType = on && ! object.altIcon.isEmpty() ? object.altIconFill : object.iconFill;
    const auto& strokeFill = on && ! object.altIcon.isEmpty() ? object.altIconStroke : object.iconStroke;
    auto fitted = path;
    const auto pathBounds = fitted.getBounds();
    // Icons are shrunk to fit but never enlarged: 40 by 20 in an area of 20 by 20 gives 0.5, while
    // a smaller icon keeps its size. The floor of 1 avoids dividing by zero for a path with no
    // width or height, such as a straight line.
    const float scale = juce::jmin (1.0f, area.getWidth() / juce::jmax (1.0f, pathBounds.getWidth()),
                                    area.getHeight() / juce::jmax (1.0f, pathBounds.getHeight()));
    // The order matters: the icon's centre goes to the origin first, so that scaling does not
    // shift it, and then to the centre of the area.
    fitted.applyTransform (juce::AffineTransform::translation (-pathBounds.getCentreX(), -pathBounds.getCentreY())
                               .scaled (scale)
                               .translated (area.getCentreX(), area.getCentreY()));
    g.setFillType (fillType);
    g.fillPath (fitted);
    g.setFillType (strokeFill);
    g.strokePath (fitted, juce::PathStrokeType (1.75f, juce::PathStrokeType::curved));
}
