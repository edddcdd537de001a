#include "ZV_Button.h"

#include "framework/MidiParam.h"
#include "framework/MySharedData.h"
#include "ui/SharedPainting.h"
#include "ui/StyleSheet.h"

namespace
{
constexpr int momentaryMode = 2;

// How far an icon's own colours move toward the theme's foreground: far enough that the icon
// stays clear on the plate in the light theme too.
constexpr float iconBlend = 0.75f;

juce::Colour colourOf (const juce::FillType& fill, juce::Colour fallback)
{
    return fill.isColour() ? fill.colour : fallback;
}

juce::FillType blendedFill (const juce::FillType& fill, juce::Colour towards)
{
    if (! fill.isColour())
        return fill;
    if (fill.colour.isTransparent())
        return fill; // a transparent fill stays transparent
    return juce::FillType (fill.colour.interpolatedWith (towards, iconBlend));
}
} // namespace

ZV_Button::ZV_Button (MidiParam* parameter)
{
    setName (defaultName);
    setRepaintsOnMouseActivity (true);
    bind (parameter);
    refreshFromParam();
}

ZV_Button::~ZV_Button()
{
    setComponentEffect (nullptr);
    if (auto* p = param.get())
        p->removeChangeListener (this);
}

void ZV_Button::bind (MidiParam* parameter)
{
    if (auto* old = param.get())
        old->removeChangeListener (this);
    param = parameter;
    if (parameter == nullptr)
        return;

    // What the editor calls the switch, not the host's identifier ("Enabled", not "intPlugEnabled").
    setTooltip (parameter->getName());
    if (parameter->getValueObject() != nullptr)
        setName (parameter->getName());
    parameter->addChangeListener (this);
}

MidiParam* ZV_Button::getParam()
{
    if (param == nullptr)
    {
        // Owned by the button, so it lives exactly as long as nothing else can reach it.
        ownParam = std::make_unique<MidiParam> ("button", juce::NormalisableRange<float> (0.0f, 1.0f, 0.0f, 1.0f));
        bind (ownParam.get());
    }
    return param.get();
}

bool ZV_Button::hasLiveParam() const
{
    return param != nullptr && param->getValueObject() != nullptr;
}

//==============================================================================
void ZV_Button::mouseDown (const juce::MouseEvent& e)
{
    if (! isEnabled() || ! hasLiveParam())
        return;

    auto* p = param.get();
    if (e.mods.isPopupMenu())
    {
        p->showLearnMenu (this, e.mods);
        return;
    }

    shared->lastTouchedParam = p;
    // The value in use: a host may leave a switch's position anywhere between its ends.
    const float before = p->getNormalisedValue();
    p->beginGesture();
    p->setNormalisedValue (before == 0.0f ? 1.0f : 0.0f, true, 0.0);
    if (onChange != nullptr && param != nullptr && param->getNormalisedValue() != before)
        onChange();
    repaint();
}

void ZV_Button::mouseUp (const juce::MouseEvent& e)
{
    // The learn menu was opened on the press; the release of that click does nothing more.
    if (e.mods.isPopupMenu() || ! hasLiveParam())
    {
        repaint();
        return;
    }

    auto* p = param.get();
    if (p->triggerMode == momentaryMode)
    {
        if (p->getPlainValue() != 0.0f)
        {
            p->setNormalisedValue (0.0f, true, 0.0);
            p->endGesture();
        }
    }
    else
    {
        p->endGesture();
    }
    repaint();
}

//==============================================================================
void ZV_Button::changeListenerCallback (juce::ChangeBroadcaster*)
{
    refreshFromParam();
}

void ZV_Button::parentHierarchyChanged()
{
    refreshFromParam();
}

void ZV_Button::setPlateColours()
{
    const auto colour = param->getValueObject()->getColour();
    const float b = juce::jlimit (0.1f, 0.66f, colour.getBrightness());
    setColour (juce::TextButton::buttonOnColourId, colour.withBrightness (b));
    setColour (juce::TextButton::buttonColourId, colour.withBrightness (b * 0.5f));
}

