# The project's code in three layers, each a static library that links only the layer below:
#
#   shardloom_dsp        headless DSP: every <folder>/dsp/ of the model folders (engines/dsp,
#                        modulation/dsp, framework/dsp). JUCE: juce_core, juce_audio_basics,
#                        juce_audio_formats (needed by juce_dsp) and juce_dsp.
#   shardloom_model      the model folders without their dsp/ and ui/ sub-folders: processors,
#                        modulators, parameters, presets, web client, library and account logic.
#                        JUCE: the rest of the modules. juce_audio_processors needs juce_gui_extra
#                        and so the GUI modules; this layer uses them for menus and icons only.
#   shardloom_interface  the interface folders and every <folder>/ui/: look and feel, views,
#                        editors, windows. No JUCE module of its own.
#
# A file's layer is the folder it is in, so files added later land in their layer without an
# edit here. The linker keeps the direction (a lower layer that calls up does not link on its
# own, see the headless DSP tests); scripts/check_layers.py, run by ctest, keeps the includes
# pointing downwards. Where a model class must open a window or draw with the look, it declares
# a hook that the interface installs (framework/InterfaceHooks.h).

set(SHARDLOOM_MODEL_FOLDERS framework modulation engines web library account standalone)
set(SHARDLOOM_INTERFACE_FOLDERS ui editors)
# Sub-folders of the model folders that belong to the layers below and above.
set(SHARDLOOM_DSP_SUBFOLDER dsp)
set(SHARDLOOM_UI_SUBFOLDER ui)

# Sorts every source of the given folders (relative to `root`) into the three layers' lists.
function(shardloom_sort_into_layers root prefix)
    set(dsp)
    set(model)
    set(interface)
    foreach(folder IN LISTS SHARDLOOM_MODEL_FOLDERS SHARDLOOM_INTERFACE_FOLDERS)
        file(GLOB_RECURSE files CONFIGURE_DEPENDS RELATIVE "${root}" "${root}/${folder}/*.cpp" "${root}/${folder}/*.h")
        foreach(file IN LISTS files)
            # The standalone program's application object needs the plug-in wrapper's build
            # settings: it is compiled into the standalone target only.
            if(file MATCHES "^standalone/app/")
                continue()
            endif()
            if(folder IN_LIST SHARDLOOM_INTERFACE_FOLDERS OR file MATCHES "^${folder}/${SHARDLOOM_UI_SUBFOLDER}/")
                list(APPEND interface "${root}/${file}")
            elseif(file MATCHES "^${folder}/${SHARDLOOM_DSP_SUBFOLDER}/")
                list(APPEND dsp "${root}/${file}")
            else()
                list(APPEND model "${root}/${file}")
            endif()
        endforeach()
    endforeach()
    set(${prefix}_dsp ${dsp} PARENT_SCOPE)
    set(${prefix}_model ${model} PARENT_SCOPE)
    set(${prefix}_interface ${interface} PARENT_SCOPE)
endfunction()

#==================================================================================================
# JUCE's module targets are INTERFACE libraries that carry their .cpp files and pull in the
# modules they depend on, so linking them into two libraries compiles and links a module twice.
# Each layer compiles only the modules it adds and takes the headers, definitions and system
# libraries of the ones below from the layer below. Configuring fails when a module would be
# compiled twice or before a module it needs.
set_property(GLOBAL PROPERTY SHARDLOOM_COMPILED_JUCE_MODULES "")

