// access.h - the mailbox access layer: every scanner, mailbox and document operation of the
// viewer over the mailbox client library, each bracketed by MbxOpen and MbxClose, with every
// library result translated into a viewer result code.
#pragma once

#include "binding.h"

#include <boxclient.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace boxview
{

class Settings;

// A scanner as the windows pass it on.
struct DeviceEntry {
    MbxDeviceId id{};
    int32_t deviceType = 0; // selects the [DeviceType<n>] sections of the device settings
    int32_t localNetwork = 0;
    std::string displayName;
    std::string productName;
};

// Document types of the document records.
enum DocumentType : int32_t {
    kDocScan = 1,
    kDocPolling = 2,
    kDocFax = 3,
    kDocHost = 4,
    kDocPrint = 5,
    kDocEmail = 6,
};

// A document of the open mailbox.
struct DocumentEntry {
    int32_t number = 0;
    int32_t pages = 0;
    int32_t type = 0;
    std::string date;
    std::string otherParty;
    std::string name;
    int32_t compression = -1; // MBX_COMP_*, -1 none of them
    int32_t local = 0;        // 1: held in the local document store
    int32_t paperSize = 0;
};

// The document-type filter: the bit of the type mask ([DispDocType]) that shows a type; 0 for
// types that are always shown.
uint32_t typeMaskBit(int32_t documentType);

// Copies text into a fixed-size library field of `size` octets, terminated, cut on a character
// boundary when it does not fit.
void copyField(char* dest, size_t size, std::string_view text);
bool isShown(const DocumentEntry& entry, uint32_t typeMask);
// The type mask of the settings: bit 1 Scan, 2 Fax, 4 Polling, 8 Email, 16 Print.
uint32_t typeMaskFromSettings(const Settings& settings);

// The value the option setter passes to the library for a caller's value.
int32_t translateOptionValue(int32_t option, int32_t value);

// A device identifier from five dot-separated decimal numbers (its bytes 0 to 4; the rest zero).
std::optional<MbxDeviceId> parseDeviceId(std::string_view text);
// The first five bytes of a device identifier as decimal numbers joined with ".".
std::string formatDeviceId(const MbxDeviceId& id);

// The registered scanners of the host settings file ("QvnHInfo.txt"): the address texts joined
// with "," in one key, the names likewise in another, and their count.

// An entry's address text and name, up to their terminators.
std::string_view addressOf(const MbxHostEntry& entry);
std::string_view nameOf(const MbxHostEntry& entry);

// The registered-host table of the host settings file; 0 or a viewer result code.
uint32_t loadRegisteredHosts(Settings& settings, std::vector<MbxHostEntry>& hosts);

// The two values the table is stored as: the addresses joined with ",", the names likewise.
struct HostStrings {
    std::string addresses;
    std::string names;
};
HostStrings hostStrings(const std::vector<MbxHostEntry>& hosts);

// Writes the table to the host settings: both strings and the count.  False when a key could not
// be written.
bool writeRegisteredHosts(Settings& settings, const std::vector<MbxHostEntry>& hosts);

// The longest folder the local store can be moved to: longer paths leave no room for its files.
inline constexpr size_t kProbeFolderMax = 145;

// The hosts file of the system, used when the settings ask for it ([NET-LOCAL] TableType 1).
inline constexpr const char* kSystemHostsFile = "/etc/hosts";

// The layer over the bound client library.  Every operation returns a viewer result code.
class MailboxAccess
{
  public:
    // diskPath: the local store path given to MbxInitialize, restored after every folder probe.
    MailboxAccess(const ClientApi& client, Settings& settings, std::string diskPath)
        : client_(client), settings_(settings), diskPath_(std::move(diskPath))
    {
    }

    // Hands the network settings to the library before a scanner is looked up.
    uint32_t prepareLookup();
    // Completes a device entry from its device identifier.
    uint32_t refreshDevice(DeviceEntry& device);
    // The scanners the library finds, in its order.
    uint32_t listDevices(std::vector<DeviceEntry>& devices);
    // The documents of a mailbox, in the library's order; on an error the entries converted
    // before it stay.
    uint32_t fetchDocuments(const DeviceEntry& device, int32_t box, const std::string& password,
                            std::vector<DocumentEntry>& documents);
    // Deletes a document on the scanner.
    uint32_t deleteDocument(const DeviceEntry& device, int32_t box, int32_t document);
    // Cancels a running import; safe from the import progress thread.
    uint32_t cancel();
    // Tests a folder with the local-store path setter, then restores the kept path.
    uint32_t probeFolder(const std::string& path);
    // Sets a library option through the value translation.
    uint32_t setOption(int32_t option, int32_t value);

  private:
    // Runs calls between MbxOpen and MbxClose: the first failure, else the close's result.
    template <typename Calls> uint32_t bracket(Calls calls);

    const ClientApi& client_;
    Settings& settings_;
    std::string diskPath_;
};

} // namespace boxview
