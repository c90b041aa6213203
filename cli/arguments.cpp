// The command and option tables of boxtool and the parser over them.
#include "arguments.h"

#include "results.h"

#include <boxclient.h>

#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace boxtool
{
namespace
{

// Commands by bit, for the option table's "where" column.
enum : unsigned {
    // Each command has its own bit, so an option row's where mask can name several commands at
    // once. A command accepts an option when the AND of the two is nonzero.
    kDevices = 1u << 0,
    kBoxes = 1u << 1,
    kDocs = 1u << 2,
    kFetch = 1u << 3,
    kDelete = 1u << 4,
    kLocal = 1u << 5,
    kWatch = 1u << 6,
    // The union of all seven command bits. help has bit 0 in kCommands and is in no mask, but
    // parseArguments returns for help before any option is checked.
    kEvery = kDevices | kBoxes | kDocs | kFetch | kDelete | kLocal | kWatch,
    kSaving = kFetch | kWatch, // the commands that write files
};

// One row per command word. parseArguments matches the first plain word against name, takes
// command and bit from the row, and checks the count of the remaining words against minArgs and
// maxArgs.
struct CommandRow {
    const char* name;
    Command command;
    unsigned bit;
    int minArgs; // positional arguments after the command name
    int maxArgs; // -1: any number
};

// Counts traced: fetch 2..any means DEVICE BOX and zero or more DOCs at this stage, and check then
// demands DOCs or --all. delete 3..any needs at least one DOC. local 2..3 takes one optional DOC.
constexpr std::array kCommands = {
    // name,   command,           bit,      min, max
    CommandRow{"devices", Command::devices, kDevices, 0, 0},
    CommandRow{"boxes", Command::boxes, kBoxes, 1, 1},
    CommandRow{"docs", Command::docs, kDocs, 2, 2},
    CommandRow{"fetch", Command::fetch, kFetch, 2, -1},
    CommandRow{"delete", Command::remove, kDelete, 3, -1},
    CommandRow{"local", Command::local, kLocal, 2, 3},
    CommandRow{"watch", Command::watch, kWatch, 2, 2},
    CommandRow{"help", Command::help, 0, 0, 0},
};

// Identifies each option to apply's switch, apart from how kOptions spells it.
enum class Opt {
    passwordEnv,
    passwordFile,
    hosts,
    resolve,
    registerHost,
    store,
    json,
    all,
    output,
    format,
    perPage,
    compression,
    quality,
    force,
    keepLocal,
    drop,
    interval,
    trace,
    deleteAfter,
    exec,
    help,
    version
};

// One row per option. parseArguments finds rows by long or short name, and apply acts on opt.
struct OptionRow {
    const char* name; // long name without "--"
    char shortName;   // 0: none
    bool takesValue;  // the value follows as the next argument or after "="
    // Example: --all has kFetch (8), so with watch (64) the AND is 0 and parseArguments refuses
    // the option.
    unsigned where;   // commands that accept it (0: any, handled before the command)
    Opt opt;
};

// Long names must be distinct, since findLong returns the first match. help and version have where
// 0 because parseArguments returns on them before any command check.
constexpr std::array kOptions = {
    // long name,     short, value, where,  option
    OptionRow{"password-env", 0, true, kEvery, Opt::passwordEnv},
    OptionRow{"password-file", 0, true, kEvery, Opt::passwordFile},
    OptionRow{"hosts", 0, true, kEvery, Opt::hosts},
    OptionRow{"resolve", 0, false, kEvery, Opt::resolve},
    OptionRow{"register", 0, true, kEvery, Opt::registerHost},
    OptionRow{"store", 0, true, kEvery, Opt::store},
    OptionRow{"json", 0, false, kEvery, Opt::json},
    OptionRow{"trace", 0, true, kEvery, Opt::trace},
    OptionRow{"all", 0, false, kFetch, Opt::all},
    OptionRow{"output", 'o', true, kSaving, Opt::output},
    OptionRow{"format", 0, true, kSaving, Opt::format},
    OptionRow{"per-page", 0, false, kSaving, Opt::perPage},
    OptionRow{"compression", 0, true, kSaving, Opt::compression},
    OptionRow{"quality", 0, true, kSaving, Opt::quality},
    OptionRow{"force", 0, false, kFetch, Opt::force},
    OptionRow{"keep-local", 0, false, kSaving, Opt::keepLocal},
    OptionRow{"interval", 0, true, kWatch, Opt::interval},
    OptionRow{"delete-after", 0, false, kWatch, Opt::deleteAfter},
    OptionRow{"exec", 0, true, kWatch, Opt::exec},
    OptionRow{"drop", 0, true, kLocal, Opt::drop},
    OptionRow{"help", 'h', false, 0, Opt::help},
    OptionRow{"version", 0, false, 0, Opt::version},
};

// Pairs an accepted value word with its enum value, for lookupWord.
template <typename T> struct Word {
    const char* word;
    T value;
};

// These words are what --format accepts. apply's error text lists them by hand, so both must
// change together.
constexpr std::array<Word<Format>, 5> kFormats = {{{"tiff", Format::tiff},
                                                   {"jpeg", Format::jpeg},
                                                   {"bmp", Format::bmp},
                                                   {"keep", Format::keep},
                                                   {"pdf", Format::pdf}}};
// keep and jpeg appear here and in kFormats. Each table is searched on its own, so the same word
// gives a different enum in each.
constexpr std::array<Word<Compression>, 6> kCompressions = {{{"keep", Compression::keep},
                                                             {"mmr", Compression::mmr},
                                                             {"mr", Compression::mr},
                                                             {"mh", Compression::mh},
                                                             {"none", Compression::none},
                                                             {"jpeg", Compression::jpeg}}};

// Linear search with an exact, case-sensitive comparison. Returns nullopt when no word matches,
// and also on empty text.
template <typename T, size_t N>
std::optional<T> lookupWord(const std::array<Word<T>, N>& table, const std::string& text)
{
    for (const auto& w : table)
        if (text == w.word)
            return w.value;
    return std::nullopt;
}

// A decimal number in [low, high], nothing else.
std::optional<int32_t> parseNumber(const std::string& text, int32_t low, int32_t high)
{
    int32_t value = 0;
    const char* end = text.data() + text.size();
    // from_chars accepts an optional leading minus but no plus sign or whitespace. It reports
    // result_out_of_range for values beyond int32_t.
    auto [p, ec] = std::from_chars(text.data(), end, value);
    // Each condition rejects one case. These are empty text, no digits or overflow, trailing
    // characters such as "12a" (p stops at 'a'), and values outside the bounds, e.g. "-3" with low
    // 0.
    if (text.empty() || ec != std::errc{} || p != end || value < low || value > high)
        return std::nullopt;
    return value;
}

// Compares the name without its dashes and without any "=value". An empty name, as from "--=x",
// matches no row, because no row has an empty name.
const OptionRow* findLong(std::string_view name)
{
    for (const OptionRow& row : kOptions)
        if (name == row.name)
            return &row;
    return nullptr;
}

const OptionRow* findShort(char c)
{
    // The shortName test keeps c from matching rows that have no short name. Only -o and -h have
    // one.
    for (const OptionRow& row : kOptions)
        if (row.shortName != 0 && row.shortName == c)
            return &row;
    return nullptr;
}

// An option as found on the command line. It is kept until the command is known, so that its where
// mask can be checked first.
struct Given {
    const OptionRow* row;
    std::string value;
    // For "--output=dir" this holds the whole word, value included.
    std::string spelling; // as the user wrote it, for messages
};

// Applies one option to the invocation; an error text or empty.
std::string apply(Invocation& inv, const Given& g)
{
    const std::string& v = g.value;
    // Each case stores into the invocation. A later use of the same option overwrites an earlier
    // one, except --register, which appends.
    switch (g.row->opt) {
    case Opt::passwordEnv:
        inv.passwordEnv = v;
        break;
    case Opt::passwordFile:
        inv.passwordFile = v;
        break;
    case Opt::hosts:
        inv.hostsFile = v;
        break;
    case Opt::resolve:
        inv.resolve = true;
        break;
    case Opt::registerHost: {
        const size_t eq = v.find('=');
        uint8_t octets[4];
        // parseAddress serves only to validate here. The octets are not kept, and the address is
        // stored as the text the user wrote.
        if (eq == std::string::npos || !parseAddress(v.substr(0, eq), octets))
            return "--register wants ADDRESS=NAME with a dotted IPv4 address, not '" + v + "'";
        const std::string name = v.substr(eq + 1);
        if (name.empty() || name.size() > 255)
            return "--register: the name must have 1 to 255 characters";
        inv.registrations.emplace_back(v.substr(0, eq), name);
        break;
    }
    case Opt::store:
        inv.store = v;
        break;
    case Opt::json:
        inv.json = true;
        break;
    case Opt::all:
        inv.all = true;
        break;
    // An empty value, as in "--output=", is refused here.
    case Opt::output:
        if (v.empty())
            return "-o wants a folder";
        inv.outDir = v;
        break;
    case Opt::format: {
        auto f = lookupWord(kFormats, v);
        if (!f)
            return "--format wants tiff, jpeg, bmp, keep or pdf, not '" + v + "'";
        inv.format = *f;
        break;
    }
    case Opt::perPage:
        inv.perPage = true;
        break;
    case Opt::compression: {
        auto c = lookupWord(kCompressions, v);
        if (!c)
            return "--compression wants keep, mmr, mr, mh, none or jpeg, not '" + v + "'";
        inv.compression = *c;
        break;
    }
    case Opt::quality: {
        auto q = parseNumber(v, 1, 100);
        if (!q)
            return "--quality wants a number from 1 to 100, not '" + v + "'";
        // Kept as an optional, so libraryOptions sends a JPEG quality only when one was given.
        inv.quality = q;
        break;
    }
    case Opt::force:
        inv.force = true;
        break;
    case Opt::keepLocal:
        inv.keepLocal = true;
        break;
    case Opt::drop: {
        // A document number must be non-negative and within int32_t, the same rule as for DOC in
        // check.
        auto d = parseNumber(v, 0, INT32_MAX);
        if (!d)
            return "--drop wants a document number, not '" + v + "'";
        inv.drop = d;
        break;
    }
    case Opt::interval: {
        // Zero and values above 86400 (one day) are rejected.
        auto seconds = parseNumber(v, 1, 86400);
        if (!seconds)
            return "--interval wants seconds from 1 to 86400, not '" + v + "'";
        inv.interval = *seconds;
        break;
    }
    case Opt::trace:
        if (v.empty())
            return "--trace wants a file";
        inv.trace = v;
        break;
    case Opt::deleteAfter:
        inv.deleteAfter = true;
        break;
    case Opt::exec:
        if (v.empty())
            return "--exec wants a command";
        inv.exec = v;
        break;
    case Opt::help:
    case Opt::version:
        break;
    }
    return {};
}

// Checks what only the whole command line can tell; an error text or empty.
std::string check(Invocation& inv, const std::vector<std::string>& positional)
{
    // These pairs can be judged only after every option is applied, because each option may appear
    // anywhere on the line.
    if (inv.hostsFile && inv.resolve)
        return "--hosts and --resolve exclude each other";
    if (inv.passwordEnv && inv.passwordFile)
        return "--password-env and --password-file exclude each other";
    // positional excludes the command word: [0] is DEVICE, [1] is BOX and the rest are DOCs. Their
    // count has already been checked against the command row.
    if (positional.size() >= 1)
        inv.device = positional[0];
    if (positional.size() >= 2) {
        auto box = parseNumber(positional[1], 0, INT32_MAX);
        if (!box)
            return "BOX must be a mailbox number, not '" + positional[1] + "'";
        inv.box = *box;
    }
    // Every DOC must parse. The first bad one ends parsing, and its text goes into the message.
    for (size_t i = 2; i < positional.size(); ++i) {
        auto doc = parseNumber(positional[i], 0, INT32_MAX);
        if (!doc)
            return "DOC must be a document number, not '" + positional[i] + "'";
        inv.docs.push_back(*doc);
    }
    if (inv.command == Command::fetch || inv.command == Command::watch) {
        // inv.all equals !docs.empty() in exactly the two wrong cases: --all with DOCs (true ==
        // true), and neither (false == false).
        if (inv.command == Command::fetch && inv.all == !inv.docs.empty())
            return "fetch wants document numbers or --all (one of them)";
        if (inv.format == Format::pdf && inv.perPage)
            return "--format pdf writes one file per document; --per-page does not apply";
        // jpeg, bmp and keep write one file per page, so perPage is set here. libraryOptions
        // relies on this to choose its per-page branch.
        if (inv.format != Format::tiff && inv.format != Format::pdf)
            inv.perPage = true;
        const bool tiff = inv.format == Format::tiff;
        // So with --format jpeg, bmp or keep, only --compression keep passes.
        if (!tiff && inv.compression != Compression::keep)
            return "--compression applies to TIFF output only";
        // One TIFF per page is written with the bi-level codings MMR and MH only.
        if (tiff && inv.perPage && inv.compression != Compression::keep &&
            inv.compression != Compression::mmr && inv.compression != Compression::mh)
            return "--per-page TIFF files take --compression keep, mmr or mh";
    }
    // drop is an optional, so --drop 0 still counts as given.
    if (inv.command == Command::local && inv.drop && !inv.docs.empty())
        return "local takes DOC or --drop DOC, not both";
    return {};
}

} // namespace

// Reads exactly four dot-separated decimal parts of 1 to 3 digits, each 0..255, into out. out may
// be partly written when false is returned.
bool parseAddress(const std::string& text, uint8_t out[4])
{
    size_t start = 0;
    for (int i = 0; i < 4; ++i) {
        // The first three parts end at a dot, the last at the end of the text. So "1.2.3.4.5"
        // fails: the last part "4.5" keeps ".5", which parseNumber rejects as trailing text.
        const size_t dot = i < 3 ? text.find('.', start) : text.size();
        if (dot == std::string::npos)
            return false;
        const std::string part = text.substr(start, dot - start);
        // The length limit rejects "0001", while three-digit forms with leading zeros such as
        // "010" pass as 10.
        if (part.empty() || part.size() > 3)
            return false;
        auto n = parseNumber(part, 0, 255);
        if (!n)
            return false;
        out[i] = static_cast<uint8_t>(*n);
        start = dot + 1;
    }
    return true;
}

// Works in two passes. The first sorts the arguments into option uses and plain words without
// applying anything. The second, once the command is known, checks each option against the
// command's mask, applies it, and then runs check over the whole line. The result is the
// invocation or an error text.
std::variant<Invocation, std::string> parseArguments(const std::vector<std::string>& args)
{
    Invocation inv;
    std::vector<Given> given;
    std::vector<std::string> words;
    bool optionsEnd = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Plain words include a lone "-" (too short to be an option) and everything after "--". So
        // in "-- -5", -5 becomes a positional argument.
        if (optionsEnd || a.size() < 2 || a[0] != '-') {
            words.push_back(a);
            continue;
        }
        if (a == "--") {
            optionsEnd = true;
            continue;
        }
        const OptionRow* row = nullptr;
        std::string value;
        bool inlineValue = false;
        if (a[1] == '-') {
            const size_t eq = a.find('=');
            // For "--output=dir", eq is 8, so the name is the 6 characters from index 2, "output".
            // Without '=' the whole rest is the name.
            row =
                findLong(std::string_view(a).substr(2, eq == std::string::npos ? std::string::npos : eq - 2));
            // An inline value may be empty, as in "--store=". The option then sees an empty
            // string.
            if (eq != std::string::npos) {
                value = a.substr(eq + 1);
                inlineValue = true;
            }
        } else if (a.size() == 2) {
            row = findShort(a[1]);
        }
        if (row == nullptr)
            return "unknown option '" + a + "'";
        // help and version win at once, wherever they appear. Later arguments are not examined,
        // and earlier options are not applied.
        if (row->opt == Opt::help || row->opt == Opt::version) {
            inv.command = row->opt == Opt::help ? Command::help : Command::version;
            return inv;
        }
        // A value taken from the next argument is used as is, even if it starts with '-', e.g.
        // "--exec -x".
        if (row->takesValue && !inlineValue) {
            if (i + 1 >= args.size())
                return "option '" + a + "' wants a value";
            value = args[++i];
        } else if (!row->takesValue && inlineValue) {
            return "option '--" + std::string(row->name) + "' takes no value";
        }
        // Only recorded here; nothing is applied until the command word is known.
        given.push_back({row, value, a});
    }
    if (words.empty())
        return "no command given";
    const CommandRow* cmd = nullptr;
    // Command names are distinct, so at most one row matches.
    for (const CommandRow& row : kCommands)
        if (words[0] == row.name)
            cmd = &row;
    if (cmd == nullptr)
        return "unknown command '" + words[0] + "'";
    inv.command = cmd->command;
    inv.name = cmd->name;
    // help skips the argument count and the option checks, so extra words or options after it are
    // ignored.
    if (inv.command == Command::help)
        return inv;
    const std::vector<std::string> positional(words.begin() + 1, words.end());
    const int n = static_cast<int>(positional.size());
    // maxArgs -1 skips the upper bound. Example: fetch with 5 words after it passes, and boxes
    // with 2 fails.
    if (n < cmd->minArgs || (cmd->maxArgs >= 0 && n > cmd->maxArgs))
        return std::string("wrong number of arguments for '") + cmd->name + "'";
    // Options are applied in command-line order, so for a repeated option the last one counts. The
    // first option that is refused or malformed ends parsing.
    for (const Given& g : given) {
        if ((g.row->where & cmd->bit) == 0)
            return "option '" + g.spelling + "' does not apply to '" + cmd->name + "'";
        if (std::string error = apply(inv, g); !error.empty())
            return error;
    }
    // check runs last so that it sees every option's final value. It also fills device, box and
    // docs from the positional words.
    if (std::string error = check(inv, positional); !error.empty())
        return error;
    return inv;
}

