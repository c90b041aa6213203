// The progress bar of a fetch on a terminal: documents, pages and bytes on one line of standard
// error, redrawn in place.
#pragma once

#include <cstdint>
#include <string>

namespace boxtool
{

struct Progress {
    int32_t doc = 0;        // the document being fetched
    int32_t docIndex = 0;   // its place in the run, from 1
    int32_t docCount = 0;   // documents in the run
    int32_t page = 0;       // the page being fetched (0: the whole document at once)
    int32_t pages = 0;      // pages of the document
    int64_t pagesDone = 0;  // pages finished in the whole run
    int64_t pagesTotal = 0; // pages of the whole run
    int64_t bytes = 0;      // octets written in the whole run so far
};

// "1.5 MiB", "900 B".
std::string byteText(int64_t bytes);
// The line of the bar, at most `width` columns.
std::string progressLine(const Progress& p, int width);

// Draws the bar on standard error when it is a terminal; does nothing otherwise.
class ProgressBar
{
  public:
    ProgressBar();
    void draw(const Progress& p);
    // Removes the bar (before a message or at the end).
    void clear();
    bool active() const { return tty_; }

  private:
    bool tty_ = false;
    bool drawn_ = false;
};

} // namespace boxtool