void ZV_Button::refreshFromParam()
{
    if (! hasLiveParam())
        return;

    // Colours and glow are cheap and always kept current, so the first paint is right too;
    // only the repaint waits until the button is really on screen.
    auto* p = param.get();
    if (p->isLearningMidi())
    {
        glow.setGlowProperties (3.0f, p->hasMappings() ? juce::Colours::orange : juce::Colours::green);
        setComponentEffect (&glow);
    }
    else if (p->isModulated())
    {
        glow.setGlowProperties (3.0f, findColour (StyleSheet::outlineColourId).interpolatedWith (juce::Colours::blue, 0.5f));
        setComponentEffect (&glow);
    }
    else
    {
        setComponentEffect (nullptr);
    }

    setPlateColours();
    if (isReadyToPaint())
        repaint();
}

//==============================================================================
juce::Colour ZV_Button::foregroundColour (juce::Colour base, bool lightTheme, bool hasIcon, bool on)
{
    auto c = lightTheme ? base.withBrightness (juce::jlimit (0.0f, 0.25f, base.getBrightness()))
                        : base.withBrightness (juce::jlimit (0.75f, 1.0f, base.getBrightness()));
    if (! hasIcon && c.getSaturation() > 0.33f)
        c = c.withSaturation (0.33f);
    if (! on)
        c = c.withMultipliedSaturation (0.6f);
    return c;
}

void ZV_Button::paint (juce::Graphics& g)
{
    if (! hasLiveParam())
        return;

    auto& object = *param->getValueObject();
    const bool on = object.getValue() > 0.0f;
    const bool useAlt = on && ! object.altIcon.isEmpty();
    const auto& iconPath = useAlt ? object.altIcon : object.icon;
    const auto& iconFill = useAlt ? object.altIconFill : object.iconFill;
    const auto& iconStroke = useAlt ? object.altIconStroke : object.iconStroke;
    const bool hasIcon = ! iconPath.isEmpty();

    paintButtonPlate (g, *this, isMouseOver(), isMouseButtonDown(), on);

    const auto text = findColour (StyleSheet::textColourId);
    auto base = text;
    if (hasIcon)
        base = colourOf (iconStroke, base);
    if (object.colour.getAlpha() > 0)
        base = object.getColour();
    const bool lightTheme = StyleSheet::isLightSeed (getLookAndFeel().findColour (StyleSheet::seedColourId));
    auto c = foregroundColour (base, lightTheme, hasIcon, on);
    // The icon stands out from its plate and from the background the plate fades into.
    auto* style = dynamic_cast<StyleSheet*> (&getLookAndFeel());
    const auto plate = buttonPlateColour (*this, isMouseOver(), isMouseButtonDown(), on);
    const auto visible = [&] (juce::Colour mark) { return style != nullptr ? style->visibleIconColour (mark, plate, plate) : mark; };
    if (hasIcon)
        c = visible (c);

    const int w = getWidth(), h = getHeight();
    if (w <= 9 || h <= 9)
        return;

    const float m = (float) juce::jmin (h / 5, w / 5);
    const juce::Rectangle<float> area (m, m, (float) w - 2.0f * m, (float) h - 2.0f * m);
    if (hasIcon)
    {
        auto path = iconPath;
        path.applyTransform (path.getTransformToScaleToFit (area, true, juce::Justification::centred));
        auto fill = blendedFill (iconFill, c);
        if (fill.isColour())
            fill.setColour (visible (fill.colour));
        g.setFillType (fill);
        g.fillPath (path);
        g.setColour (visible (colourOf (iconStroke, c).interpolatedWith (c, iconBlend)));
        // A hairline vanishes on a big plate: the stroke grows a little with the icon.
        const float stroke = juce::jlimit (1.0f, 2.0f, area.getHeight() / 16.0f);
        g.strokePath (path, juce::PathStrokeType (stroke, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
    else
    {
        g.setColour (c.withLightness (text.getLightness()));
        g.setFont (kernedFont ((float) juce::jmin (h - 6, 14), 0.0f));
        g.drawText (getName(), area.reduced (-m / 2.0f).toNearestInt(), juce::Justification::centred, true);
    }
}
