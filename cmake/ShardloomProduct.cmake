# The deliverables: the VST3 plug-in and the standalone program, version from the project. All of
# the project's code comes from the layered libraries; the plug-in target adds JUCE's wrapper
# glue and the entry point that puts the layers together (PluginTarget.cpp).

juce_add_plugin(Shardloom
    PRODUCT_NAME "Shardloom"
    COMPANY_NAME "Corvath Software"
    PLUGIN_MANUFACTURER_CODE CvSw
    PLUGIN_CODE ShLm
    BUNDLE_ID "com.CorvathSoftware.Shardloom"
    FORMATS VST3 Standalone
    IS_SYNTH FALSE
    NEEDS_MIDI_INPUT TRUE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS TRUE
    VST3_CATEGORIES Fx
    COPY_PLUGIN_AFTER_BUILD FALSE
    NEEDS_CURL TRUE)

# The wrapper glue needs at least one source of its own target.
target_sources(Shardloom PRIVATE "${CMAKE_SOURCE_DIR}/cmake/PluginTarget.cpp")

target_link_libraries(Shardloom PUBLIC shardloom_interface)
target_compile_definitions(Shardloom PUBLIC
    JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP=1)

# The standalone program's own application object: it checks its command line for the
# scanner worker before it builds anything else.
target_sources(Shardloom_Standalone PRIVATE
    "${CMAKE_SOURCE_DIR}/standalone/app/ZV_PluginStandaloneApp.cpp")

set_target_properties(Shardloom Shardloom_VST3 Shardloom_Standalone PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden)