// The fixed usage text, followed by one line per row of resultTable that maps each mailbox result
// to the exit code given for it.
std::string helpText()
{
    std::string text = R"(Usage: boxtool [OPTIONS] COMMAND [ARGUMENTS]

Fetches scanned documents out of the mailboxes of network scanners.

Commands:
  devices                     list the scanners: name, product, address, device type, local flag
  boxes DEVICE                list the mailboxes of a scanner
  docs DEVICE BOX             list the documents of a mailbox: number, pages, kind, date, name,
                              other party, compression
  fetch DEVICE BOX DOC...|--all
                              fetch documents into files (options below)
  delete DEVICE BOX DOC...    delete documents on the scanner
  local DEVICE BOX [DOC]      show what the local document store holds of the mailbox's documents
                              and of each page (stored, deleted or absent)
      --drop DOC              remove the local copy of a document from the store instead
  watch DEVICE BOX            look into a mailbox every --interval seconds and fetch each new
                              document into the target folder (the options of fetch apply), until
                              SIGTERM or SIGINT
  help                        this text

DEVICE is a scanner's dotted IPv4 address or its name as 'devices' lists it; BOX is the mailbox
number, DOC a document number.

Options of fetch:
  -o, --output DIR            target folder (default: the current folder)
      --all                   fetch every document of the mailbox
      --format tiff|jpeg|bmp|keep|pdf
                              tiff (default): one multi-page TIFF file per document; jpeg, bmp:
                              one file per page; keep: one file per page in the page's own format;
                              pdf: one PDF file per document (G4 and JPEG pages as the scanner sent
                              them, other pages losslessly compressed).
                              JPEG cannot carry bi-level (fax) pages: with --format jpeg they are
                              written as TIFF pages
      --per-page              one TIFF file per page instead of one per document
      --compression keep|mmr|mr|mh|none|jpeg
                              coding of TIFF output (default keep: the page's own).  mmr, mr and mh
                              apply to bi-level pages, jpeg to grey and colour pages, none to all;
                              per-page TIFF files take keep, mmr or mh
      --quality N             JPEG quality level handed to the JPEG writer (default 8)
      --force                 replace existing files (otherwise they are kept and reported)
      --keep-local            keep the fetched pages in the local document store

  File names: ADDRESS-boxBOX-docDOC.tif for a document, ADDRESS-boxBOX-docDOC-pPAGE.EXT for a page
  (EXT tif, jpg or bmp as written), ADDRESS the scanner's dotted address.  Each file is written
  under a temporary name (.NAME.part-XXXXXX) in the target folder and renamed when complete; a
  failed or cancelled fetch leaves nothing behind.  A document whose page data broke off is
  completed with white lines and kept as NAME.defective.EXT (exit code 11).  On a terminal a
  progress bar with pages and bytes goes to standard error.  Several documents: each is tried,
  and the exit code is the first failure's.

Options of watch (with -o, --format, --per-page, --compression, --quality, --keep-local of fetch):
      --interval SECONDS      how often to look into the mailbox (default 60)
      --delete-after          delete each document on the scanner once its files are complete and
                              on disk
      --exec COMMAND          run COMMAND through the shell after each saved file, with the file's
                              path as its last argument ("$1" inside the command)

  A document is new when its number and date are not yet in the folder's record of what was
  saved (.boxtool-watch-ADDRESS-boxBOX); a document is recorded only once its files are complete,
  so one whose fetch was stopped is fetched again by the next watch.  A document whose file is
  already in the folder is reported and not fetched, and a defective one is kept and recorded;
  neither is deleted on the scanner or given to --exec.  A failed look or fetch is
  reported and tried again at the next interval.  Stopped by a signal while waiting, watch ends
  with the exit code of its first failure, 0 when there was none.

Options of every command:
      --password-env VAR      the mailbox password is in the environment variable VAR
      --password-file FILE    the mailbox password is the first line of FILE
                              (without either, boxtool asks on the terminal when a mailbox wants a
                              password and standard input is a terminal; the password is never shown)
      --hosts FILE            name scanners from this host table file
      --resolve               name scanners by reverse name resolution instead
      --register ADDRESS=NAME register a scanner's name (repeatable)
      --store DIR             the local document store (default: the documents folder's
                              Quorvin/Paperwell/store)
      --json                  print one JSON document on standard output
      --trace FILE            append every mailbox message sent and received to FILE, decoded
                              (page data as lengths, passwords masked); the same as setting
                              PW_TRACE=FILE, which the lookup service also reads
  -h, --help                  this text
      --version               the version

Resolution conversion of fax pages (203 x 98 dpi and the like to 200 x 200 dpi) is a setting, not
an option: set "Switch=0" in the section [ResolutionConversion] of QVNDLG12.ini in the per-user
settings folder (~/.config/Quorvin/Paperwell) to keep the pages' own resolution.

Exit codes:
   0  success
   1  other error
   2  usage error
   3  scanner not found or not supported
   4  mailbox or document not found
   5  password missing or wrong
   6  network, time-out, scanner busy, or another mailbox call in progress
   7  local file or disk: the file exists, cannot be written, invalid path
   8  page or reply data could not be decoded or converted
   9  cancelled (SIGINT, SIGTERM)
  10  lookup service not running, libraries missing, boot lock held elsewhere
  11  warning: a defective document was kept as NAME.defective.EXT

Mailbox results and their exit codes:
)";
    for (const ResultRow& row : resultTable()) {
        char line[128];
        // Right-aligned columns: a row with result 5 and exit 4 prints "    5 ->  4  " and then
        // its text. snprintf cuts lines beyond 127 characters.
        std::snprintf(line, sizeof line, "  %3d -> %2d  %s\n", row.result, static_cast<int>(row.exit),
                      resultText(row.result));
        text += line;
    }
    text += "  any other result -> 1\n";
    return text;
}

} // namespace boxtool

