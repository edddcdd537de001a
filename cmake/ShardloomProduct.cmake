# The deliverables: the VST3 plug-in and the standalone program. Both link the shared
# library; the plug-in's own static part only holds JUCE's wrapper glue.
# (Filled in once the product's processor exists.)
