// Compiled only into the plug-in target (see ShardloomProduct.cmake), which otherwise
// holds nothing but JUCE's wrapper glue; all of the product's code is in the shared library.
