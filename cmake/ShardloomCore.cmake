# All of the project's own code and the JUCE modules, compiled once into one static
# library that the plug-in, the standalone program, the tests and the benchmarks share.

set(SHARDLOOM_SOURCE_FOLDERS framework modulation engines web ui editors library account standalone)

set(shardloom_sources)
foreach(folder IN LISTS SHARDLOOM_SOURCE_FOLDERS)
    file(GLOB_RECURSE folder_sources CONFIGURE_DEPENDS
        "${CMAKE_SOURCE_DIR}/${folder}/*.cpp"
        "${CMAKE_SOURCE_DIR}/${folder}/*.h")
    list(APPEND shardloom_sources ${folder_sources})
endforeach()
# The standalone program's application object is compiled into the standalone target only.
list(FILTER shardloom_sources EXCLUDE REGEX "/standalone/app/")

add_library(shardloom_core STATIC ${shardloom_sources})

target_include_directories(shardloom_core PUBLIC "${CMAKE_SOURCE_DIR}")

target_link_libraries(shardloom_core
    PRIVATE
        juce::juce_core
        juce::juce_events
        juce::juce_data_structures
        juce::juce_graphics
        juce::juce_gui_basics
        juce::juce_gui_extra
        juce::juce_audio_basics
        juce::juce_audio_devices
        juce::juce_audio_formats
        juce::juce_audio_processors
        juce::juce_audio_utils
        juce::juce_dsp
        juce::juce_cryptography
        juce::juce_recommended_config_flags
    PUBLIC
        CURL::libcurl
        PkgConfig::JUCE_SYSTEM_LIBS)

target_compile_definitions(shardloom_core PUBLIC
    JUCE_USE_CURL=1
    JUCE_WEB_BROWSER=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCER_ENABLE_GPL_MODE=1
    JUCE_REPORT_APP_USAGE=0
    JUCE_PLUGINHOST_VST3=1
    JUCE_JACK=1
    JUCE_ALSA=1
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    JUCE_SILENCE_XCODE_15_LINKER_WARNING=1)

# The modules are linked privately (exactly once); pass their include folders and
# definitions on to everything that links this library, as system headers so that
# JUCE's own warnings stay out of our builds.
set_target_properties(shardloom_core PROPERTIES
    INTERFACE_SYSTEM_INCLUDE_DIRECTORIES "$<TARGET_PROPERTY:shardloom_core,INCLUDE_DIRECTORIES>")
target_include_directories(shardloom_core INTERFACE "$<TARGET_PROPERTY:shardloom_core,INCLUDE_DIRECTORIES>")
target_compile_definitions(shardloom_core INTERFACE "$<TARGET_PROPERTY:shardloom_core,COMPILE_DEFINITIONS>")

# Warnings for our own sources only; JUCE's module sources keep their own settings.
set_source_files_properties(${shardloom_sources} PROPERTIES COMPILE_OPTIONS "-Wall;-Wextra;-Wno-unused-parameter")
