// The progress bar of boxtool.
#include "progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>

namespace boxtool
{

// Divides by 1024 until the value is below 1024 or the unit is TiB, so larger sizes stay in TiB.
// For example, 1572864 becomes 1536 and then 1.5, giving "1.5 MiB". Values under 1024, including
// negative ones, keep unit 0 and print as an exact integer.
std::string byteText(int64_t bytes)
{
    static const char* const units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    double value = static_cast<double>(bytes);
    int unit = 0;
    while (value >= 1024 && unit < 4) {
        value /= 1024;
        ++unit;
    }
    char text[32];
    if (unit == 0)
        std::snprintf(text, sizeof text, "%lld B", static_cast<long long>(bytes));
    else
        std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
    return text;
}

std::string progressLine(const Progress& p, int width)
{
    char tail[128];
    if (p.page > 0)
        std::snprintf(tail, sizeof tail, " doc %d (%d/%d) page %d/%d  %s", p.doc, p.docIndex, p.docCount,
                      p.page, p.pages, byteText(p.bytes).c_str());
    else
        std::snprintf(tail, sizeof tail, " doc %d (%d/%d) %d page%s  %s", p.doc, p.docIndex, p.docCount,
                      p.pages, p.pages == 1 ? "" : "s", byteText(p.bytes).c_str());
    std::string line = tail;
    // The bar gets the columns that the text leaves, minus two for the brackets, and is dropped
    // below ten columns. For example, width 79 with a 40-column text gives a 37-column bar.
    const int barWidth = width - static_cast<int>(line.size()) - 2;
    if (barWidth >= 10) {
        // A zero pagesTotal counts as 1 so the division cannot be by zero, and pagesDone is capped
        // so the bar never overflows. For example, 3 of 12 pages on a 40-column bar fill 10
        // columns.
        const int64_t total = p.pagesTotal > 0 ? p.pagesTotal : 1;
        const int64_t done = p.pagesDone > total ? total : p.pagesDone;
        const int filled = static_cast<int>(done * barWidth / total);
        line = "[" + std::string(filled, '#') + std::string(barWidth - filled, '.') + "]" + line;
    }
    // If the text alone is wider than the terminal, it is cut to the width; a width of zero or
    // less gives an empty line.
    if (static_cast<int>(line.size()) > width)
        line.resize(width > 0 ? width : 0);
    return line;
}

ProgressBar::ProgressBar() : tty_(::isatty(STDERR_FILENO) == 1) {}

void ProgressBar::draw(const Progress& p)
{
    if (!tty_)
        return;
    winsize ws{};
    int width = 80;
    // Uses 80 columns when the size cannot be read or the terminal reports zero columns.
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0)
        width = ws.ws_col;
    const std::string line = progressLine(p, width - 1);
    // "\r" goes back to column 0 and "\x1b[K" erases the rest of the line, so a shorter line
    // leaves no remains of the last one.
    std::fprintf(stderr, "\r%s\x1b[K", line.c_str());
    std::fflush(stderr);
    drawn_ = true;
}

void ProgressBar::clear()
{
    // drawn_ is set only by a draw on a terminal, so clear writes nothing when standard error is
    // redirected.
    if (!drawn_)
        return;
    std::fputs("\r\x1b[K", stderr);
    std::fflush(stderr);
    drawn_ = false;
}

} // namespace boxtool
