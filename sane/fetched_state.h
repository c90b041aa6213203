// The documents already fetched from a mailbox, kept between runs so that "new" documents are the
// ones no earlier run delivered.
#pragma once

#include <cstdint>
#include <set>
#include <string>

namespace paperwell
{

// The folder of the state files: $XDG_STATE_HOME/paperwell/sane, by default
// ~/.local/state/paperwell/sane.  Empty when neither variable gives a usable folder.
std::string stateFolder();

// The set of fetched document numbers of one scanner's mailbox, in the file
// "<address>-box<mailbox>.fetched" of the folder: one decimal number a line.
class FetchedSet
{
  public:
    FetchedSet(std::string folder, const std::string& address, int32_t mailbox);

    // Reads the file; a missing file is an empty set.  Lines that are no number are skipped.
    void load();
    bool contains(int32_t doc) const { return docs_.count(doc) != 0; }
    // Adds the document and writes the whole set under a temporary name renamed over the file, so a
    // crash never leaves half a file.  False with `error` set when it cannot be written.
    bool add(int32_t doc, std::string& error);
    const std::string& path() const { return path_; }

  private:
    std::string folder_;
    std::string path_;
    std::set<int32_t> docs_;
};

} // namespace paperwell
