/*
 * Decodes PNG or JPEG bytes held in memory into 8-bit RGBA rows. decode checks the file size and
 * signature, then decodePng or decodeJpeg takes the same path: create the library's state, read
 * the header and check the dimensions, take the pixel buffer, read the rows into it. The functions
 * that read set their own jump target and report failure as false, which the caller turns into an
 * empty Picture. A local Release object in each caller frees the library's state on every return
 * that follows it.
 */
#include "web/PictureDecoder.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <limits>

#include <jpeglib.h>
#include <png.h>

/*  libpng and libjpeg report errors by longjmp. Each function that calls into them sets the
    jump target in its own frame and holds no C++ object that would need destroying, so the
    jump never skips a destructor; memory is taken only in the callers, between those calls. */

namespace
{
constexpr std::size_t maxPngChunkBytes = 8 * 1024 * 1024;  // text and profile chunks, inflated
constexpr int maxJpegWarnings = 20;
constexpr int maxJpegScans = 100;                          // progressive files can ask for thousands
constexpr long maxJpegWorkingBytes = 256L * 1024 * 1024;

// Both sides are held to maxSide before they are multiplied, so the product cannot overflow 64
// bits. With the default limits 4096 x 4096 is exactly maxPixels and passes, while 4097 x 1 fails
// on its side.
bool withinLimits (std::uint64_t width, std::uint64_t height, const PictureDecoder::Limits& limits)
{
    return width > 0 && height > 0
        && width <= (std::uint64_t) limits.maxSide && height <= (std::uint64_t) limits.maxSide
        && width * height <= (std::uint64_t) limits.maxPixels;
}

//==============================================================================
struct PngSource
{
    const std::uint8_t* data;
    // position never passes size, which keeps the subtraction in readPngBytes from wrapping.
    std::size_t size, position;
};

void readPngBytes (png_structp png, png_bytep out, png_size_t count)
{
    auto* source = static_cast<PngSource*> (png_get_io_ptr (png));
    // Compares with what is left instead of adding to position, which could overflow: at position
    // 90 of 100 a request for 20 exceeds the 10 left. png_error does not return, so the copy below
    // is not reached.
    if (count > source->size - source->position)
        png_error (png, "truncated");
    std::memcpy (out, source->data + source->position, count);
    source->position += count;
}

// libpng requires that its error handler does not return. The jump lands in whichever of
// readPngHeader and readPngRows is running, so a libpng call that can fail belongs inside a
// function that has set the target.
[[noreturn]] void failPng (png_structp png, png_const_charp)
{
    png_longjmp (png, 1);
}

void ignorePngWarning (png_structp, png_const_charp) {}

/** Reads up to the pixels and sets the transforms that give 8-bit RGBA rows. */
bool readPngHeader (png_structp png, png_infop info, const PictureDecoder::Limits* limits,
                    png_uint_32* width, png_uint_32* height)
{
    // setjmp gives 0 at first and 1 after failPng. Locals changed in between would be
    // indeterminate then, so this branch reads none.
    if (setjmp (png_jmpbuf (png)))
        return false;

    png_set_user_limits (png, (png_uint_32) limits->maxSide, (png_uint_32) limits->maxSide);
    png_set_chunk_malloc_max (png, maxPngChunkBytes);
    // Only the pixels and their transparency matter here: text, profiles and the rest are
    // skipped unread, since inflating them is where damaged files spend their time.
    png_set_keep_unknown_chunks (png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    // libpng expects five bytes for each chunk name, the closing zero included; the 1 passed below
    // counts names, not bytes.
    static constexpr png_byte transparency[] = { 't', 'R', 'N', 'S', '\0' };
    png_set_keep_unknown_chunks (png, PNG_HANDLE_CHUNK_AS_DEFAULT, transparency, 1);
    png_read_info (png, info);

    *width = png_get_image_width (png, info);
    *height = png_get_image_height (png, info);
    if (! withinLimits (*width, *height, *limits))
        return false;

    const auto colourType = png_get_color_type (png, info);
    const bool hasTransparency = png_get_valid (png, info, PNG_INFO_tRNS) != 0;
    if (png_get_bit_depth (png, info) == 16)
        png_set_strip_16 (png);
    png_set_expand (png);  // palettes, grey below 8 bits and transparency chunks
    if ((colourType & PNG_COLOR_MASK_COLOR) == 0)
        png_set_gray_to_rgb (png);
    // png_set_expand turns a transparency chunk into an alpha channel, so the opaque filler is
    // added only when neither source of alpha exists. A 16-bit grey picture thus goes to 8 bits,
    // to RGB, then to RGB plus 0xff.
    if ((colourType & PNG_COLOR_MASK_ALPHA) == 0 && ! hasTransparency)
        png_set_filler (png, 0xff, PNG_FILLER_AFTER);
    png_set_interlace_handling (png);
    png_read_update_info (png, info);

    // The caller sets its rows width * 4 bytes apart, so any other row length would write across
    // rows or past the buffer.
    return png_get_rowbytes (png, info) == (png_size_t) *width * 4;
}

bool readPngRows (png_structp png, png_bytepp rows)
{
    if (setjmp (png_jmpbuf (png)))
        return false;
    png_read_image (png, rows);
    return true;
}

PictureDecoder::Picture decodePng (const std::uint8_t* data, std::size_t size, const PictureDecoder::Limits& limits)
{
    PngSource source { data, size, 0 };
    auto png = png_create_read_struct (PNG_LIBPNG_VER_STRING, nullptr, failPng, ignorePngWarning);
    if (png == nullptr)
        return {};
    auto info = png_create_info_struct (png);
    struct Release
    {
        png_structp& png;
        png_infop& info;
        // Runs after picture and rows are gone, since they are declared later, and also copes with
        // an info struct that could not be created.
        ~Release() { png_destroy_read_struct (&png, info != nullptr ? &info : nullptr, nullptr); }
    } release { png, info };
    if (info == nullptr)
        return {};

    png_set_read_fn (png, &source, readPngBytes);
    png_uint_32 width = 0, height = 0;
    if (! readPngHeader (png, info, &limits, &width, &height))
        return {};

    PictureDecoder::Picture picture;
    picture.rgba.resize ((std::size_t) width * height * 4);
    std::vector<png_bytep> rows (height);
    // The row pointers lead into rgba, which must not be resized until the rows are read.
    for (png_uint_32 y = 0; y < height; ++y)
        rows[y] = picture.rgba.data() + (std::size_t) y * width * 4;
    if (! readPngRows (png, rows.data()))
        return {};

    // The size is set only once every row is read, so isValid stays false for anything less.
    picture.width = (int) width;
    picture.height = (int) height;
    return picture;
}

//==============================================================================
struct JpegErrors
{
    // Must stay the first member: the handlers get a pointer to base and cast it back to
    // JpegErrors.
    jpeg_error_mgr base;
    std::jmp_buf jump;
    int warnings;
};

[[noreturn]] void failJpeg (j_common_ptr info)
{
    std::longjmp (reinterpret_cast<JpegErrors*> (info->err)->jump, 1);
}

// Levels from 0 up are trace messages and pass. The count is per picture: 20 warnings are let
// through and the 21st ends the decoding.
void countJpegWarning (j_common_ptr info, int level)
{
    // Level -1 is damaged data; a few are tolerated, as every reader does, a flood is not.
    if (level < 0 && ++reinterpret_cast<JpegErrors*> (info->err)->warnings > maxJpegWarnings)
        failJpeg (info);
}

// libjpeg calls this as its progress monitor while it works, so a file is given up at its scan 101
// rather than after all of them.
void limitJpegScans (j_common_ptr info)
{
    if (info->is_decompressor && reinterpret_cast<j_decompress_ptr> (info)->input_scan_number > maxJpegScans)
        failJpeg (info);
}

bool createJpeg (jpeg_decompress_struct* jpeg, JpegErrors* errors)
{
    if (setjmp (errors->jump))
        return false;
    jpeg_create_decompress (jpeg);
    return true;
}

bool readJpegHeader (jpeg_decompress_struct* jpeg, JpegErrors* errors, const std::uint8_t* data, std::size_t size,
                     const PictureDecoder::Limits* limits)
{
    if (setjmp (errors->jump))
        return false;

    jpeg->mem->max_memory_to_use = maxJpegWorkingBytes;
    jpeg_mem_src (jpeg, data, (unsigned long) size);
    if (jpeg_read_header (jpeg, TRUE) != JPEG_HEADER_OK)
        return false;
    if (! withinLimits (jpeg->image_width, jpeg->image_height, *limits))
        return false;
    if (jpeg->num_components != 1 && jpeg->num_components != 3)
        return false;  // CMYK and other separations are not for the screen

    jpeg->out_color_space = JCS_EXT_RGBA;
    // Works out the output size without starting the decompression, so that decodeJpeg can size
    // its buffer first.
    jpeg_calc_output_dimensions (jpeg);
    return jpeg->output_components == 4 && withinLimits (jpeg->output_width, jpeg->output_height, *limits);
}

bool readJpegRows (jpeg_decompress_struct* jpeg, JpegErrors* errors, std::uint8_t* pixels)
{
    if (setjmp (errors->jump))
        return false;

    jpeg_start_decompress (jpeg);
    while (jpeg->output_scanline < jpeg->output_height)
    {
        JSAMPROW row = pixels + (std::size_t) jpeg->output_scanline * jpeg->output_width * 4;
        // A count of 0 would leave output_scanline where it is and the loop would never end.
        if (jpeg_read_scanlines (jpeg, &row, 1) != 1)
            return false;
    }
    jpeg_finish_decompress (jpeg);
    return true;
}

PictureDecoder::Picture decodeJpeg (const std::uint8_t* data, std::size_t size, const PictureDecoder::Limits& limits)
{
    // jpeg_mem_src takes an unsigned long, which has 32 bits on 64-bit Windows, where a larger
    // size would be cut off.
    if (size > (std::size_t) std::numeric_limits<unsigned long>::max())
        return {};

    jpeg_decompress_struct jpeg {};
    JpegErrors errors {};
    // The error manager must be in place before createJpeg, which already reports failures through
    // it; the defaults are filled in first so that the handlers below replace them.
    jpeg.err = jpeg_std_error (&errors.base);
    errors.base.error_exit = failJpeg;
    errors.base.emit_message = countJpegWarning;
    errors.base.output_message = [] (j_common_ptr) {};
    jpeg_progress_mgr progress {};
    progress.progress_monitor = limitJpegScans;

    if (! createJpeg (&jpeg, &errors))
        return {};
    struct Release
    {
        jpeg_decompress_struct& jpeg;
        ~Release() { jpeg_destroy_decompress (&jpeg); }
    } release { jpeg };
    // Set only now because jpeg_create_decompress clears the struct apart from a few fields such
    // as err.
    jpeg.progress = &progress;

    if (! readJpegHeader (&jpeg, &errors, data, size, &limits))
        return {};

    PictureDecoder::Picture picture;
    picture.rgba.resize ((std::size_t) jpeg.output_width * jpeg.output_height * 4);
    if (! readJpegRows (&jpeg, &errors, picture.rgba.data()))
        return {};

    picture.width = (int) jpeg.output_width;
    picture.height = (int) jpeg.output_height;
    return picture;
}
} // namespace

namespace PictureDecoder
{
Format formatOf (const void* data, std::size_t size)
{
    static constexpr std::uint8_t pngSignature[] = { 0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a };
    static constexpr std::uint8_t jpegSignature[] = { 0xff, 0xd8, 0xff };
    if (data == nullptr)
        return Format::other;
    if (size >= sizeof (pngSignature) && std::memcmp (data, pngSignature, sizeof (pngSignature)) == 0)
        return Format::png;
    if (size >= sizeof (jpegSignature) && std::memcmp (data, jpegSignature, sizeof (jpegSignature)) == 0)
        return Format::jpeg;
    return Format::other;
}

Picture decode (const void* data, std::size_t size, const Limits& limits)
{
    if (size > limits.maxFileBytes)
        return {};
    const auto* bytes = static_cast<const std::uint8_t*> (data);
    // formatOf answers other for a null pointer, so neither decoder is given one.
    switch (formatOf (data, size))
    {
        case Format::png:  return decodePng (bytes, size, limits);
        case Format::jpeg: return decodeJpeg (bytes, size, limits);
        case Format::other: break;
    }
    return {};
}
} // namespace PictureDecoder
