// mailstore: makes profiles and store files, imports mail into them and changes them the way a
// user of the mail program would, so that tests, benchmarks and people can put real mail into a
// store. Every command but import either does all it says or reports an error and leaves the store
// as it was; import writes in batches and leaves out what the folder already holds, so that running
// it again completes what an interrupted run began.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "MapiAddrBook.h"
#include "MapiBuilder.h"
#include "MapiEntryId.h"
#include "MapiMailImport.h"
#include "MapiMemory.h"
#include "MapiMsgStore.h"
#include "MapiProfiles.h"
#include "MapiTags.h"
#include "MapiUtil.h"
#include "RtlText.h"

using namespace Mapi;

namespace {

// Doubles as the error text for a missing or unknown command, so it goes to stderr and the exit
// status is 1. The commands here and the branches of Run have to be changed together.
const char* const kUsage =
    "usage: mailstore <command> ...\n"
    "  create <store> [--name NAME]                    a new store file\n"
    "  profile create <profile> [--default]            a new profile\n"
    "  profile default <profile>                       make it the default profile\n"
    "  profile store <profile> <store> [--name NAME] [--provider TEXT] [--default]\n"
    "  profile transport <profile> <name> [--status N]\n"
    "  profile addressbook <profile> <file>\n"
    "  outlook-version <folder> <major.minor>          the Outlook program file and its registry values\n"
    "  import <store> <folder> <source>... [--rtf]     Maildir folders, mbox files, .eml files\n"
    "  deliver <store> <source>... [--folder F] [--rtf] new mail (unread, reported as new)\n"
    "  folders <store>                                 the folder tree\n"
    "  list <store> <folder>                           entry id, flags and subject of each message\n"
    "  copy|move <store> <folder> <target> <message>...\n"
    "  delete <store> <folder> <message>...\n"
    "  read|unread <store> <folder> <message>...\n"
    "  flag <store> <folder> <message> <0|1|2> [text]  no flag, completed, flagged\n"
    "  folder create|delete <store> <path>\n"
    "  folder rename <store> <path> <new name>\n"
    "  folder move <store> <path> <target>              under the target folder (\"\" for the top)\n"
    "  contact add <store> <name> <address>            into the Contacts folder\n"
    "  contact pab <file> <name> <address>             into a personal address book\n"
    "A message is named by its entry id (hexadecimal, as list shows it) or its Message-ID.\n"
    "Folders are paths below the top of the folder tree, such as Inbox/Projects.\n"
    "import and deliver name each file they cannot read and each message the store cannot take, go on\n"
    "with the rest and exit with status 2.\n"
    "import leaves out each message that the folder already holds (the same Message-ID, date and size,\n"
    "or the same content for mail without a Message-ID), so running an import again, after it was\n"
    "interrupted or after it finished, adds only what is missing; deliver always adds every message.\n";

// The exception behind each error the tool words itself. It does not derive from std::exception,
// so main needs a catch clause of its own for it.
struct TFailure {
    std::string Text;
};

[[noreturn]] void Fail(const std::string& text) { throw TFailure{text}; }

// Turns a failed MAPI result into a TFailure that names the attempted step. Only codes with the
// top bit set count as failed; MAPI warnings pass. As it throws, callers holding a bare interface
// pointer or MAPI buffer free it before checking.
void Check(HRESULT hr, const std::string& what) {
    if (FAILED(hr)) Fail(what + " (result 0x" + Rtl::IntToHex(static_cast<uint32_t>(hr), 8) + ")");
}

// Positional arguments and --options (with a value unless listed as a switch).
struct TArgs {
    // The first entry is the word after the command, or after the second word of a two-word
    // command. For "profile store Work a.pst --name X --default" this holds Work and a.pst, and
    // Options holds --name with X and --default with 1.
    std::vector<std::string> Positional;
    std::map<std::string, std::string> Options;

