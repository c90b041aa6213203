// The documents already fetched from a mailbox, kept between runs so that "new" documents are the
// ones no earlier run delivered.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

namespace paperwell
{

// The folder of the state files: $XDG_STATE_HOME/paperwell/sane, by default
// ~/.local/state/paperwell/sane.  Empty when neither variable gives a usable folder.
std::string stateFolder();

// The fetched documents of one scanner's mailbox, in the file "<address>-box<mailbox>.fetched" of
// the folder: a line each, the decimal number and, after a blank, the document's date.  A scanner
// gives a number to a later document again once the first is gone, so a document is known by both;
// a line without a date (a file of an earlier version) stands for its number at any date.
class FetchedSet
{
  public:
    FetchedSet(std::string folder, const std::string& address, int32_t mailbox);

    // Reads the file; a missing file is an empty set.  Lines that do not begin with a number are
    // skipped.
    void load();
    bool contains(int32_t doc, const std::string& date = {}) const;
    // Adds the document and writes the whole set under a temporary name renamed over the file, so a
    // crash never leaves half a file.  False with `error` set when it cannot be written.
    bool add(int32_t doc, const std::string& date, std::string& error);
    bool add(int32_t doc, std::string& error) { return add(doc, {}, error); }
    const std::string& path() const { return path_; }

  private:
    std::string folder_;
    std::string path_;
    std::map<int32_t, std::set<std::string>> docs_; // the dates of each number ("": any)
};

} // namespace paperwell
