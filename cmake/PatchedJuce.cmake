# JUCE as every target compiles it: a copy of the system's JUCE modules (Debian ships JUCE 7.0.5
# only) in the build folder, with the patches listed in juce-patches/series applied to it.
#
# The system's package config is loaded as it is, but from a copy in the build folder that
# points JUCE_MODULES_DIR and the module targets at the patched copy, so juce_add_plugin,
# juce_add_module and every juce:: module target build from it, with no other change to the
# build. The copy is remade only when the system's modules, the series or a patch change (a
# stamp file records what it was made from); files keep the system's timestamps, and only what a
# patch changes (or a dropped patch gives back) is newer, so Ninja recompiles only what depends
# on it. The copy lies inside the build folder, so ccache (CCACHE_BASEDIR = the checkout) sees
# the same relative paths in every clone and hits across them.

set(SHARDLOOM_JUCE_VERSION 7.0.5)
set(SHARDLOOM_JUCE_PATCHES "${CMAKE_SOURCE_DIR}/juce-patches")
set(SHARDLOOM_PATCHED_JUCE "${CMAKE_BINARY_DIR}/juce")

find_file(SHARDLOOM_SYSTEM_JUCE_CONFIG JUCEConfig.cmake
    PATHS ${CMAKE_SYSTEM_PREFIX_PATH}
    PATH_SUFFIXES "lib/${CMAKE_LIBRARY_ARCHITECTURE}/cmake/JUCE-${SHARDLOOM_JUCE_VERSION}"
                  "lib/cmake/JUCE-${SHARDLOOM_JUCE_VERSION}"
    NO_DEFAULT_PATH
    DOC "The system's JUCE ${SHARDLOOM_JUCE_VERSION} package config (Debian: juce-modules-source)")
if(NOT SHARDLOOM_SYSTEM_JUCE_CONFIG)
    message(FATAL_ERROR "JUCE ${SHARDLOOM_JUCE_VERSION} is not installed (scripts/setup.sh installs it)")
endif()
get_filename_component(system_juce_config_dir "${SHARDLOOM_SYSTEM_JUCE_CONFIG}" DIRECTORY)
file(READ "${SHARDLOOM_SYSTEM_JUCE_CONFIG}" system_juce_config)
if(NOT system_juce_config MATCHES "set\\(JUCE_MODULES_DIR \"([^\"]+)\"")
    message(FATAL_ERROR "${SHARDLOOM_SYSTEM_JUCE_CONFIG} names no JUCE_MODULES_DIR")
endif()
set(system_juce_modules "${CMAKE_MATCH_1}")

# The series: one line per patch, its file and the fault it mends.
function(shardloom_read_juce_series out_patches)
    file(STRINGS "${SHARDLOOM_JUCE_PATCHES}/series" lines)
    set(patches)
    foreach(line IN LISTS lines)
        if(line MATCHES "^[ \t]*(#|$)")
            continue()
        endif()
        if(NOT line MATCHES "^([^ \t]+\\.patch)[ \t]+[^ \t]")
            message(FATAL_ERROR "juce-patches/series: \"${line}\" is not a patch file followed by the fault it mends")
        endif()
        if(NOT EXISTS "${SHARDLOOM_JUCE_PATCHES}/${CMAKE_MATCH_1}")
            message(FATAL_ERROR "juce-patches/series: ${CMAKE_MATCH_1} is missing")
        endif()
        list(APPEND patches "${CMAKE_MATCH_1}")
    endforeach()
    set(${out_patches} ${patches} PARENT_SCOPE)
endfunction()

# The module files a patch changes ("+++ b/<path>" lines).
function(shardloom_files_of_juce_patch patch out_files)
    file(STRINGS "${SHARDLOOM_JUCE_PATCHES}/${patch}" targets REGEX "^\\+\\+\\+ ")
    set(files)
    foreach(target IN LISTS targets)
        string(REGEX REPLACE "^\\+\\+\\+ [^/]*/([^\t]*).*$" "\\1" file "${target}")
        list(APPEND files "${file}")
    endforeach()
    set(${out_files} ${files} PARENT_SCOPE)
endfunction()