namespace boxtool
{

// Turns the parsed output options into (option id, value) pairs for the mailbox library, in one of
// three layouts: PDF, one multi-page TIFF, or one file per page. It expects check to have run.
// check rules out pdf with --per-page and sets perPage for every format other than tiff and pdf.
std::vector<std::pair<int32_t, int32_t>> libraryOptions(const Invocation& inv)
{
    std::vector<std::pair<int32_t, int32_t>> options;
    if (inv.keepLocal)
        options.emplace_back(MBX_OPT_DELETE_LOCAL, 0);
    if (inv.quality)
        options.emplace_back(MBX_OPT_JPEG_QUALITY, *inv.quality);
    // Returns early, so no TIFF coding options are sent. check has already refused any
    // --compression other than keep for pdf.
    if (inv.format == Format::pdf) {
        // Every page in its own kind of file and coding: the PDF takes G4 and JPEG data as it is.
        options.emplace_back(MBX_OPT_IMG_FORMAT_BILEVEL, MBX_FORMAT_KEEP);
        options.emplace_back(MBX_OPT_IMG_FORMAT_GRAY, MBX_FORMAT_KEEP);
        options.emplace_back(MBX_OPT_IMG_FORMAT_COLOUR, MBX_FORMAT_KEEP);
        options.emplace_back(MBX_OPT_IMG_COMP_BILEVEL, MBX_COMP_KEEP);
        return options;
    }
    // Reached for format tiff without --per-page, because check sets perPage for every other
    // non-PDF format.
    if (!inv.perPage) {
        // One multi-page TIFF: the bi-level codings go to bi-level pages, JPEG to grey and colour
        // pages, "none" to all; where a coding does not fit, the page keeps its own.
        int32_t bilevel = MBX_COMP_KEEP, other = MBX_COMP_KEEP;
        // Example: --compression mmr sends MMR for bi-level pages and keep for grey and colour.
        // --compression jpeg leaves bi-level pages at keep and codes the others as JPEG.
        switch (inv.compression) {
        case Compression::keep:
            break;
        case Compression::mmr:
            bilevel = MBX_COMP_MMR;
            break;
        case Compression::mr:
            bilevel = MBX_COMP_MR;
            break;
        case Compression::mh:
            bilevel = MBX_COMP_MH;
            break;
        case Compression::none:
            bilevel = other = MBX_COMP_NONE;
            break;
        case Compression::jpeg:
            other = MBX_COMP_JPEG;
            break;
        }
        options.emplace_back(MBX_OPT_TIFF_COMP_BILEVEL, bilevel);
        options.emplace_back(MBX_OPT_TIFF_COMP_GRAY, other);
        options.emplace_back(MBX_OPT_TIFF_COMP_COLOUR, other);
        return options;
    }
    // Per-page output: format picks the kind of file for each class of page, and below only
    // bi-level pages get a coding.
    int32_t bilevel = MBX_FORMAT_TIFF, other = MBX_FORMAT_TIFF;
    switch (inv.format) {
    case Format::tiff:
        break;
    case Format::jpeg:
        other = MBX_FORMAT_JPEG; // JPEG cannot carry bi-level pages: they stay TIFF
        break;
    case Format::bmp:
        bilevel = other = MBX_FORMAT_DIB;
        break;
    case Format::keep:
    case Format::pdf: // handled above
        bilevel = other = MBX_FORMAT_KEEP;
        break;
    }
    options.emplace_back(MBX_OPT_IMG_FORMAT_BILEVEL, bilevel);
    options.emplace_back(MBX_OPT_IMG_FORMAT_GRAY, other);
    options.emplace_back(MBX_OPT_IMG_FORMAT_COLOUR, other);
    // Besides keep, only mmr and mh get here, because check refuses other codings for per-page
    // TIFF and any coding for other formats. mr, none or jpeg would fall to keep.
    const int32_t coding = inv.compression == Compression::mmr  ? MBX_COMP_MMR
                           : inv.compression == Compression::mh ? MBX_COMP_MH
                                                                : MBX_COMP_KEEP;
    options.emplace_back(MBX_OPT_IMG_COMP_BILEVEL, coding);
    return options;
}

} // namespace boxtool
