#include "ScreenGrab.h"

#include <dlfcn.h>
#include <cstdlib>
#include <functional>

// For Xlib's types only: its functions are loaded at run time (below).
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/Xatom.h>

namespace testsupport
{
namespace
{
// The few Xlib calls needed, loaded at run time so the tests do not link X11.
struct XImageHead
{
    int width, height, xoffset, format;
    char* data;
    int byte_order, bitmap_unit, bitmap_bit_order, bitmap_pad, depth, bytes_per_line, bits_per_pixel;
};
using OpenDisplay = void* (*) (const char*);
using CloseDisplay = int (*) (void*);
using DefaultRoot = unsigned long (*) (void*);
using DisplayWidth = int (*) (void*, int);
using DisplayHeight = int (*) (void*, int);
using DefaultScreenFn = int (*) (void*);
using GetImage = XImageHead* (*) (void*, unsigned long, int, int, unsigned, unsigned, unsigned long, int);
using DestroyImage = int (*) (void*);

/** Xlib's picture of a drawable (a window, or the root window for the whole screen) in
    its own pixels, or an invalid image. */
juce::Image grabDrawable (void* display, unsigned long drawable, int w, int h, GetImage get, DestroyImage destroy)
{
    juce::Image result;
    if (w <= 0 || h <= 0)
        return result;
    if (auto* image = get (display, drawable, 0, 0, (unsigned) w, (unsigned) h, ~0ul, 2 /* ZPixmap */))
    {
        if (image->bits_per_pixel == 32)
        {
            result = juce::Image (juce::Image::RGB, w, h, false);
            juce::Image::BitmapData out (result, juce::Image::BitmapData::writeOnly);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                {
                    const auto* p = reinterpret_cast<const juce::uint8*> (image->data + y * image->bytes_per_line + x * 4);
                    out.setPixelColour (x, y, juce::Colour (p[2], p[1], p[0]));
                }
        }
        destroy (image->data);
        destroy (image);
    }
    return result;
}

/** Opens a connection of its own to the display and hands it to `use` with XGetImage and XFree. */
juce::Image withDisplay (const std::function<juce::Image (void*, GetImage, DestroyImage, void* x11)>& use)
{
    void* x11 = dlopen ("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (x11 == nullptr)
        return {};
    auto open = (OpenDisplay) dlsym (x11, "XOpenDisplay");
    auto close = (CloseDisplay) dlsym (x11, "XCloseDisplay");
    auto get = (GetImage) dlsym (x11, "XGetImage");
    auto destroy = (DestroyImage) dlsym (x11, "XFree");
    juce::Image result;
    if (open != nullptr && close != nullptr && get != nullptr && destroy != nullptr)
        if (void* display = open (nullptr))
        {
            result = use (display, get, destroy, x11);
            close (display);
        }
    dlclose (x11);
    return result;
}
} // namespace

juce::Image grabScreen()
{
    return withDisplay ([] (void* display, GetImage get, DestroyImage destroy, void* x11)
    {
        auto root = (DefaultRoot) dlsym (x11, "XDefaultRootWindow");
        auto screenOf = (DefaultScreenFn) dlsym (x11, "XDefaultScreen");
        auto width = (DisplayWidth) dlsym (x11, "XDisplayWidth");
        auto height = (DisplayHeight) dlsym (x11, "XDisplayHeight");
        if (root == nullptr || screenOf == nullptr || width == nullptr || height == nullptr)
            return juce::Image();
        const int screen = screenOf (display);
        return grabDrawable (display, root (display), width (display, screen), height (display, screen), get, destroy);
    });
}

juce::Image grabScreen (juce::Rectangle<int> area)
{
    const auto screen = grabScreen();
    area = area.getIntersection (screen.getBounds());
    return area.isEmpty() ? juce::Image() : screen.getClippedImage (area);
}

juce::Image grabWindow (juce::Component& window)
{
    auto* peer = window.getPeer();
    if (peer == nullptr || peer->getNativeHandle() == nullptr)
        return {};
    const auto handle = (unsigned long) (juce::pointer_sized_uint) peer->getNativeHandle();
    const float scale = (float) peer->getPlatformScaleFactor();
    const int w = juce::roundToInt ((float) window.getWidth() * scale), h = juce::roundToInt ((float) window.getHeight() * scale);
    return withDisplay ([&] (void* display, GetImage get, DestroyImage destroy, void*)
    {
        return grabDrawable (display, handle, w, h, get, destroy);
    });
}

juce::Image grabOwnWindows()
{
    auto& desktop = juce::Desktop::getInstance();
    juce::Rectangle<int> area;
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = desktop.getComponent (i); window != nullptr && window->isVisible())
            area = area.getUnion (window->getScreenBounds());
    if (area.isEmpty())
        return {};

