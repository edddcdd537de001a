# framework/PropertyIds.h declares every name the product keeps in its trees, one a line. The
# list of them (which framework/PropertyIds.cpp includes, for ID::isKnown) is read from that
# header whenever CMake runs, and CMake runs again by itself when the header changes, so a name
# added there is known without another edit.
set(shardloom_ids_header "${CMAKE_SOURCE_DIR}/framework/PropertyIds.h")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${shardloom_ids_header}")

set(shardloom_id_pattern "^inline const juce::Identifier ([A-Za-z_][A-Za-z_0-9]*) ")
file(STRINGS "${shardloom_ids_header}" shardloom_id_lines REGEX "${shardloom_id_pattern}")
set(shardloom_id_list "// Made by cmake/ShardloomPropertyIds.cmake from framework/PropertyIds.h.\n")
foreach(line IN LISTS shardloom_id_lines)
    if(line MATCHES "${shardloom_id_pattern}")
        string(APPEND shardloom_id_list "&ID::${CMAKE_MATCH_1},\n")
    endif()
endforeach()

set(shardloom_generated "${CMAKE_BINARY_DIR}/generated")
file(CONFIGURE OUTPUT "${shardloom_generated}/framework/PropertyIdList.inc" CONTENT "${shardloom_id_list}")
target_include_directories(shardloom_model PRIVATE "${shardloom_generated}")
