/*
 * Builds kassa-util's help and usage texts from three constant command tables grouped into titled
 * sections. utilHelp walks the sections and their commands in table order, aligning each
 * description at one column. utilUsage and utilCommandKnown both go through find, so a command
 * entered in a table shows in the help, gets its own usage line and counts as known.
 */
#include "tools/UtilHelp.h"

#include <algorithm>
#include <iterator>

namespace kassa {

namespace {

struct Command
{
    std::string_view name;
    std::string_view arguments;
    std::string_view what; // at most 45 characters: the line stays within 79 columns
};

struct Section
{
    std::string_view title;
    // A half-open range over one of the command arrays, set with std::begin and std::end, so
    // adding a command to an array needs no change here.
    const Command *begin;
    const Command *end;
};

constexpr Command DatabaseCommands[] = {
    {"create-production-db", "PSW_FILE DATABASE LOGIN CARD SCHEMA",
     "a new database and its first administrator"},
    {"till-user", "PSW_FILE DATABASE USER SCRIPT", "makes the till's own database user"},
    {"run-sql", "PSW_FILE DATABASE SCRIPT...", "runs scripts against an existing database"},
    {"create-db", "[--replace] PSW_FILE DATABASE [SCRIPT...]",
     "creates a database and runs the scripts"},
    {"drop-db", "PSW_FILE DATABASE", "drops a database if it exists"},
    {"fill-secrets", "PSW_FILE DATABASE TSV_FILE", "fills the staff's passwords and card codes"},
};

constexpr Command StationCommands[] = {
    {"station-user", "LOGIN", "user (made if missing), folder, groups (root)"},
    {"scanner-rule", "DEVICE LOGIN", "the scanner's device for LOGIN alone (root)"},
    {"psw-write", "FILE", "writes a psw.txt, mode 0600"},
    {"psw-read", "FILE", "prints the password a psw.txt holds"},
    {"pin-set", "FOLDER", "sets the station's operator PIN"},
    {"pin-clear", "FOLDER", "removes the station's operator PIN"},
    {"autostart", "on|off", "the till at your session's start, or not"},
    {"settle-sale", "STATION_FOLDER ORDER_KEY printed|void",
     "settles a sale whose record is damaged"},
};

constexpr Command ValueCommands[] = {
    {"person-values", "LOGIN STATUS", "PASSW and F for a login and its status"},
    {"encode-card", "CODE", "the stored form of a card code"},
    {"encode-seeded", "TEXT_HEX [SEED_HEX]", "the seeded string (a time stamp for its seed)"},
    {"decode-seeded", "HEX", "the payload of a seeded string"},
    {"keyed-xor", "KEY_HEX DATA_HEX", "the data scrambled with the key"},
    {"steps", "SEED_HEX N", "the first N generator results for the seed"},
};

// The order here is both the order printed and the order find searches; a name listed twice
// resolves to its first entry.
constexpr Section Sections[] = {
    {"The server's database (as root; PSW_FILE: SYSDBA's psw.txt):", std::begin(DatabaseCommands),
     std::end(DatabaseCommands)},
    {"The station:", std::begin(StationCommands), std::end(StationCommands)},
    {"Values as a back office stores them (bytes as lower-case hex):", std::begin(ValueCommands),
     std::end(ValueCommands)},
};

constexpr std::string_view GeneralUsage = "usage: kassa-util COMMAND [ARGUMENT...]\n";
constexpr std::string_view WholeHelp = "Try 'kassa-util --help' for every command.\n";
// Where a command's description starts; a longer command line puts it on the next line.
constexpr size_t DescriptionColumn = 34;

// A linear search over every section; the result points into the constant tables and is null for
// an unknown name.
const Command *find(std::string_view name)
{
    for (const Section &s : Sections) {
        const auto at =
            std::find_if(s.begin, s.end, [&](const Command &c) { return c.name == name; });
        if (at != s.end)
            return at;
    }
    return nullptr;
}

std::string callOf(const Command &c)
{
    // One form serves both the help line and the usage line, e.g. drop-db PSW_FILE DATABASE.
    return std::string(c.name) + " " + std::string(c.arguments);
}

} // namespace

std::string utilHelp()
{
    std::string text = std::string(GeneralUsage) +
                       "       kassa-util --help\n"
                       "\n"
                       "The operator's tool of the Kassa till. Passwords and PINs are read from\n"
                       "standard input (typed without echo, new ones twice; or piped, one line),\n"
                       "never from the command line. Text arguments are UTF-8.\n";
    for (const Section &s : Sections) {
        text += "\n" + std::string(s.title) + "\n";
        for (const Command *c = s.begin; c != s.end; ++c) {
            std::string line = "  " + callOf(*c);
            // The +2 keeps at least two spaces before the description. "  psw-write FILE" is 16
            // characters and is padded to 34, and a 32-character call gets exactly two spaces. "
            // create-production-db PSW_FILE DATABASE LOGIN CARD SCHEMA" is longer, so its
            // description goes on the next line, indented 34 spaces.
            if (line.size() + 2 > DescriptionColumn)
                line += "\n" + std::string(DescriptionColumn, ' ');
            else
                line.resize(DescriptionColumn, ' ');
            text += line + std::string(c->what) + "\n";
        }
    }
    text += "\nSee kassa-util(1) and the operator's guide, /usr/share/doc/kassa/README.md.gz.\n";
    return text;
}

std::string utilUsage(std::string_view command)
{
    const Command *c = find(command);
    // An unknown or empty name gets the general usage line; either way the pointer to --help
    // follows.
    return (c ? "usage: kassa-util " + callOf(*c) + "\n" : std::string(GeneralUsage)) +
           std::string(WholeHelp);
}

bool utilCommandKnown(std::string_view command)
{
    return find(command) != nullptr;
}

} // namespace kassa
