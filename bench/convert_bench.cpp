// Speed of the page-conversion module against the tools of the libraries it stands on, each run
// as a process on the same page: a fax page into a normalised TIFF-FX file against fax2tiff (which
// stretches it to fine resolution by doubling its lines), and a colour scan into JPEG against cjpeg.  The
// module runs in a process of this same program (the helper modes below), so both sides pay a process start
// and their library loading; nothing is subtracted.  Repetitions are interleaved and the ratios compare
// medians.
//
//   convert_bench [REPETITIONS]        the comparison (samples from PW_SAMPLES_DIR)
//   convert_bench --fax RAW OUT        helper: a standard fax page into a normalised TIFF-FX file
//   convert_bench --jpeg BMP OUT       helper: a 24-bit bitmap page into a JPEG file
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "convert.h"

extern char** environ;

namespace
{

namespace fs = std::filesystem;
using boxconvert::Page;

constexpr int32_t kQualityLevel = 8;        // the standard level of option 32832
constexpr const char* kCjpegQuality = "71"; // the libjpeg quality the raster library gives level 8

int convertFax(const char* raw, const char* out)
{
    Page page;
    std::strncpy(page.info.fileName, raw, sizeof page.info.fileName - 1);
    page.info.deviceType = 1;
    page.info.dataFormat = boxconvert::kHeaderless;
    page.info.docKind = 3;
    page.info.xResolution = 203;
    page.info.yResolution = 98;
    page.info.width = 1728;
    page.info.height = 1143;
    page.info.compression = 1;
    page.info.totalPages = page.info.currentPage = 1;
    MbxImageInfo info{};
    bool padded = false;
    return boxconvert::convertImage(page, boxconvert::Settings{}, boxconvert::ImageOptions{}, out, info,
                                    padded);
}

int convertJpeg(const char* bitmap, const char* out)
{
    Page page;
    std::strncpy(page.info.fileName, bitmap, sizeof page.info.fileName - 1);
    page.info.deviceType = 1;
    page.info.dataFormat = boxconvert::kTiff;
    page.info.docKind = 1;
    page.info.totalPages = page.info.currentPage = 1;
    boxconvert::Settings settings;
    settings.jpegQuality = kQualityLevel;
    boxconvert::ImageOptions options;
    options.formatColour = MBX_FORMAT_JPEG;
    MbxImageInfo info{};
    bool padded = false;
    return boxconvert::convertImage(page, settings, options, out, info, padded);
}

// Runs a program to its end; its wall time in milliseconds, or -1 when it failed.
double timed(const std::vector<std::string>& argv)
{
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", 0x1 /* O_WRONLY */, 0);
    auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    int status = 0;
    bool spawned = posix_spawnp(&child, args[0], &actions, nullptr, args.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    if (!spawned || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Comparison {
    const char* what;
    std::vector<std::string> module, tool;
    const char* toolName;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--fax") == 0)
        return convertFax(argv[2], argv[3]) == 0 ? 0 : 1;
    if (argc == 4 && std::strcmp(argv[1], "--jpeg") == 0)
        return convertJpeg(argv[2], argv[3]) == 0 ? 0 : 1;
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;

    const char* samplesEnv = std::getenv("PW_SAMPLES_DIR");
    fs::path samples = samplesEnv != nullptr ? samplesEnv : PW_SAMPLES_DEFAULT;
    char folder[] = "/tmp/convert-bench-XXXXXX";
    if (::mkdtemp(folder) == nullptr)
        return 1;
    fs::path work = folder;
    fs::path fax = work / "fax.mh", jpeg = work / "scan.jpg", bitmap = work / "scan.bmp";
    std::error_code error;
    fs::copy_file(samples / "fax-mh-standard-1.mh", fax, error);
    fs::copy_file(samples / "scan-jpeg-colour-a4-300-1.jpg", jpeg, error);
    // The colour scan as a 24-bit bitmap: the same page for both sides.
    if (error || timed({"djpeg", "-bmp", "-outfile", bitmap.string(), jpeg.string()}) < 0) {
        std::fprintf(stderr, "convert_bench: no samples in %s, or no djpeg\n", samples.c_str());
        fs::remove_all(work);
        return 77;
    }
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const std::string out = (work / "out").string();
    const Comparison comparisons[] = {
        {"fax page 1728x1143 at 203x98 into a TIFF-FX file (module: normalised to 1701x2338; fax2tiff -s: "
         "2286 lines)",
         {self, "--fax", fax.string(), out + ".tif"},
         {"fax2tiff", "-M", "-A", "-1", "-X", "1728", "-R", "98", "-s", "-o", out + "-tool.tif",
          fax.string()},
         "fax2tiff"},
        {"colour scan 2592x3507 into JPEG (quality level 8, libjpeg quality 71)",
         {self, "--jpeg", bitmap.string(), out + ".jpg"},
         {"cjpeg", "-quality", kCjpegQuality, "-outfile", out + "-tool.jpg", bitmap.string()},
         "cjpeg"},
    };
    int failures = 0;
    for (const Comparison& c : comparisons) {
        std::vector<double> module, tool;
        for (int i = 0; i < repetitions; ++i) {
            double m = timed(c.module), t = timed(c.tool);
            if (m < 0 || t < 0) {
                std::fprintf(stderr, "convert_bench: a run failed (%s)\n", m < 0 ? "module" : c.toolName);
                ++failures;
                break;
            }
            module.push_back(m);
            tool.push_back(t);
        }
        if (module.empty())
            continue;
        double ratio = median(module) / median(tool);
        std::printf(
            "%s:\n  module %.1f ms, %s %.1f ms (medians of %zu): %.2f x the tool (goal: at most 1.2)\n",
            c.what, median(module), c.toolName, median(tool), module.size(), ratio);
    }
    fs::remove_all(work);
    return failures == 0 ? 0 : 1;
}
