/*
 * Checks that PictureDecoder and Pictures turn good PNG and JPEG data into the right pixels and
 * give an invalid result for damaged, oversized or foreign data. The helpers build the input in
 * memory: JUCE encodes the good pictures, and small functions assemble or alter files whose
 * headers and contents disagree. The last two tests go through Pictures::load and real files,
 * where the order of writes and loads matters, because a failed file is remembered until it
 * changes while an interrupted read is not.
 */
#include "HangGuard.h"
#include "PictureFiles.h"
#include "StoppingThread.h"
#include "TestFolders.h"

#include "web/PictureDecoder.h"
#include "web/Pictures.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

namespace
{
// The format comes as an rvalue so that a temporary can be passed, or a moved one whose quality
// was set first. The result is the complete file as bytes.
juce::MemoryBlock encode (juce::ImageFileFormat&& format, const juce::Image& image)
{
    juce::MemoryOutputStream out;
    format.writeImageToStream (image, out);
    return out.getMemoryBlock();
}

/** A picture with every channel varying, partly transparent when `alpha` is set. */
juce::Image gradient (int w, int h, bool alpha)
{
    // Alpha runs from 128 upwards and stays below 255, so an alpha picture has no opaque pixel,
    // and none so faint that premultiplying would lose much of its colour. The blue value wraps at
    // 256: x + y = 64 gives 0 again.
    juce::Image image (alpha ? juce::Image::ARGB : juce::Image::RGB, w, h, true);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixelAt (x, y, juce::Colour ((juce::uint8) (x * 255 / w), (juce::uint8) (y * 255 / h),
                                                  (juce::uint8) ((x + y) * 4), (juce::uint8) (alpha ? 128 + (x * 127) / w : 255)));
    return image;
}

//==============================================================================
// PNG files written by hand, for the damaged cases no encoder would make.
void putBigEndian (std::string& out, juce::uint32 v)
{
    // Highest byte first, as PNG stores its numbers: 1000 becomes 00 00 03 e8.
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back ((char) ((v >> shift) & 0xff));
}

// The length counts the data alone, while the CRC covers type and data. The type must have four
// characters; an empty chunk such as IEND is 12 bytes long.
std::string chunk (const char* type, const std::string& data)
{
    std::string out;
    putBigEndian (out, (juce::uint32) data.size());
    const auto typed = std::string (type, 4) + data;
    out += typed;
    putBigEndian (out, (juce::uint32) crc32 (0, reinterpret_cast<const Bytef*> (typed.data()), (uInt) typed.size()));
    return out;
}

std::string header (juce::uint32 w, juce::uint32 h)
{
    std::string data;
    putBigEndian (data, w);
    putBigEndian (data, h);
    // The length is given explicitly because the text contains zero bytes, at the first of which a
    // plain C string would end.
    data += std::string ("\x08\x00\x00\x00\x00", 5);  // 8-bit grey, no interlace
    return chunk ("IHDR", data);
}

// compressBound gives room for the worst case; compress then sets `size` to the bytes really used,
// and the string is cut to that. For a picture, `raw` needs a filter byte before each row, so a
// grey 1 x 1 picture is two bytes.
std::string compressed (const std::string& raw)
{
    uLongf size = compressBound ((uLong) raw.size());
    std::string out (size, '\0');
    compress (reinterpret_cast<Bytef*> (out.data()), &size, reinterpret_cast<const Bytef*> (raw.data()), (uLong) raw.size());
    out.resize (size);
    return out;
}

// The size in the header and the pixel data are independent, so a file can claim a huge picture
// while holding almost nothing.
juce::MemoryBlock png (juce::uint32 w, juce::uint32 h, std::string idat)
{
    const auto file = std::string ("\x89PNG\r\n\x1a\n", 8) + header (w, h) + chunk ("IDAT", idat) + chunk ("IEND", {});
    return { file.data(), file.size() };
}

// Finds the first baseline frame header (ff c0) and overwrites its height and then its width, high
// byte first: 65000 becomes fd e8. The loop bound keeps the last byte written inside the block.
// The block is taken by value, so the caller's JPEG stays as it was.
juce::MemoryBlock withSof (juce::MemoryBlock jpeg, int w, int h)
{
    auto* bytes = static_cast<juce::uint8*> (jpeg.getData());
    for (size_t i = 0; i + 9 < jpeg.getSize(); ++i)
        if (bytes[i] == 0xff && bytes[i + 1] == 0xc0)
        {
            bytes[i + 5] = (juce::uint8) (h >> 8); bytes[i + 6] = (juce::uint8) h;
            bytes[i + 7] = (juce::uint8) (w >> 8); bytes[i + 8] = (juce::uint8) w;
            break;
        }
    return jpeg;
}

// Works on its own copy, so one good file can be cut several times. `size` must not exceed the
// block's, or the added bytes would be undefined.
juce::MemoryBlock cut (juce::MemoryBlock block, size_t size)
{
    block.setSize (size);
    return block;
}
} // namespace

