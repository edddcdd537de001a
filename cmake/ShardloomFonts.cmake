# The two typefaces every view is drawn with, embedded as binary data (resources
# "PoppinsSemiBold_ttf" and "PoppinsSemiBoldItalic_ttf" in the namespace ShardloomFonts).
# The fonts and their licence live in ui/fonts; the interface layer's StyleSheet reads them.

juce_add_binary_data(shardloom_fonts
    HEADER_NAME ShardloomFonts.h
    NAMESPACE ShardloomFonts
    SOURCES
        "${CMAKE_SOURCE_DIR}/ui/fonts/Poppins-SemiBold.ttf"
        "${CMAKE_SOURCE_DIR}/ui/fonts/Poppins-SemiBoldItalic.ttf")

# Linked into the VST3 shared object too.
set_target_properties(shardloom_fonts PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)

target_link_libraries(shardloom_interface PRIVATE shardloom_fonts)
