/*
 * Plays a window manager on a thread of its own: run() loads Xlib, takes the display's redirect,
 * wakes the constructor, then loops until asked to exit. hold() and offerFocus() make no Xlib
 * call; they leave their wishes in atomics, which each pass of the loop picks up before it answers
 * waiting events. The flag placed ties the steps together: while it is false, no notice or focus
 * offer goes out, and the window's requests are carried out like another window's.
 */
#include "SizeHoldingWindowManager.h"

#include <dlfcn.h>
#include <poll.h>

// For Xlib's types only: its functions are loaded at run time, so the tests do not link X11.
#include <X11/Xlib.h>

namespace testsupport
{
namespace
{
/** Xlib's function `name` from the library opened as `x11`, typed as the header declares it. */
#define SHARDLOOM_WM_XLIB(x11, name) reinterpret_cast<decltype (&::name)> (dlsym (x11, #name))

// An Xlib error handler is handed no pointer of the caller's, so its finding is left here, outside
// the object.
std::atomic<bool> redirectRefused { false };

int noteRedirectRefused (::Display*, XErrorEvent* error)
{
    if (error->error_code == BadAccess)
        redirectRefused = true;
    return 0;
}

// Xlib's default error handler would end the process.
int ignoreError (::Display*, XErrorEvent*) { return 0; }
} // namespace

SizeHoldingWindowManager::SizeHoldingWindowManager() : juce::Thread ("Size-holding window manager")
{
    startThread();
    // By the time run() signals, managing is settled, so isManaging() can be asked right after
    // construction.
    startedEvent.wait (20000);
}

SizeHoldingWindowManager::~SizeHoldingWindowManager()
{
    // run() uses this object's members, so the thread must have ended before they are destroyed.
    signalThreadShouldExit();
    waitForThreadToExit (-1); // its waits are 20 ms polls; never killed
}

void SizeHoldingWindowManager::hold (unsigned long window, juce::Rectangle<int> bounds)
{
    placed = false;
    heldX = bounds.getX();
    heldY = bounds.getY();
    heldWidth = bounds.getWidth();
    heldHeight = bounds.getHeight();
    heldWindow = window;
    // Set last: a pass that sees it true finds the window and bounds written above.
    holdAsked = true;
}

int SizeHoldingWindowManager::offerFocus()
{
    // The first offer is number 1 and taken starts at 0, so offerTaken (1) is false until the
    // focus is seen on the window.
    return ++offered;
}

void SizeHoldingWindowManager::run()
{
    void* x11 = dlopen ("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    // Ends a failed start: managing is still false when the constructor is woken.
    const auto finish = [&] (::Display* display)
    {
        if (display != nullptr)
            SHARDLOOM_WM_XLIB (x11, XCloseDisplay) (display);
        if (x11 != nullptr)
            dlclose (x11);
        startedEvent.signal();
    };
    if (x11 == nullptr)
        return finish (nullptr);
    auto open = SHARDLOOM_WM_XLIB (x11, XOpenDisplay);
    auto rootOf = SHARDLOOM_WM_XLIB (x11, XDefaultRootWindow);
    auto selectInput = SHARDLOOM_WM_XLIB (x11, XSelectInput);
    auto sync = SHARDLOOM_WM_XLIB (x11, XSync);
    auto setErrorHandler = SHARDLOOM_WM_XLIB (x11, XSetErrorHandler);
    auto pending = SHARDLOOM_WM_XLIB (x11, XPending);
    auto nextEvent = SHARDLOOM_WM_XLIB (x11, XNextEvent);
    auto mapWindow = SHARDLOOM_WM_XLIB (x11, XMapWindow);
    auto configureWindow = SHARDLOOM_WM_XLIB (x11, XConfigureWindow);
    auto sendEvent = SHARDLOOM_WM_XLIB (x11, XSendEvent);
    auto moveResize = SHARDLOOM_WM_XLIB (x11, XMoveResizeWindow);
    auto connection = SHARDLOOM_WM_XLIB (x11, XConnectionNumber);
    auto flush = SHARDLOOM_WM_XLIB (x11, XFlush);
    auto internAtom = SHARDLOOM_WM_XLIB (x11, XInternAtom);
    auto setInputFocus = SHARDLOOM_WM_XLIB (x11, XSetInputFocus);
    auto getInputFocus = SHARDLOOM_WM_XLIB (x11, XGetInputFocus);
    if (open == nullptr || rootOf == nullptr || selectInput == nullptr || sync == nullptr || setErrorHandler == nullptr
        || pending == nullptr || nextEvent == nullptr || mapWindow == nullptr || configureWindow == nullptr
        || sendEvent == nullptr || moveResize == nullptr || connection == nullptr || flush == nullptr || internAtom == nullptr
        || setInputFocus == nullptr || getInputFocus == nullptr)
        return finish (nullptr);
    auto* display = open (nullptr);
    if (display == nullptr)
        return finish (nullptr);

    // The redirect is held by one client at a time: refused (BadAccess) while another window
    // manager runs.
    redirectRefused = false;
    const auto previous = setErrorHandler (noteRedirectRefused);
    selectInput (display, rootOf (display), SubstructureRedirectMask | SubstructureNotifyMask);
    // Errors arrive asynchronously. The round trip brings a BadAccess in while noteRedirectRefused
    // is still installed; without it the flag could be read too early.
    sync (display, False);
    setErrorHandler (previous);
    managing = ! redirectRefused.load();
    startedEvent.signal();
    if (! managing)
    {
        SHARDLOOM_WM_XLIB (x11, XCloseDisplay) (display);
        dlclose (x11);
        return;
    }

    // Windows may go at any moment: a request about one that has gone fails quietly.
    setErrorHandler (ignoreError);
    const auto tellHeldSize = [&] (::Window window)
    {
        // The window keeps the size it has: told so, as a window manager that does not carry
        // out a request tells it.
        XEvent notice {};
        notice.xconfigure.type = ConfigureNotify;
        notice.xconfigure.event = window;
        notice.xconfigure.window = window;
        notice.xconfigure.x = heldX.load();
        notice.xconfigure.y = heldY.load();
        notice.xconfigure.width = heldWidth.load();
        notice.xconfigure.height = heldHeight.load();
        notice.xconfigure.above = None;
        sendEvent (display, window, False, StructureNotifyMask, &notice);
    };

    const auto protocols = internAtom (display, "WM_PROTOCOLS", False), takeFocus = internAtom (display, "WM_TAKE_FOCUS", False);
    const auto offerTheFocus = [&] (::Window window)
    {
        // With the focus moved off the window first, finding it there later means it was taken
        // after this offer.
        setInputFocus (display, PointerRoot, RevertToPointerRoot, CurrentTime);
        XEvent offer {};
        offer.xclient.type = ClientMessage;
        offer.xclient.window = window;
        offer.xclient.message_type = protocols;
        offer.xclient.format = 32;
        offer.xclient.data.l[0] = (long) takeFocus;
        offer.xclient.data.l[1] = CurrentTime;
        // With an empty event mask the server sends the message to the client that created the
        // window, whatever events it selected.
        sendEvent (display, window, False, NoEventMask, &offer);
    };
    int offerSent = 0;

    pollfd descriptor { connection (display), POLLIN, 0 };
    while (! threadShouldExit())
    {
        // The flag is cleared before the bounds are read, so a hold() that comes in meanwhile sets
        // it again and is served on the next pass.
        if (holdAsked.exchange (false))
        {
            moveResize (display, (::Window) heldWindow.load(), heldX.load(), heldY.load(), (unsigned) heldWidth.load(),
                        (unsigned) heldHeight.load());
            // Waits until the server has handled the move, so isHeld() does not turn true ahead of
            // it.
            sync (display, False);
            placed = true;
        }
        if (tellAgainAsked.exchange (false) && placed.load())
            tellHeldSize ((::Window) heldWindow.load());
        // Offers made since the last pass are merged: if offered went from 1 to 3, one message is
        // sent and offerSent becomes 3. An offer made before the window is placed waits for it.
        if (const int offer = offered.load(); offer > offerSent && placed.load())
        {
            offerTheFocus ((::Window) heldWindow.load());
            offerSent = offer;
        }
        // Asked anew on each pass while an offer is open. Storing the latest number sent answers
        // the earlier ones too, as offerTaken() compares with >=.
        if (offerSent > taken.load())
        {
            ::Window focus = None;
            int revert = 0;
            getInputFocus (display, &focus, &revert);
            if (focus == (::Window) heldWindow.load())
                taken = offerSent;
        }
        // The round trips above may have read events into Xlib's own queue, where poll() cannot
        // see them, so the queue is emptied before the wait.
        while (pending (display) > 0)
        {
            XEvent event {};
            nextEvent (display, &event);
            if (event.type == MapRequest)
            {
                mapWindow (display, event.xmaprequest.window);
            }
            else if (event.type == ConfigureRequest)
            {
                const auto& request = event.xconfigurerequest;
                const bool held = placed.load() && request.window == (::Window) heldWindow.load();
                if (held)
                {
                    // Held at 800 x 600, a request for 1000 x 600 counts; one for 800 x 600, or
                    // one that only moves the window, does not. The notice follows in each case.
                    if ((request.value_mask & (CWWidth | CWHeight)) != 0
                        && (request.width != heldWidth.load() || request.height != heldHeight.load()))
                        ++refused;
                    tellHeldSize (request.window);
                    continue;
                }
                // Fields whose bit is missing from value_mask are ignored by XConfigureWindow, so
                // all can be copied.
                XWindowChanges changes {};
                changes.x = request.x;
                changes.y = request.y;
                changes.width = request.width;
                changes.height = request.height;
                changes.border_width = request.border_width;
                changes.sibling = request.above;
                changes.stack_mode = request.detail;
                configureWindow (display, request.window, (unsigned) request.value_mask, &changes);
            }
        }
        flush (display);
        // Wakes early for the server's events only; a call from another thread, or the request to
        // exit, may wait up to 20 ms.
        poll (&descriptor, 1, 20);
    }
    // Closing the connection also gives up the redirect. It has to come before dlclose, which may
    // unload the code it runs.
    SHARDLOOM_WM_XLIB (x11, XCloseDisplay) (display);
    dlclose (x11);
}
} // namespace testsupport