TEST (PictureDecoder, DecodesPngAndJpegAsJuceWroteThem)
{
    const auto original = gradient (37, 23, true);
    const auto bytes = encode (juce::PNGImageFormat(), original);
    const auto picture = PictureDecoder::decode (bytes.getData(), bytes.getSize());
    ASSERT_TRUE (picture.isValid());
    ASSERT_EQ (picture.width, 37);
    ASSERT_EQ (picture.height, 23);
    int worst = 0;
    for (int y = 0; y < 23; ++y)
        for (int x = 0; x < 37; ++x)
        {
            const auto expected = original.getPixelAt (x, y);  // straight alpha, as the file holds it
            // Four bytes per pixel and no padding between rows: pixel (2, 1) starts at (1 * 37 +
            // 2) * 4 = 156.
            const auto* p = picture.rgba.data() + (y * 37 + x) * 4;
            EXPECT_EQ (p[3], expected.getAlpha());
            worst = std::max ({ worst, std::abs (p[0] - expected.getRed()), std::abs (p[1] - expected.getGreen()),
                                  std::abs (p[2] - expected.getBlue()) });
        }
    EXPECT_LE (worst, 2);  // JUCE keeps its pixels premultiplied, so a channel may round off

    // As an image: the same pixels; an opaque picture becomes RGB.
    const auto image = Pictures::decode (bytes.getData(), bytes.getSize());
    EXPECT_EQ (image.getFormat(), juce::Image::ARGB);
    // JUCE's own loader is the reference here, because it goes through the same premultiplied
    // storage as the image under test.
    EXPECT_EQ (image.getPixelAt (20, 10).getARGB(), juce::ImageFileFormat::loadFrom (bytes.getData(), bytes.getSize()).getPixelAt (20, 10).getARGB());

    const auto opaque = gradient (64, 48, false);
    juce::JPEGImageFormat jpeg;
    jpeg.setQuality (1.0f);
    const auto jpegBytes = encode (std::move (jpeg), opaque);
    const auto decoded = Pictures::decode (jpegBytes.getData(), jpegBytes.getSize());
    ASSERT_TRUE (decoded.isValid());
    EXPECT_EQ (decoded.getFormat(), juce::Image::RGB);
    ASSERT_EQ (decoded.getBounds(), opaque.getBounds());
    double error = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
        {
            const auto a = decoded.getPixelAt (x, y), b = opaque.getPixelAt (x, y);
            error += std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) + std::abs (a.getBlue() - b.getBlue());
        }
    // JPEG is lossy even at full quality, so the mean error over the 9216 channel values is
    // bounded rather than each pixel.
    EXPECT_LT (error / (64 * 48 * 3), 3.0);
}

TEST (PictureDecoder, DamagedHugeAndForeignFilesGiveNoPictureAndReturnPromptly)
{
    const auto goodPng = encode (juce::PNGImageFormat(), gradient (40, 30, false));
    const auto goodJpeg = encode (juce::JPEGImageFormat(), gradient (40, 30, false));
    // A filter byte and one grey pixel make a complete 1 x 1 picture, so the spoiled checksum is
    // the only reason to refuse it.
    auto badChecksum = compressed (std::string ("\0\x7f", 2));
    badChecksum.back() ^= 0x55;  // the zlib stream's own check, inside a chunk whose CRC is right

    // Several rows are built so that one thing alone is wrong. The 5000 pixel wide PNG holds its
    // whole row (5001 bytes with the filter byte), leaving only its width to object to. 33 bytes
    // are the 8-byte signature plus the 25-byte IHDR chunk, so that cut falls exactly between
    // chunks.
    const struct { const char* name; juce::MemoryBlock bytes; } cases[] = {
        { "empty", {} },
        { "a GIF", juce::MemoryBlock ("GIF89a\x01\x00\x01\x00", 10) },
        { "a BMP", juce::MemoryBlock ("BM\x3a\x00\x00\x00", 6) },
        { "a PNG whose data fails its zlib check", png (1, 1, badChecksum) },
        { "a PNG cut in half", cut (goodPng, goodPng.getSize() / 2) },
        { "a PNG cut after its header", cut (goodPng, 33) },
        { "a PNG of 1,000,000 x 1,000,000", png (1000000, 1000000, compressed (std::string (1001, '\0'))) },
        { "a PNG 5000 pixels wide", png (5000, 1, compressed (std::string (5001, '\0'))) },
        { "a PNG of 0 x 0", png (0, 0, compressed ({})) },
        { "a PNG signature alone", cut (goodPng, 8) },
        { "a JPEG of 65000 x 65000", withSof (goodJpeg, 65000, 65000) },
        { "a JPEG of 0 x 10", withSof (goodJpeg, 0, 10) },
        { "a JPEG cut after its start", cut (goodJpeg, 20) },
        { "a JPEG start marker and noise", [] { juce::MemoryBlock b (4000); juce::Random r (7); r.fillBitsRandomly (b.getData(), b.getSize());
                                                  // The first three bytes are those of a JPEG, so a
                                                  // check of the file's start alone would let the
                                                  // noise through. The fixed seed makes it the same on
                                                  // each run.
                                                  auto* p = static_cast<juce::uint8*> (b.getData()); p[0] = 0xff; p[1] = 0xd8; p[2] = 0xff; return b; }() },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto refused = testsupport::timeCall ([&]
        {
            EXPECT_FALSE (PictureDecoder::decode (c.bytes.getData(), c.bytes.getSize()).isValid());
            EXPECT_FALSE (Pictures::decode (c.bytes.getData(), c.bytes.getSize()).isValid());
        });
        // Refused before the work a picture of that size would cost; the clock only guards a hang.
        EXPECT_LT (refused.busyMs, 1000.0);
        EXPECT_LT (refused.wallMs, testsupport::hangGuardMs);
    }

    // A file over the size cap is refused before it is looked at.
    PictureDecoder::Limits small;
    // One byte below the file's size is the tightest cap that must refuse it; the same bytes
    // decode under the default limits, so the cap alone decides.
    small.maxFileBytes = goodPng.getSize() - 1;
    EXPECT_FALSE (PictureDecoder::decode (goodPng.getData(), goodPng.getSize(), small).isValid());
    EXPECT_TRUE (PictureDecoder::decode (goodPng.getData(), goodPng.getSize()).isValid());
}