function(shardloom_compile_juce_modules target)
    get_property(compiled GLOBAL PROPERTY SHARDLOOM_COMPILED_JUCE_MODULES)
    foreach(module IN LISTS ARGN)
        if(module IN_LIST compiled)
            message(FATAL_ERROR "${module} is compiled by a lower layer already")
        endif()
        list(APPEND compiled ${module})
    endforeach()

    foreach(module IN LISTS ARGN)
        get_target_property(sources ${module} INTERFACE_SOURCES)
        target_sources(${target} PRIVATE ${sources})

        foreach(property INCLUDE_DIRECTORIES COMPILE_DEFINITIONS COMPILE_OPTIONS COMPILE_FEATURES)
            get_target_property(values ${module} INTERFACE_${property})
            if(NOT values)
                continue()
            endif()
            if(property STREQUAL "INCLUDE_DIRECTORIES")
                # System headers, so JUCE's own warnings stay out of our builds.
                target_include_directories(${target} SYSTEM PUBLIC ${values})
            elseif(property STREQUAL "COMPILE_DEFINITIONS")
                target_compile_definitions(${target} PUBLIC ${values})
            elseif(property STREQUAL "COMPILE_OPTIONS")
                target_compile_options(${target} PUBLIC ${values})
            else()
                target_compile_features(${target} PUBLIC ${values})
            endif()
        endforeach()

        get_target_property(libraries ${module} INTERFACE_LINK_LIBRARIES)
        foreach(library IN LISTS libraries)
            set(library_sources)
            if(TARGET ${library})
                get_target_property(library_sources ${library} INTERFACE_SOURCES)
            endif()
            if(library_sources)
                # Another module: it must be compiled here or below, never linked a second time.
                string(REPLACE "juce::" "" library_name "${library}")
                if(NOT library_name IN_LIST compiled)
                    message(FATAL_ERROR "${module} needs ${library}, which no layer at or below ${target} compiles")
                endif()
            elseif(library)
                target_link_libraries(${target} PUBLIC ${library})
            endif()
        endforeach()
    endforeach()

    set_property(GLOBAL PROPERTY SHARDLOOM_COMPILED_JUCE_MODULES "${compiled}")
endfunction()

#==================================================================================================
# The JUCE configuration every layer compiles with (one set of flags for the whole link).
add_library(shardloom_juce_settings INTERFACE)
target_compile_definitions(shardloom_juce_settings INTERFACE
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
target_include_directories(shardloom_juce_settings INTERFACE "${CMAKE_SOURCE_DIR}")

# Debian's JUCE uses the system's codecs, image libraries and zlib but does not link them.
pkg_check_modules(JUCE_AUDIO_CODECS REQUIRED IMPORTED_TARGET flac vorbis vorbisenc vorbisfile ogg zlib)
pkg_check_modules(JUCE_IMAGE_CODECS REQUIRED IMPORTED_TARGET libpng libjpeg)
# GLib's Unicode normalisation, for comparing names as they read (framework/UnicodeForms).
pkg_check_modules(GLIB REQUIRED IMPORTED_TARGET glib-2.0)

shardloom_sort_into_layers("${CMAKE_SOURCE_DIR}" shardloom_sources)

function(shardloom_add_layer target)
    add_library(${target} STATIC ${ARGN})
    target_link_libraries(${target} PRIVATE juce::juce_recommended_config_flags)
    # Warnings for our own sources only; JUCE's module sources keep their own settings.
    set_source_files_properties(${ARGN} PROPERTIES COMPILE_OPTIONS "-Wall;-Wextra;-Wno-unused-parameter")
endfunction()

shardloom_add_layer(shardloom_dsp ${shardloom_sources_dsp})
shardloom_compile_juce_modules(shardloom_dsp
    juce_core juce_audio_basics juce_audio_formats juce_dsp)
# juce_core is built with JUCE_USE_CURL=1 for the web client, so curl comes with it.
target_link_libraries(shardloom_dsp PUBLIC shardloom_juce_settings CURL::libcurl PkgConfig::JUCE_AUDIO_CODECS)

shardloom_add_layer(shardloom_model ${shardloom_sources_model})
shardloom_compile_juce_modules(shardloom_model
    juce_events juce_data_structures juce_graphics juce_gui_basics juce_gui_extra
    juce_audio_devices juce_audio_processors juce_audio_utils juce_cryptography)
target_link_libraries(shardloom_model PUBLIC shardloom_dsp PkgConfig::JUCE_IMAGE_CODECS PkgConfig::GLIB)

shardloom_add_layer(shardloom_interface ${shardloom_sources_interface})
target_link_libraries(shardloom_interface PUBLIC shardloom_model)
