#pragma once

/** Fills in the model's interface hooks (framework/InterfaceHooks.h) with this layer's editors,
    windows and look. Call once, on the message thread, before the first processor is built. */
void installInterfaceHooks();