TEST (Pictures, OnlyPlainFilesWithinTheCapAreReadAndAFailedFileIsTriedAgainOnlyOnceItChanges)
{
    testsupport::ScopedTempFolder folder;
    const auto fifo = folder.get().getChildFile ("pipe.png");
    ASSERT_EQ (mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    // Opening a FIFO nobody writes to blocks for ever: a reader that opened it would not return.
    const auto started = juce::Time::getMillisecondCounterHiRes();
    EXPECT_FALSE (Pictures::load (fifo).isValid());
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, testsupport::hangGuardMs) << "a FIFO blocked the reader";
    EXPECT_FALSE (Pictures::load (folder.get()).isValid());
    EXPECT_FALSE (Pictures::load (folder.get().getChildFile ("missing.png")).isValid());

    const auto file = folder.get().getChildFile ("art.png");
    const auto good = encode (juce::PNGImageFormat(), gradient (20, 10, false));

    ASSERT_TRUE (file.replaceWithData (good.getData(), good.getSize() / 2));
    EXPECT_FALSE (Pictures::load (file).isValid());
    // The second load meets a file that already failed and has not changed; it must still give no
    // picture.
    EXPECT_FALSE (Pictures::load (file).isValid());
    ASSERT_TRUE (file.replaceWithData (good.getData(), good.getSize()));
    EXPECT_EQ (Pictures::load (file).getBounds(), juce::Rectangle<int> (0, 0, 20, 10));

    // A refused file mended within the same second, to the same size, is read again.
    juce::MemoryBlock damaged (good);
    // The same size but no PNG signature, so neither the size nor a time in whole seconds can
    // reveal the mending.
    damaged.fillWith (0x5a);
    for (const auto how : { testsupport::Replacement::writtenInPlace, testsupport::Replacement::movedOver })
    {
        // Each round starts from a damaged file that has been refused, since the previous round
        // left a good one behind.
        ASSERT_TRUE (file.replaceWithData (damaged.getData(), damaged.getSize()));
        EXPECT_FALSE (Pictures::load (file).isValid());
        ASSERT_TRUE (testsupport::replaceWithinTheSameSecond (file, good, how));
        EXPECT_EQ (Pictures::load (file).getBounds(), juce::Rectangle<int> (0, 0, 20, 10));
    }
}

/** A read cut short because its thread was asked to exit (the picture loader stopping) is no
    refusal of the file: the next load reads it, where a broken file is not tried again. */
TEST (Pictures, APictureWhoseReadWasCutShortIsReadAgainNextTime)
{
    testsupport::ScopedTempFolder folder;
    const auto file = folder.get().getChildFile ("cover.png");
    const auto good = encode (juce::PNGImageFormat(), gradient (20, 10, false));
    ASSERT_TRUE (file.replaceWithData (good.getData(), good.getSize()));

    juce::Image cutShort;
    testsupport::runOnAThreadAskedToExit ([&] { cutShort = Pictures::load (file); });
    // Without this check the next load would prove nothing: the first read must really have been
    // cut short.
    EXPECT_FALSE (cutShort.isValid());
    // The file was not touched in between, so a picture here shows that the interrupted read was
    // not remembered as a failure.
    EXPECT_EQ (Pictures::load (file).getBounds(), juce::Rectangle<int> (0, 0, 20, 10));
}