    TArgs(int argc, char** argv, int first) {
        // A new option without a value has to be added here; otherwise it would take the word
        // after it as its value.
        const char* switches[] = {"--default", "--rtf"};
        for (int i = first; i < argc; ++i) {
            std::string a = argv[i];
            // Tests for a leading "--" only, so options may stand before, between or after the
            // positional arguments, and a word with a single dash is positional.
            if (a.rfind("--", 0) != 0) {
                Positional.push_back(a);
                continue;
            }
            bool isSwitch =
                std::any_of(std::begin(switches), std::end(switches), [&](const char* s) { return a == s; });
            if (isSwitch) {
                Options[a] = "1";
            } else if (i + 1 < argc) {
                // The next word is the value whatever it looks like, and stepping i keeps it out
                // of Positional. An option given twice keeps its last value.
                Options[a] = argv[++i];
            } else {
                Fail("option " + a + " needs a value");
            }
        }
    }
    // Doubles as the check for required arguments: a missing one ends the command with "missing"
    // and the given description. The reference stays valid as long as the TArgs object does.
    const std::string& At(size_t i, const char* what) const {
        if (i >= Positional.size()) Fail(std::string("missing ") + what);
        return Positional[i];
    }
    bool Has(const char* option) const { return Options.count(option) != 0; }
    // Returns a copy, because the fallback is often a temporary that a returned reference would
    // not outlive.
    std::string Option(const char* option, const std::string& fallback = "") const {
        auto it = Options.find(option);
        return it == Options.end() ? fallback : it->second;
    }
};

// Holds the one reference to an open store and releases it at the end of the scope. Run declares
// it before the folders it opens from it, so that they, destroyed in reverse order, are released
// first.
class TStore {
public:
    explicit TStore(const std::string& path) {
        Check(OpenMsgStoreFile(path, &FStore), "cannot open the store " + path);
    }
    ~TStore() {
        if (FStore) FStore->Release();
    }
    LPMDB Get() const { return FStore; }
    TMapiStoreFile& File() const { return static_cast<TMapiMsgStore*>(FStore)->File(); }

private:
    LPMDB FStore = nullptr;
};

// Holds one folder reference for a scope, either opened by path or handed over by the caller. An
// empty path stands for the top of the folder tree.
class TFolder {
public:
    TFolder(LPMDB store, const std::string& path) {
        if (FAILED(OpenFolderByPath(store, path, &FFolder))) Fail("no folder \"" + path + "\" in the store");
    }
    // Takes over the caller's reference without AddRef, so the caller must not release the folder
    // as well.
    explicit TFolder(LPMAPIFOLDER folder) : FFolder(folder) {}
    ~TFolder() {
        if (FFolder) FFolder->Release();
    }
    LPMAPIFOLDER Get() const { return FFolder; }

private:
    LPMAPIFOLDER FFolder = nullptr;
};

std::string Hex(const std::string& bytes) {
    std::string out;
    // Going through unsigned char keeps bytes above 0x7F positive: 0xE9 is passed on as 233, not
    // as -23.
    for (unsigned char c : bytes) out += Rtl::IntToHex(c, 2);
    return out;
}

// Reads two digits a byte in either case: "4a" gives 4 * 16 + 10 = 74. An odd length or another
// character gives false, and bytes may then hold the part already read. Empty text succeeds with
// no bytes, so callers check the length they expect.
bool FromHex(const std::string& text, std::string& bytes) {
    if (text.size() % 2) return false;
    bytes.clear();
    for (size_t i = 0; i < text.size(); i += 2) {
        int value = 0;
        for (size_t j = i; j < i + 2; ++j) {
            char c = text[j];
            int digit = c >= '0' && c <= '9'
                            ? c - '0'
                            : (c >= 'a' && c <= 'f' ? c - 'a' + 10 : (c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1));
            if (digit < 0) return false;
            value = value * 16 + digit;
        }
        bytes += static_cast<char>(value);
    }
    return true;
}

// Entry id, Message-ID and subject of every message of a folder.
struct TListed {
    // Id holds the raw bytes of the entry id, not its hexadecimal form. A message without one of
    // the other properties keeps the empty text or zero set here.
    std::string Id, MessageId, Subject;
    ULONG Flags = 0;
    LONG FlagStatus = 0;
};

// Reads the whole contents table in one go and copies the values out, so the result no longer
// depends on the table or the row set.
std::vector<TListed> ListFolder(LPMAPIFOLDER folder) {
    LPMAPITABLE table = nullptr;
    Check(folder->GetContentsTable(0, &table), "cannot read the folder");
    SizedSPropTagArray(5, columns) = {
        5, {PR_ENTRYID, PR_INTERNET_MESSAGE_ID, PR_SUBJECT, PR_MESSAGE_FLAGS, PR_FLAG_STATUS}};
    LPSRowSet rows = nullptr;
    HRESULT hr = HrQueryAllRows(table, reinterpret_cast<LPSPropTagArray>(&columns), nullptr, nullptr, 0, &rows);
    // Released before the result is checked, since Check throws and would skip the release. The
    // rows live in their own buffer and outlast the table.
    table->Release();
    Check(hr, "cannot read the folder");
    std::vector<TListed> listed;
    for (ULONG i = 0; i < rows->cRows; ++i) {
        // Values come in the order of the columns array, so v[0] is the entry id and v[4] the flag
        // status. Reordering the columns means renumbering these.
        const SPropValue* v = rows->aRow[i].lpProps;
        TListed& item = listed.emplace_back();
        item.Id.assign(reinterpret_cast<const char*>(v[0].Value.bin.lpb), v[0].Value.bin.cb);
        // A property the message lacks still takes its place in the row, but with type PT_ERROR
        // and an error code as value. Without the type tests, that code would be read as a string
        // pointer or as flags.
        if (PROP_TYPE(v[1].ulPropTag) == PT_STRING8) item.MessageId = v[1].Value.lpszA;
        if (PROP_TYPE(v[2].ulPropTag) == PT_STRING8) item.Subject = v[2].Value.lpszA;
        if (PROP_TYPE(v[3].ulPropTag) == PT_LONG) item.Flags = v[3].Value.ul;
        if (PROP_TYPE(v[4].ulPropTag) == PT_LONG) item.FlagStatus = v[4].Value.l;
    }
    FreeProws(rows);
    return listed;
}

// The entry ids of the named messages of a folder; an unknown name is an error.
std::vector<std::string> FindMessages(LPMAPIFOLDER folder, const std::vector<std::string>& names) {
    // Lists the folder once for all names, and returns the ids in the order of the names.
    std::vector<TListed> listed = ListFolder(folder);
    std::vector<std::string> ids;
    for (const std::string& name : names) {
        std::string bytes;
        // Only text that decodes to exactly the size of an entry id is taken as one; other names,
        // even hexadecimal ones of another length, are compared as Message-IDs.
        bool hex = FromHex(name, bytes) && bytes.size() == kMapiEntryIdSize;
        // Lets a Message-ID be typed without its angle brackets: a@b matches a stored <a@b>
        // through the second comparison below, while <a@b> matches it directly.
        std::string bare = name.size() > 1 && name.front() == '<' ? name.substr(1, name.size() - 2) : name;
        const TListed* found = nullptr;
        // The search runs to the end of the list, so where several messages share a Message-ID,
        // the last one listed is used.
        for (const TListed& item : listed)
            if ((hex && item.Id == bytes) || (!hex && (item.MessageId == name || item.MessageId == "<" + bare + ">")))
                found = &item;
        if (!found) Fail("no message " + name + " in the folder");
        ids.push_back(found->Id);
    }
    return ids;
}

// Presents entry ids as the ENTRYLIST that MAPI's bulk calls take. Nothing is copied: the items
// point into the strings, which must stay alive and unchanged while the list is used.
struct TEntryList {
    std::vector<SBinary> Items;
    ENTRYLIST List{};
    explicit TEntryList(std::vector<std::string>& ids) {
        for (std::string& id : ids)
            Items.push_back(SBinary{static_cast<ULONG>(id.size()), reinterpret_cast<LPBYTE>(id.data())});
        // List is set only once Items is full, because adding an item can move the array that
        // lpbin points to.
        List.cValues = static_cast<ULONG>(Items.size());
        List.lpbin = Items.data();
    }
};

// The caller owns the returned message and must release it. The cast counts on the id naming a
// message, as the ids from FindMessages do.
IMessage* OpenMessage(LPMAPIFOLDER folder, std::string& id) {
    ULONG type = 0;
    LPUNKNOWN unknown = nullptr;
    // MAPI_BEST_ACCESS asks for as much access as the store grants; without it OpenEntry gives
    // read-only access, and SetFlag needs to write.
    Check(folder->OpenEntry(static_cast<ULONG>(id.size()), reinterpret_cast<LPENTRYID>(id.data()), nullptr,
                            MAPI_BEST_ACCESS, &type, &unknown),
          "cannot open the message");
    return static_cast<IMessage*>(unknown);
}

// Walks the tree depth first, printing each folder's path and message count before those of its
// subfolders. The prefix is empty or ends in a slash: Inbox is printed as "Inbox", then its child
// Projects with prefix "Inbox/" as "Inbox/Projects".
void PrintTree(LPMAPIFOLDER folder, const std::string& prefix) {
    LPMAPITABLE table = nullptr;
    Check(folder->GetHierarchyTable(0, &table), "cannot read the folder tree");
    SizedSPropTagArray(3, columns) = {3, {PR_DISPLAY_NAME, PR_ENTRYID, PR_CONTENT_COUNT}};
    LPSRowSet rows = nullptr;
    HRESULT hr = HrQueryAllRows(table, reinterpret_cast<LPSPropTagArray>(&columns), nullptr, nullptr, 0, &rows);
    table->Release();
    Check(hr, "cannot read the folder tree");
    for (ULONG i = 0; i < rows->cRows; ++i) {
        const SPropValue* v = rows->aRow[i].lpProps;
        std::string path = prefix + v[0].Value.lpszA;
        std::printf("%s\t%u\n", path.c_str(), static_cast<unsigned>(v[2].Value.ul));
        ULONG type = 0;
        LPUNKNOWN unknown = nullptr;
        // A folder that cannot be opened keeps its printed line but shows no subfolders, and the
        // walk goes on with its siblings.
        if (SUCCEEDED(folder->OpenEntry(v[1].Value.bin.cb, reinterpret_cast<LPENTRYID>(v[1].Value.bin.lpb), nullptr, 0,
                                        &type, &unknown))) {
            // The wrapper takes over the reference from OpenEntry and holds it until the whole
            // subtree is printed.
            TFolder child(static_cast<LPMAPIFOLDER>(unknown));
            PrintTree(child.Get(), path + "/");
        }
    }
    FreeProws(rows);
}

// Writes the flag state and, where there is one, the flag text, then saves the message. The caller
// keeps ownership of the message and releases it, also when this throws.
void SetFlag(LPMDB store, IMessage* message, LONG state, const std::string& text) {
    MAPINAMEID name{};
    GUID set = PSETID_Common;
    name.lpguid = &set;
    name.ulKind = MNID_ID;
    name.Kind.lID = 0x8530;  // FlagRequest
    LPMAPINAMEID names[] = {&name};
    LPSPropTagArray tags = nullptr;
    // The flag text is a named property, whose tag each store assigns for itself, so it is looked
    // up instead of being a constant. MAPI_CREATE has the store assign one if the name is new to
    // it.
    Check(store->GetIDsFromNames(1, names, MAPI_CREATE, &tags), "cannot name the flag text");
    SPropValue values[2]{};
    values[0].ulPropTag = PR_FLAG_STATUS;
    values[0].Value.l = state;
    // GetIDsFromNames gives the id without a type, so the string type is put in here.
    values[1].ulPropTag = CHANGE_PROP_TYPE(tags->aulPropTag[0], PT_STRING8);
    // Clearing the flag writes a single space over any earlier text; an empty string would make
    // the call below leave the text out. The variable has to outlive SetProps, as values points
    // into it.
    std::string flagText = state == 0 ? " " : text;
    values[1].Value.lpszA = flagText.data();
    // With state 2 and no text the count is 1, so only the status is written and an existing text
    // stays. With state 0 the text is a space and the count is 2.
    HRESULT hr = message->SetProps(flagText.empty() ? 1 : 2, values, nullptr);
    MAPIFreeBuffer(tags);
    Check(hr, "cannot flag the message");
    // Changes to a message's properties reach the store only when it is saved.
    Check(message->SaveChanges(0), "cannot save the message");
}

// Carries out one command and returns the exit status: 0, or 2 when an import or delivery left
// files out. Errors leave by exception, and the stores and folders opened in a branch are released
// on the way.
int Run(int argc, char** argv) {
    if (argc < 2) Fail(kUsage);
    std::string command = argv[1];
    std::string sub = argc > 2 ? argv[2] : "";
    bool twoWords = command == "profile" || command == "folder" || command == "contact";
    // Two-word commands start their arguments one word later, so in both "list S F" and "folder
    // create S F" argument 0 is S and argument 1 is F.
    TArgs args(argc, argv, twoWords ? 3 : 2);
    if (command == "create") {
        Check(CreateMsgStoreFile(args.At(0, "store file"), args.Option("--name", "Personal Folders")),
              "cannot make the store " + args.At(0, "store file"));
    } else if (command == "profile" && sub == "create") {
        Check(TMapiProfiles::Create(args.At(0, "profile")), "cannot make the profile");
        if (args.Has("--default"))
            Check(TMapiProfiles::SetDefault(args.At(0, "profile")), "cannot make it the default");
    } else if (command == "profile" && sub == "default") {
        Check(TMapiProfiles::SetDefault(args.At(0, "profile")), "no such profile");
    } else if (command == "profile" && sub == "store") {
        TMapiProfileStore store;
        store.Path = args.At(1, "store file");
        store.DisplayName = args.Option("--name", "Personal Folders");
        store.Provider = args.Option("--provider", "Personal Folders");
        store.Default = args.Has("--default");
        Check(TMapiProfiles::AddStore(args.At(0, "profile"), store), "cannot add the store");
    } else if (command == "profile" && sub == "transport") {
        TMapiProfileTransport transport;
        transport.DisplayName = args.At(1, "transport name");
        // Without --status the transport keeps the default status of its type; a status that is
        // not a number becomes 0.
        if (args.Has("--status"))
            transport.StatusCode = static_cast<ULONG>(Rtl::StrToIntDef(args.Option("--status"), 0));
        Check(TMapiProfiles::AddTransport(args.At(0, "profile"), transport), "cannot add the transport");
    } else if (command == "profile" && sub == "addressbook") {
        Check(TMapiProfiles::SetAddressBook(args.At(0, "profile"), args.At(1, "file")), "cannot set the address book");
    } else if (command == "outlook-version") {
        std::string version = args.At(1, "version");
        // "9.0" splits into 9 and 0, and "9" alone means minor 0. Parts that are not numbers
        // become -1, which the range check refuses together with values too large for the 16-bit
        // casts below.
        size_t dot = version.find('.');
        int64_t major = Rtl::StrToIntDef(version.substr(0, dot), -1);
        int64_t minor = dot == std::string::npos ? 0 : Rtl::StrToIntDef(version.substr(dot + 1), -1);
        if (major < 0 || major > 0xFFFF || minor < 0 || minor > 0xFFFF) Fail("a version is major.minor, such as 9.0");
        Check(TMapiProfiles::SetOutlookVersion(args.At(0, "folder"), static_cast<uint16_t>(major),
                                               static_cast<uint16_t>(minor)),
              "cannot write the Outlook program file");
    } else if (command == "import" || command == "deliver") {
        bool deliver = command == "deliver";
        TStore store(args.At(0, "store file"));
        std::vector<std::string> sources(args.Positional.begin() + (deliver ? 1 : 2), args.Positional.end());
        if (sources.empty()) Fail("missing mail source");
        std::string folder = deliver ? args.Option("--folder", "Inbox") : args.At(1, "folder");
        TMailImportOptions options;
        options.HtmlAsRtf = args.Has("--rtf");
        TMailImportResult result;
        HRESULT hr = ImportMail(store.Get(), folder, sources, options,
                                deliver ? TMailImportMode::Deliver : TMailImportMode::Import, result);
        // The skipped files are named before the result is looked at, so they are reported even
        // when the import fails later on. They go to stderr, apart from the summary on stdout.
        for (const std::string& skipped : result.Skipped)
            std::fprintf(stderr, "mailstore: skipped %s\n", skipped.c_str());
        // Messages written before the failure stay in the store, so their number is given. Only
        // import suggests running again, since a second deliver would add the same messages once
        // more.
        if (FAILED(hr))
            Fail(result.Error + " (" + Rtl::IntToStr(static_cast<int64_t>(result.Messages)) +
                 " messages written before" + (deliver ? ")" : "; the same import run again adds the rest)"));
        std::printf("%zu messages, %zu already in the folder, %zu files skipped\n", result.Messages, result.Present,
                    result.Skipped.size());
        // Files left out are worth a status of their own, so scripts notice them.
        if (!result.Skipped.empty()) return 2;
    } else if (command == "folders") {
        TStore store(args.At(0, "store file"));
        // The top folder itself is not printed; the paths start with its children, which makes
        // them the form that the other commands accept.
        TFolder top(store.Get(), "");
        PrintTree(top.Get(), "");
    } else if (command == "list") {
        TStore store(args.At(0, "store file"));
        TFolder folder(store.Get(), args.At(1, "folder"));
        // One line a message with tabs between the fields, such as the id, "read,flagged" and the
        // subject. A flag status of 0 adds nothing after the read state.
        for (const TListed& item : ListFolder(folder.Get()))
            std::printf("%s\t%s%s\t%s\n", Hex(item.Id).c_str(), item.Flags & MSGFLAG_READ ? "read" : "unread",
                        item.FlagStatus == 2 ? ",flagged" : (item.FlagStatus == 1 ? ",completed" : ""),
                        item.Subject.c_str());
    } else if (command == "copy" || command == "move" || command == "delete" || command == "read" ||
               command == "unread") {
        TStore store(args.At(0, "store file"));
        TFolder folder(store.Get(), args.At(1, "folder"));
        bool toTarget = command == "copy" || command == "move";
        std::vector<std::string> names(args.Positional.begin() + (toTarget ? 3 : 2), args.Positional.end());
        if (toTarget) args.At(2, "target folder");
        if (names.empty()) Fail("missing message");
        // Every name is resolved before anything is changed, so one unknown name ends the command
        // with the folder untouched. The ids must stay in this scope, as the list points into
        // them.
        std::vector<std::string> ids = FindMessages(folder.Get(), names);
        TEntryList list(ids);
        if (toTarget) {
            TFolder target(store.Get(), args.At(2, "target folder"));
            Check(folder.Get()->CopyMessages(&list.List, nullptr, target.Get(), 0, nullptr,
                                             command == "move" ? MESSAGE_MOVE : 0),
                  "cannot " + command + " the messages");
        } else if (command == "delete") {
            Check(folder.Get()->DeleteMessages(&list.List, 0, nullptr, 0), "cannot delete the messages");
        } else {
            // Without flags SetReadFlags marks the messages as read; CLEAR_READ_FLAG makes them
            // unread.
            Check(folder.Get()->SetReadFlags(&list.List, 0, nullptr, command == "unread" ? CLEAR_READ_FLAG : 0),
                  "cannot mark the messages");
        }
    } else if (command == "flag") {
        TStore store(args.At(0, "store file"));
        TFolder folder(store.Get(), args.At(1, "folder"));
        std::vector<std::string> ids = FindMessages(folder.Get(), {args.At(2, "message")});
        // Text that is not a number becomes -1 and is refused by the same check as 3 or more,
        // before the message is opened.
        int64_t state = Rtl::StrToIntDef(args.At(3, "flag state"), -1);
        if (state < 0 || state > 2) Fail("a flag state is 0, 1 or 2");
        IMessage* message = OpenMessage(folder.Get(), ids[0]);
        // The message is a bare pointer, so it is released here by hand when SetFlag throws; the
        // exception then goes on to main.
        try {
            SetFlag(store.Get(), message, static_cast<LONG>(state),
                    args.Positional.size() > 4 ? args.Positional[4] : "");
        } catch (...) {
            message->Release();
            throw;
        }
        message->Release();
    } else if (command == "folder" && (sub == "create" || sub == "delete" || sub == "rename" || sub == "move")) {
        TStore store(args.At(0, "store file"));
        std::string path = args.At(1, "folder");
        // Splits off the last part of the path: "Inbox/Projects/Old" gives the parent
        // "Inbox/Projects" and the name "Old". A path without a slash has the top folder as its
        // parent.
        size_t slash = path.rfind('/');
        std::string parentPath = slash == std::string::npos ? "" : path.substr(0, slash);
        std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        // MAPI creates, moves and deletes a folder through its parent. For create the parent must
        // therefore exist already; missing levels are not made.
        TFolder parent(store.Get(), parentPath);
        if (sub == "create") {
            LPMAPIFOLDER created = nullptr;
            // Without OPEN_IF_EXISTS a folder of the same name is an error instead of being opened
            // and reported as created.
            Check(parent.Get()->CreateFolder(FOLDER_GENERIC, name.c_str(), nullptr, nullptr, 0, &created),
                  "cannot make the folder " + path);
            created->Release();
        } else {
            TFolder folder(store.Get(), path);
            std::string id = TMapiBuilder::EntryIdOf(folder.Get());
            if (sub == "move") {
                if (args.Positional.size() < 3) Fail("missing target folder");
                TFolder target(store.Get(), args.Positional[2]);
                // The null name lets the folder keep its own name under the target.
                Check(parent.Get()->CopyFolder(static_cast<ULONG>(id.size()), reinterpret_cast<LPENTRYID>(id.data()),
                                               nullptr, target.Get(), nullptr, 0, nullptr, FOLDER_MOVE),
                      "cannot move the folder " + path);
            } else if (sub == "delete") {
                // The two flags let a folder go with all its messages and subfolders; without them
                // MAPI refuses to delete one that is not empty.
                Check(parent.Get()->DeleteFolder(static_cast<ULONG>(id.size()), reinterpret_cast<LPENTRYID>(id.data()),
                                                 0, nullptr, DEL_MESSAGES | DEL_FOLDERS),
                      "cannot delete the folder " + path);
            } else {
                // A copy is needed because lpszA takes a writable pointer, while At gives constant
                // text.
                std::string newName = args.At(2, "new name");
                SPropValue value{};
                value.ulPropTag = PR_DISPLAY_NAME;
                value.Value.lpszA = newName.data();
                Check(folder.Get()->SetProps(1, &value, nullptr), "cannot rename the folder");
                Check(folder.Get()->SaveChanges(0), "cannot rename the folder " + path);
            }
        }
    } else if (command == "contact" && sub == "add") {
        TStore store(args.At(0, "store file"));
        TFolder contacts(store.Get(), "Contacts");
        Check(TMapiBuilder::AddContact(contacts.Get(), args.At(1, "name"), args.At(2, "address")),
              "cannot add the contact");
    } else if (command == "contact" && sub == "pab") {
        // The bag is keyed by property id, the upper half of the tag, while each value carries the
        // full tag with its type. This branch opens no store: the entry goes into the address-book
        // file.
        TMapiPropBag bag;
        bag[PROP_ID(PR_DISPLAY_NAME)] = TMapiValue::String(PR_DISPLAY_NAME, args.At(1, "name"));
        bag[PROP_ID(PR_ADDRTYPE)] = TMapiValue::String(PR_ADDRTYPE, "SMTP");
        bag[PROP_ID(PR_EMAIL_ADDRESS)] = TMapiValue::String(PR_EMAIL_ADDRESS, args.At(2, "address"));
        Check(AddAddressBookEntry(args.At(0, "file"), bag), "cannot add the address-book entry");
    } else {
        // Also reached by a known first word with an unknown second one, such as "folder list".
        Fail(kUsage);
    }
    return 0;
}

}  // namespace

// The exit status is 0 when all is done, 1 for an error and 2 when Run reports files left out. The
// second catch covers exceptions from the standard library, such as a failed allocation.
int main(int argc, char** argv) {
    try {
        return Run(argc, argv);
    } catch (const TFailure& failure) {
        std::fprintf(stderr, "mailstore: %s\n", failure.Text.c_str());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "mailstore: %s\n", e.what());
        return 1;
    }
}