# What the copy is made from: every file of the system's modules (path, size, time), the series
# and the patches.
function(shardloom_juce_copy_identity patches out_identity)
    file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${system_juce_modules}" "${system_juce_modules}/*")
    list(SORT files)
    set(listing "${system_juce_modules}\n")
    foreach(file IN LISTS files)
        file(SIZE "${system_juce_modules}/${file}" size)
        file(TIMESTAMP "${system_juce_modules}/${file}" time "%s" UTC)
        string(APPEND listing "${file} ${size} ${time}\n")
    endforeach()
    string(SHA256 identity "${listing}")
    file(SHA256 "${SHARDLOOM_JUCE_PATCHES}/series" series_hash)
    string(APPEND identity "\nseries ${series_hash}\n")
    foreach(patch IN LISTS patches)
        file(SHA256 "${SHARDLOOM_JUCE_PATCHES}/${patch}" patch_hash)
        string(APPEND identity "${patch} ${patch_hash}\n")
    endforeach()
    set(${out_identity} "${identity}" PARENT_SCOPE)
endfunction()

function(shardloom_make_patched_juce patches)
    set(modules "${SHARDLOOM_PATCHED_JUCE}/modules")
    set(record "${SHARDLOOM_PATCHED_JUCE}/patched-files.txt")
    message(STATUS "Copying JUCE from ${system_juce_modules} and applying juce-patches/series")
    find_program(SHARDLOOM_PATCH_PROGRAM patch)
    if(NOT SHARDLOOM_PATCH_PROGRAM)
        message(FATAL_ERROR "The JUCE patches need the program patch (scripts/setup.sh installs it)")
    endif()

    # Files the last patching changed (also one that stopped part-way): a file a patch added is
    # removed; the others get the system's content back from the copy below.
    set(previously_patched)
    if(EXISTS "${record}")
        file(STRINGS "${record}" previously_patched)
    endif()
    foreach(file IN LISTS previously_patched)
        if(NOT EXISTS "${system_juce_modules}/${file}")
            file(REMOVE "${modules}/${file}")
        endif()
    endforeach()
    # Files the system no longer has.
    if(EXISTS "${modules}")
        file(GLOB_RECURSE copied LIST_DIRECTORIES false RELATIVE "${modules}" "${modules}/*")
        foreach(file IN LISTS copied)
            if(NOT EXISTS "${system_juce_modules}/${file}")
                file(REMOVE "${modules}/${file}")
            endif()
        endforeach()
    endif()

    # file(COPY) keeps each file's time and skips a file whose copy has that time already, so
    # only new, changed and patched files are written.
    file(COPY "${system_juce_modules}/" DESTINATION "${modules}")
    # A file that held patched content holds the system's again: newer than what was built from it.
    foreach(file IN LISTS previously_patched)
        if(EXISTS "${modules}/${file}")
            file(TOUCH_NOCREATE "${modules}/${file}")
        endif()
    endforeach()

    set(patched)
    foreach(patch IN LISTS patches)
        shardloom_files_of_juce_patch("${patch}" files)
        list(APPEND patched ${files})
    endforeach()
    list(REMOVE_DUPLICATES patched)
    string(REPLACE ";" "\n" patched_lines "${patched}")
    file(WRITE "${record}" "${patched_lines}\n")

    foreach(patch IN LISTS patches)
        execute_process(
            COMMAND "${SHARDLOOM_PATCH_PROGRAM}" -p1 --forward --batch --silent --no-backup-if-mismatch
                    --reject-file=- -d "${modules}" -i "${SHARDLOOM_JUCE_PATCHES}/${patch}"
            RESULT_VARIABLE result
            OUTPUT_VARIABLE output
            ERROR_VARIABLE output)
        if(NOT result EQUAL 0)
            message(FATAL_ERROR "juce-patches/${patch} does not apply to ${system_juce_modules}:\n${output}")
        endif()
    endforeach()
endfunction()

shardloom_read_juce_series(shardloom_juce_patches)
shardloom_juce_copy_identity("${shardloom_juce_patches}" shardloom_juce_identity)
set(shardloom_juce_stamp "${SHARDLOOM_PATCHED_JUCE}/patched.stamp")
set(shardloom_juce_stamped "")
if(EXISTS "${shardloom_juce_stamp}")
    file(READ "${shardloom_juce_stamp}" shardloom_juce_stamped)
endif()
if(NOT shardloom_juce_stamped STREQUAL shardloom_juce_identity)
    file(REMOVE "${shardloom_juce_stamp}")
    shardloom_make_patched_juce("${shardloom_juce_patches}")
    file(WRITE "${shardloom_juce_stamp}" "${shardloom_juce_identity}")
endif()

# Configure again when the series or a patch changes, or a file of the system's modules is
# replaced (a package update renames new files into their folders, which changes the folders' times).
file(GLOB_RECURSE system_juce_entries LIST_DIRECTORIES true "${system_juce_modules}/*")
set(system_juce_folders)
foreach(entry IN LISTS system_juce_entries)
    if(IS_DIRECTORY "${entry}")
        list(APPEND system_juce_folders "${entry}")
    endif()
endforeach()
set(shardloom_juce_patch_files)
foreach(patch IN LISTS shardloom_juce_patches)
    list(APPEND shardloom_juce_patch_files "${SHARDLOOM_JUCE_PATCHES}/${patch}")
endforeach()
set_property(DIRECTORY "${CMAKE_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    "${SHARDLOOM_JUCE_PATCHES}/series" ${shardloom_juce_patch_files} "${system_juce_modules}" ${system_juce_folders})

# The system's config, reading its helper files where they are and the modules from the copy.
set(config "${system_juce_config}")
string(REPLACE "\${CMAKE_CURRENT_LIST_DIR}" "${system_juce_config_dir}" config "${config}")
string(REPLACE "\"${system_juce_modules}" "\"${SHARDLOOM_PATCHED_JUCE}/modules" config "${config}")
if(config MATCHES "\"${system_juce_modules}")
    message(FATAL_ERROR "${SHARDLOOM_SYSTEM_JUCE_CONFIG} still names ${system_juce_modules}")
endif()
set(config "# Made by cmake/PatchedJuce.cmake from ${SHARDLOOM_SYSTEM_JUCE_CONFIG}\n${config}")
# Written through a draft, so the config's time changes only with its content.
file(WRITE "${SHARDLOOM_PATCHED_JUCE}/cmake/JUCEConfig.cmake.draft" "${config}")
configure_file("${SHARDLOOM_PATCHED_JUCE}/cmake/JUCEConfig.cmake.draft" "${SHARDLOOM_PATCHED_JUCE}/cmake/JUCEConfig.cmake" COPYONLY)
configure_file("${system_juce_config_dir}/JUCEConfigVersion.cmake" "${SHARDLOOM_PATCHED_JUCE}/cmake/JUCEConfigVersion.cmake" COPYONLY)

# JUCE_DIR wins over every search path (also when a build folder has cached the system's).
set(JUCE_DIR "${SHARDLOOM_PATCHED_JUCE}/cmake" CACHE PATH "JUCE's package config: the patched copy's" FORCE)
find_package(JUCE ${SHARDLOOM_JUCE_VERSION} CONFIG REQUIRED)