    juce::Image picture (juce::Image::RGB, area.getRight(), area.getBottom(), true);
    juce::Graphics g (picture);
    g.fillAll (juce::Colours::black);
    // The desktop keeps its windows in order from back to front.
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = desktop.getComponent (i); window != nullptr && window->isVisible())
            g.drawImageAt (window->createComponentSnapshot (window->getLocalBounds()),
                           window->getScreenX(), window->getScreenY());
    return picture;
}

namespace
{
/** Xlib's function `name` from the library opened as `x11`, typed as the header declares it. */
#define SHARDLOOM_XLIB(x11, name) reinterpret_cast<decltype (&::name)> (dlsym (x11, #name))

int ignoreXError (::Display*, XErrorEvent*) { return 0; }

/** Runs `use` with a connection of its own to the display and the opened Xlib (nothing
    without either). Windows of other programs may go at any moment: a request about one that
    has gone fails quietly (Xlib's own handler would end the process) and its result is left
    out by the caller. */
void withXlib (const std::function<void (::Display*, void* x11)>& use)
{
    void* x11 = dlopen ("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (x11 == nullptr)
        return;
    auto open = SHARDLOOM_XLIB (x11, XOpenDisplay);
    auto close = SHARDLOOM_XLIB (x11, XCloseDisplay);
    auto setErrorHandler = SHARDLOOM_XLIB (x11, XSetErrorHandler);
    auto sync = SHARDLOOM_XLIB (x11, XSync);
    if (open != nullptr && close != nullptr && setErrorHandler != nullptr && sync != nullptr)
        if (auto* display = open (nullptr))
        {
            const auto previous = setErrorHandler (ignoreXError);
            use (display, x11);
            sync (display, False); // errors of this connection arrive while ours is in place
            setErrorHandler (previous);
            close (display);
        }
    dlclose (x11);
}
} // namespace

namespace
{
/** The window a program made for a child of the root: the child itself, or, when a window
    manager framed it, the window within the frame that carries WM_STATE (the window manager
    sets it on the windows it manages). Menus and notices are never framed. */
::Window programWindowOf (::Display* display, void* x11, ::Window top)
{
    auto queryTree = SHARDLOOM_XLIB (x11, XQueryTree);
    auto getProperty = SHARDLOOM_XLIB (x11, XGetWindowProperty);
    auto internAtom = SHARDLOOM_XLIB (x11, XInternAtom);
    auto xFree = SHARDLOOM_XLIB (x11, XFree);
    if (queryTree == nullptr || getProperty == nullptr || internAtom == nullptr || xFree == nullptr)
        return top;
    const auto wmState = internAtom (display, "WM_STATE", True);
    if (wmState == None)
        return top; // no window manager ever ran on this display
    const auto managed = [&] (::Window w)
    {
        Atom type = None;
        int format = 0;
        unsigned long items = 0, left = 0;
        unsigned char* data = nullptr;
        getProperty (display, w, wmState, 0, 0, False, AnyPropertyType, &type, &format, &items, &left, &data);
        if (data != nullptr)
            xFree (data);
        return type != None;
    };
    // Breadth first, a few levels deep: frames hold the client a level or two down.
    std::vector<::Window> level { top };
    for (int depth = 0; depth < 4 && ! level.empty(); ++depth)
    {
        std::vector<::Window> next;
        for (const auto w : level)
        {
            if (managed (w))
                return w;
            ::Window root = 0, parent = 0, *children = nullptr;
            unsigned int count = 0;
            if (queryTree (display, w, &root, &parent, &children, &count) != 0 && children != nullptr)
            {
                next.insert (next.end(), children, children + count);
                xFree (children);
            }
        }
        level = std::move (next);
    }
    return top;
}
} // namespace

std::vector<TopLevelWindow> topLevelWindows()
{
    std::vector<TopLevelWindow> result;
    withXlib ([&] (::Display* display, void* x11)
    {
        auto queryTree = SHARDLOOM_XLIB (x11, XQueryTree);
        auto attributesOf = SHARDLOOM_XLIB (x11, XGetWindowAttributes);
        auto nameOf = SHARDLOOM_XLIB (x11, XGetWMName);
        auto xFree = SHARDLOOM_XLIB (x11, XFree);
        auto rootOf = SHARDLOOM_XLIB (x11, XDefaultRootWindow);
        auto translate = SHARDLOOM_XLIB (x11, XTranslateCoordinates);
        if (queryTree == nullptr || attributesOf == nullptr || nameOf == nullptr || xFree == nullptr || rootOf == nullptr
            || translate == nullptr)
            return;
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (queryTree (display, rootOf (display), &root, &parent, &children, &count) == 0)
            return;
        for (unsigned int i = 0; i < count; ++i)
        {
            const auto own = programWindowOf (display, x11, children[i]);
            XWindowAttributes attributes {};
            int x = 0, y = 0;
            ::Window unused = 0;
            if (attributesOf (display, own, &attributes) == 0 || translate (display, own, root, 0, 0, &x, &y, &unused) == 0)
                continue;
            TopLevelWindow window;
            window.id = own;
            window.bounds = { x, y, attributes.width, attributes.height };
            window.viewable = attributes.map_state == IsViewable;
            // The name in whatever encoding it was set (JUCE sets UTF-8 text).
            XTextProperty name {};
            if (nameOf (display, own, &name) != 0 && name.value != nullptr)
            {
                window.name = juce::String::fromUTF8 (reinterpret_cast<const char*> (name.value), (int) name.nitems);
                xFree (name.value);
            }
            result.push_back (window);
        }
        if (children != nullptr)
            xFree (children);
    });
    return result;
}

void exposeArea (juce::Rectangle<int> area)
{
    const auto beneath = topLevelWindows();
    withXlib ([&] (::Display* display, void* x11)
    {
        auto rootOf = SHARDLOOM_XLIB (x11, XDefaultRootWindow);
        auto create = SHARDLOOM_XLIB (x11, XCreateWindow);
        auto mapRaised = SHARDLOOM_XLIB (x11, XMapRaised);
        auto destroy = SHARDLOOM_XLIB (x11, XDestroyWindow);
        auto sync = SHARDLOOM_XLIB (x11, XSync);
        auto internAtom = SHARDLOOM_XLIB (x11, XInternAtom);
        auto changeProperty = SHARDLOOM_XLIB (x11, XChangeProperty);
        if (rootOf == nullptr || create == nullptr || mapRaised == nullptr || destroy == nullptr || sync == nullptr
            || internAtom == nullptr || changeProperty == nullptr)
            return;
        XSetWindowAttributes attributes {};
        attributes.override_redirect = True; // placed as asked, with or without a window manager
        // A colour no theme draws in, so the area shows where a program has not repainted yet.
        const auto colour = exposeCoverColour();
        attributes.background_pixel = (unsigned long) colour.getRed() << 16 | (unsigned long) colour.getGreen() << 8 | colour.getBlue();
        const auto cover = create (display, rootOf (display), area.getX(), area.getY(), (unsigned) area.getWidth(),
                                   (unsigned) area.getHeight(), 0, CopyFromParent, InputOutput, nullptr,
                                   CWOverrideRedirect | CWBackPixel, &attributes);
        mapRaised (display, cover);
        sync (display, False);
        destroy (display, cover);
        sync (display, False);
        const auto nudge = internAtom (display, "_SHARDLOOM_TEST_NUDGE", False);
        const unsigned char value = 1;
        for (const auto& window : beneath)
            if (window.viewable && window.bounds.intersects (area))
                changeProperty (display, window.id, nudge, XA_INTEGER, 8, PropModeReplace, &value, 1);
        sync (display, False);
    });
}

bool windowManagerRuns()
{
    // Only one client at a time may take the requests to place the root's children: the window
    // manager. The server tells which events all clients together take on the root; taking the
    // redirect to see whether it is refused would, for that moment, refuse a window manager
    // that starts then (it gives up).
    bool runs = false;
    withXlib ([&] (::Display* display, void* x11)
    {
        auto rootOf = SHARDLOOM_XLIB (x11, XDefaultRootWindow);
        auto attributesOf = SHARDLOOM_XLIB (x11, XGetWindowAttributes);
        XWindowAttributes root {};
        if (rootOf != nullptr && attributesOf != nullptr && attributesOf (display, rootOf (display), &root) != 0)
            runs = (root.all_event_masks & SubstructureRedirectMask) != 0;
    });
    return runs;
}

juce::Colour exposeCoverColour()
{
    return juce::Colour (0xff13fe35);
}

void savePicture (const juce::Image& image, const juce::String& fileName)
{
    const auto* folder = std::getenv ("SHARDLOOM_SCREENSHOT_DIR");
    if (folder == nullptr || ! image.isValid())
        return;
    juce::File file (juce::File (folder).getChildFile (fileName));
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
}
} // namespace testsupport
