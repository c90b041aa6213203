// JFIF pages through libjpeg-turbo.
#include "page_writers.h"

#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>
#include <memory>
#include <stdexcept>
#include <string>

namespace sampledocs
{

namespace
{

// libjpeg reports errors by calling error_exit, which must not return; we jump back to the
// caller's setjmp and turn the message into an exception there, outside libjpeg's C frames.
struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void onJpegError(j_common_ptr cinfo)
{
    auto* e = reinterpret_cast<JpegError*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, e->message);
    std::longjmp(e->jump, 1);
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

struct Compressor {
    jpeg_compress_struct cinfo{};
    JpegError error{};
    Compressor()
    {
        cinfo.err = jpeg_std_error(&error.mgr);
        error.mgr.error_exit = onJpegError;
    }
    ~Compressor() { jpeg_destroy_compress(&cinfo); }
};

constexpr int kQuality = 85;

} // namespace

void writeJpegPage(const std::filesystem::path& path, const Image& image, int xdpi, int ydpi)
{
    if (image.kind == PixelKind::Bilevel)
        throw std::logic_error("JPEG pages are grey or colour");
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
    if (!file)
        throw std::runtime_error("cannot create " + path.string());

    // Everything with a destructor exists before setjmp, so the jump skips no destructor.
    Compressor c;
    if (setjmp(c.error.jump))
        throw std::runtime_error("libjpeg: " + std::string(c.error.message));
    jpeg_create_compress(&c.cinfo);
    jpeg_stdio_dest(&c.cinfo, file.get());
    c.cinfo.image_width = static_cast<JDIMENSION>(image.width);
    c.cinfo.image_height = static_cast<JDIMENSION>(image.height);
    c.cinfo.input_components = image.kind == PixelKind::Rgb ? 3 : 1;
    c.cinfo.in_color_space = image.kind == PixelKind::Rgb ? JCS_RGB : JCS_GRAYSCALE;
    jpeg_set_defaults(&c.cinfo);
    jpeg_set_quality(&c.cinfo, kQuality, TRUE);
    c.cinfo.write_JFIF_header = TRUE;
    c.cinfo.density_unit = 1; // dots per inch
    c.cinfo.X_density = static_cast<UINT16>(xdpi);
    c.cinfo.Y_density = static_cast<UINT16>(ydpi);
    jpeg_start_compress(&c.cinfo, TRUE);
    while (c.cinfo.next_scanline < c.cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(image.row(static_cast<int>(c.cinfo.next_scanline)).data());
        jpeg_write_scanlines(&c.cinfo, &row, 1);
    }
    jpeg_finish_compress(&c.cinfo);
    if (std::fflush(file.get()) != 0 || std::ferror(file.get()))
        throw std::runtime_error("cannot write " + path.string());
}

} // namespace sampledocs
