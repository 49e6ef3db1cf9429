/*
 * Keeps a tree of keys and typed values in memory and, when a file name was given, mirrors it in a
 * line-based text file. Reads parse the file again when it has changed; writes parse the newest
 * text, apply the change to that tree and write the whole tree back. Both run under the object's
 * mutex through Reading and Changing, which take the actual work as a callback. The public methods
 * are thin callbacks over these two, and Registry creates one file-backed store per root on first
 * use.
 */
#include "WinRegistry.h"

#include "WinFolders.h"

#include "RtlFiles.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string_view>
#include <utility>

namespace Win {

namespace {

// Names compare by their case-folded characters; bytes that are not UTF-8 stay distinct from
// every character, so any name round-trips and never merges with another.
std::u32string FoldName(std::string_view name) {
    std::u32string folded;
    folded.reserve(name.size());
    const auto* s = reinterpret_cast<const uint8_t*>(name.data());
    int32_t length = static_cast<int32_t>(name.size());
    int32_t i = 0;
    while (i < length) {
        int32_t start = i;
        UChar32 c;
        U8_NEXT(s, i, length, c);
        if (c < 0) {
            // The highest code point is 0x10FFFF, so a stray byte 0xFF becomes 0x1100FF and cannot
            // equal a real character. A malformed sequence may span several bytes, and each of
            // them is kept.
            for (int32_t k = start; k < i; ++k) folded.push_back(0x110000 + s[k]);
        } else {
            folded.push_back(static_cast<char32_t>(u_foldCase(c, U_FOLD_CASE_DEFAULT)));
        }
    }
    return folded;
}

// Empty parts are dropped, so "\A\\B\" gives A and B, and an empty key gives no names, which Find
// and Create take as the node itself. The views point into the key and must not outlive it.
std::vector<std::string_view> SplitKey(std::string_view key) {
    std::vector<std::string_view> names;
    size_t start = 0;
    while (start <= key.size()) {
        size_t end = key.find('\\', start);
        if (end == std::string_view::npos) end = key.size();
        if (end > start) names.push_back(key.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

const char kHex[] = "0123456789abcdef";

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

// Key names: '%' and control characters become %hh; '\' cannot occur in a name.
std::string EscapeKeyName(std::string_view name) {
    std::string out;
    for (char ch : name) {
        auto c = static_cast<unsigned char>(ch);
        // '%' has to be escaped as well, or a name holding "%41" would come back as "A". A tab
        // becomes %09, and a line break can no longer split the header line.
        if (c == '%' || IsControl(c)) {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        } else {
            out += ch;
        }
    }
    return out;
}

// Value names and strings: quoted, with \\, \" and \xhh for control characters.
std::string Quote(std::string_view text) {
    std::string out = "\"";
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        if (ch == '\\' || ch == '"') {
            out += '\\';
            out += ch;
        } else if (IsControl(c)) {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        } else {
            out += ch;
        }
    }
    out += '"';
    return out;
}

// A cursor over one line of the file. The reading methods move FPos past what they take and throw
// on a mismatch; KeyName works on the text it is given and leaves the cursor alone. It holds a
// view and a reference, so the text and the file name must outlive it.
class TParser {
public:
    TParser(std::string_view line, const std::string& fileName, int lineNumber)
        : FLine(line), FFileName(fileName), FLineNumber(lineNumber) {}

    [[noreturn]] void Fail() const {
        throw EWinRegistryError("The registry file \"" + FFileName + "\" is damaged at line " +
                                std::to_string(FLineNumber) + ".");
    }

    bool AtEnd() const { return FPos >= FLine.size(); }

    void Expect(std::string_view text) {
        // FPos never passes the end of the line, so substr does not throw; a remainder that is too
        // short simply compares unequal.
        if (FLine.substr(FPos, text.size()) != text) Fail();
        FPos += text.size();
    }

    bool Accept(std::string_view text) {
        // The cursor stays put on a mismatch, which lets Parse try one value form after another.
        if (FLine.substr(FPos, text.size()) != text) return false;
        FPos += text.size();
        return true;
    }

    int HexByte() {
        if (FPos + 2 > FLine.size()) Fail();
        int hi = HexDigit(FLine[FPos]);
        int lo = HexDigit(FLine[FPos + 1]);
        if (hi < 0 || lo < 0) Fail();
        FPos += 2;
        return hi * 16 + lo;
    }

    // Stops just behind the closing quote, so the caller has to check what follows. A line that
    // ends before that quote, or an unknown escape, counts as damage.
    std::string Quoted() {
        Expect("\"");
        std::string out;
        for (;;) {
            if (AtEnd()) Fail();
            char ch = FLine[FPos++];
            if (ch == '"') return out;
            if (ch != '\\') {
                out += ch;
                continue;
            }
            if (AtEnd()) Fail();
            char next = FLine[FPos++];
            if (next == '\\' || next == '"') out += next;
            else if (next == 'x') out += static_cast<char>(HexByte());
            else Fail();
        }
    }

    // Takes exactly eight hex digits, highest first: 0000000a gives 10. Fewer digits fail in
    // HexByte; extra ones stay unread for the caller to reject.
    uint32_t Dword() {
        uint32_t value = 0;
        for (int k = 0; k < 4; ++k) value = (value << 8) | static_cast<uint32_t>(HexByte());
        return value;
    }

    // Reads to the end of the line, so no end check is needed afterwards: "0a,ff" gives 10 and
    // 255, and nothing at all gives an empty value. A trailing comma fails, as two digits must
    // follow it.
    std::vector<uint8_t> Bytes() {
        std::vector<uint8_t> bytes;
        while (!AtEnd()) {
            if (!bytes.empty()) Expect(",");
            bytes.push_back(static_cast<uint8_t>(HexByte()));
        }
        return bytes;
    }

    std::string KeyName(std::string_view escaped) const {
        std::string out;
        for (size_t i = 0; i < escaped.size(); ++i) {
            if (escaped[i] != '%') {
                out += escaped[i];
                continue;
            }
            // Both digits must lie inside the name: "%4" fails, while "%41" passes with i = 0 and
            // size 3.
            if (i + 2 >= escaped.size()) Fail();
            int hi = HexDigit(escaped[i + 1]);
            int lo = HexDigit(escaped[i + 2]);
            if (hi < 0 || lo < 0) Fail();
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
        }
        return out;
    }

private:
    std::string_view FLine;
    const std::string& FFileName;
    int FLineNumber;
    size_t FPos = 0;
};

}  // namespace

// One key with its values and subkeys. The maps are keyed by the folded name, while Name keeps the
// spelling first used, for listing and writing. Lists and the file therefore come out in
// folded-name order, not in the order of creation.
struct TWinRegistry::TNode {
    struct TNamedValue {
        std::string Name;
        TRegValue Value;
    };
    std::string Name;
    std::map<std::u32string, TNamedValue> Values;
    std::map<std::u32string, std::unique_ptr<TNode>> Keys;

    const TNode* Find(std::string_view key) const {
        const TNode* node = this;
        for (std::string_view name : SplitKey(key)) {
            auto it = node->Keys.find(FoldName(name));
            if (it == node->Keys.end()) return nullptr;
            node = it->second.get();
        }
        return node;
    }

    // Reuses the const search; casting const away is valid because this overload is called on a
    // node that is not const.
    TNode* Find(std::string_view key) { return const_cast<TNode*>(std::as_const(*this).Find(key)); }

    TNode& Create(std::string_view key) {
        TNode* node = this;
        for (std::string_view name : SplitKey(key)) {
            // Indexing adds an empty slot for a missing name, which is filled at once. Keys
            // already on the path keep their contents and spelling, so creating "a\B" under an
            // existing "A" adds only B.
            auto& slot = node->Keys[FoldName(name)];
            if (!slot) {
                slot = std::make_unique<TNode>();
                slot->Name = std::string(name);
            }
            node = slot.get();
        }
        return *node;
    }

    const TRegValue* Value(std::string_view name) const {
        auto it = Values.find(FoldName(name));
        return it == Values.end() ? nullptr : &it->second.Value;
    }

    void Set(std::string_view name, const TRegValue& value) {
        auto [it, added] = Values.try_emplace(FoldName(name));
        // Overwriting "Size" through the name "SIZE" replaces the value but keeps "Size" as the
        // spelling.
        if (added) it->second.Name = std::string(name);
        it->second.Value = value;
    }

    void Write(std::string& out, const std::string& path, bool isRoot) const {
        // The root has an empty path, so its values go under "[]", which Parse maps back to the
        // root. The header is left out when the root has no values; other keys get one even when
        // empty, or they would be lost on the next read.
        if (!isRoot || !Values.empty()) out += "[" + path + "]\n";
        for (const auto& [folded, entry] : Values) {
            out += Quote(entry.Name);
            out += '=';
            const TRegValue& v = entry.Value;
            if (v.Type == REG_DWORD) {
                out += "dword:";
                // Eight digits from the top four bits down, the fixed width Dword expects: 10 is
                // written as 0000000a.
                for (int shift = 28; shift >= 0; shift -= 4) out += kHex[(v.Number >> shift) & 0xF];
            } else if (v.Type == REG_BINARY) {
                out += "hex:";
                for (size_t i = 0; i < v.Bytes.size(); ++i) {
                    if (i > 0) out += ',';
                    out += kHex[v.Bytes[i] >> 4];
                    out += kHex[v.Bytes[i] & 0xF];
                }
            } else {
                out += Quote(v.Text);
            }
            out += '\n';
        }
        for (const auto& [folded, child] : Keys)
            child->Write(out, isRoot ? EscapeKeyName(child->Name) : path + "\\" + EscapeKeyName(child->Name), false);
    }

    // Builds a fresh tree and throws at the first damaged line, so a caller gets a whole tree or
    // none. A last line without a line break is still read.
    static std::unique_ptr<TNode> Parse(std::string_view text, const std::string& fileName) {
        auto root = std::make_unique<TNode>();
        TNode* current = nullptr;
        size_t start = 0;
        int lineNumber = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string_view::npos) end = text.size();
            std::string_view line = text.substr(start, end - start);
            start = end + 1;
            ++lineNumber;
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            // Skipped lines leave no trace in the tree, so the next change writes the file without
            // them.
            if (line.empty() || line.front() == ';') continue;
            TParser parser(line, fileName, lineNumber);
            if (line.front() == '[') {
                // Only the last character has to be ']', so a key name may itself contain one.
                if (line.size() < 2 || line.back() != ']') parser.Fail();
                std::string_view inner = line.substr(1, line.size() - 2);
                current = root.get();
                size_t from = 0;
                // "[]" skips the loop and selects the root. The <= lets a trailing backslash yield
                // one more, empty name, which fails: for "A\" from reaches 2, the size. A header
                // that occurs twice enters the same node again.
                while (!inner.empty() && from <= inner.size()) {
                    size_t to = inner.find('\\', from);
                    if (to == std::string_view::npos) to = inner.size();
                    // The header is split before unescaping, so an escape that decodes to a
                    // backslash does not start another level.
                    std::string name = parser.KeyName(inner.substr(from, to - from));
                    if (name.empty()) parser.Fail();
                    auto& slot = current->Keys[FoldName(name)];
                    if (!slot) {
                        slot = std::make_unique<TNode>();
                        slot->Name = name;
                    }
                    current = slot.get();
                    from = to + 1;
                }
                continue;
            }
            // A value needs a header before it, even one of the root, since current is null until
            // then.
            if (line.front() != '"' || !current) parser.Fail();
            std::string name = parser.Quoted();
            parser.Expect("=");
            TRegValue value;
            if (parser.Accept("dword:")) {
                value = TRegValue::Integer(parser.Dword());
                if (!parser.AtEnd()) parser.Fail();
            } else if (parser.Accept("hex:")) {
                value = TRegValue::Binary(parser.Bytes());
            } else {
                value = TRegValue::String(parser.Quoted());
                if (!parser.AtEnd()) parser.Fail();
            }
            // When a name occurs twice in a key, the later line's value wins.
            current->Set(name, value);
        }
        return root;
    }
};

TRegValue TRegValue::String(std::string text) {
    TRegValue v;
    v.Type = REG_SZ;
    v.Text = std::move(text);
    return v;
}

TRegValue TRegValue::Integer(uint32_t number) {
    TRegValue v;
    v.Type = REG_DWORD;
    v.Number = number;
    return v;
}

TRegValue TRegValue::Binary(std::vector<uint8_t> bytes) {
    TRegValue v;
    v.Type = REG_BINARY;
    v.Bytes = std::move(bytes);
    return v;
}

TWinRegistry::TWinRegistry() : FRoot(std::make_unique<TNode>()) {}

// Nothing is read here; the tree starts empty and the file is looked at by the first read or
// change.
TWinRegistry::TWinRegistry(std::string fileName)
    : FFile(std::make_unique<TWinSharedFile>(std::move(fileName))), FRoot(std::make_unique<TNode>()) {}

TWinRegistry::~TWinRegistry() = default;

const std::string& TWinRegistry::FileName() const {
    static const std::string none;
    return FFile ? FFile->FileName() : none;
}

// The callback runs with FLock held, and that mutex is not recursive, so it must not call the
// registry's public methods. It should return copies, because the tree may be replaced once the
// lock is released.
template <typename Fn>
auto TWinRegistry::Reading(Fn&& read) {
    std::lock_guard<std::mutex> guard(FLock);
    if (FFile && FFile->Changed()) {
        std::string text = FFile->Read();
        try {
            // Parse throws before the assignment, so a damaged file leaves the previous tree in
            // place.
            FRoot = TNode::Parse(text, FFile->FileName());
        } catch (...) {
            FFile->Forget();
            throw;
        }
    }
    return read(static_cast<const TNode&>(*FRoot));
}

// Without a file the callback edits the live tree directly. With one it edits a tree parsed from
// the text that Update passes in, so what others wrote since the last read is kept. The callback
// returns whether it changed anything; the same rule against calling public methods applies.
template <typename Fn>
bool TWinRegistry::Changing(Fn&& change) {
    std::lock_guard<std::mutex> guard(FLock);
    if (!FFile) return change(*FRoot);
    // The folder is made before the update, with access for its owner only.
    Rtl::ForceDirectories(Rtl::ExtractFilePath(FFile->FileName()), 0700);
    bool changed = false;
    std::unique_ptr<TNode> newest;
    FFile->Update([&](const std::string& text) -> std::optional<std::string> {
        newest = TNode::Parse(text, FFile->FileName());
        changed = change(*newest);
        // No text is handed back when nothing changed.
        if (!changed) return std::nullopt;
        std::string out;
        newest->Write(out, std::string(), true);
        return out;
    });
    // Taken over even when nothing changed, as it reflects newer text than the old tree. If
    // parsing or Update throws, this line is not reached and the old tree stays.
    FRoot = std::move(newest);
    return changed;
}

bool TWinRegistry::KeyExists(const std::string& key) {
    return Reading([&](const TNode& root) { return root.Find(key) != nullptr; });
}

bool TWinRegistry::ValueExists(const std::string& key, const std::string& name) {
    return Reading([&](const TNode& root) {
        const TNode* node = root.Find(key);
        return node && node->Value(name);
    });
}

void TWinRegistry::CreateKey(const std::string& key) {
    Changing([&](TNode& root) {
        // Reporting no change for an existing key avoids a needless rewrite.
        if (root.Find(key)) return false;
        root.Create(key);
        return true;
    });
}

bool TWinRegistry::ReadValue(const std::string& key, const std::string& name, TRegValue& value) {
    return Reading([&](const TNode& root) {
        const TNode* node = root.Find(key);
        const TRegValue* found = node ? node->Value(name) : nullptr;
        // The output is left untouched when the key or the value is missing; otherwise it is
        // copied while the lock is still held.
        if (found) value = *found;
        return found != nullptr;
    });
}

void TWinRegistry::WriteValue(const std::string& key, const std::string& name, const TRegValue& value) {
    Changing([&](TNode& root) {
        TNode* node = root.Find(key);
        const TRegValue* old = node ? node->Value(name) : nullptr;
        // Writing an equal value changes nothing, so settings saved again unchanged do not produce
        // new text.
        if (old && *old == value) return false;
        root.Create(key).Set(name, value);
        return true;
    });
}

namespace {

[[noreturn]] void RaiseWrongType(const std::string& key, const std::string& name) {
    throw EWinRegistryError("The registry value \"" + name + "\" of key \"" + key +
                            "\" does not hold the type asked for.");
}

}  // namespace

int32_t TWinRegistry::ReadInteger(const std::string& key, const std::string& name, int32_t fallback) {
    TRegValue value;
    if (!ReadValue(key, name, value)) return fallback;
    if (value.Type != REG_DWORD) RaiseWrongType(key, name);
    // Negative numbers survive the trip through the unsigned store: -1 is kept as ffffffff and
    // reads as -1 again.
    return static_cast<int32_t>(value.Number);
}

bool TWinRegistry::ReadBoolean(const std::string& key, const std::string& name, bool fallback) {
    TRegValue value;
    if (!ReadValue(key, name, value)) return fallback;
    if (value.Type != REG_DWORD) RaiseWrongType(key, name);
    return value.Number != 0;
}

std::string TWinRegistry::ReadString(const std::string& key, const std::string& name, const std::string& fallback) {
    TRegValue value;
    if (!ReadValue(key, name, value)) return fallback;
    if (value.Type != REG_SZ) RaiseWrongType(key, name);
    return value.Text;
}

void TWinRegistry::WriteInteger(const std::string& key, const std::string& name, int32_t value) {
    WriteValue(key, name, TRegValue::Integer(static_cast<uint32_t>(value)));
}

void TWinRegistry::WriteBoolean(const std::string& key, const std::string& name, bool value) {
    // Stored as a number, so ReadInteger can read it too, as 1 or 0.
    WriteValue(key, name, TRegValue::Integer(value ? 1 : 0));
}

void TWinRegistry::WriteString(const std::string& key, const std::string& name, const std::string& value) {
    WriteValue(key, name, TRegValue::String(value));
}

bool TWinRegistry::DeleteValue(const std::string& key, const std::string& name) {
    return Changing([&](TNode& root) {
        TNode* node = root.Find(key);
        // A missing key and a missing value both answer false, and neither causes a rewrite.
        return node && node->Values.erase(FoldName(name)) > 0;
    });
}

// Erases the last name from its parent, and the subtree goes with it because each node owns its
// children. "A\B\C" looks up the parent "A\B\", whose trailing backslash SplitKey ignores, and
// erases C. For a top-level key the parent is empty, meaning the root. The root itself cannot be
// deleted.
bool TWinRegistry::DeleteKey(const std::string& key) {
    std::vector<std::string_view> names = SplitKey(key);
    if (names.empty()) return false;
    std::string parentKey;
    for (size_t i = 0; i + 1 < names.size(); ++i) parentKey += std::string(names[i]) + "\\";
    std::u32string last = FoldName(names.back());
    return Changing([&](TNode& root) {
        TNode* parent = root.Find(parentKey);
        return parent && parent->Keys.erase(last) > 0;
    });
}

// A missing key gives an empty list, the same as a key without values.
Rtl::TStringList TWinRegistry::GetValueNames(const std::string& key) {
    return Reading([&](const TNode& root) {
        Rtl::TStringList names;
        if (const TNode* node = root.Find(key))
            for (const auto& [folded, entry] : node->Values) names.push_back(entry.Name);
        return names;
    });
}

Rtl::TStringList TWinRegistry::GetSubKeyNames(const std::string& key) {
    return Reading([&](const TNode& root) {
        Rtl::TStringList names;
        if (const TNode* node = root.Find(key))
            for (const auto& [folded, child] : node->Keys) names.push_back(child->Name);
        return names;
    });
}

// The text also serves as the base of the store's file name, so changing it would make Registry
// open another file.
const char* RegRootName(TRegRoot root) {
    switch (root) {
        case HKEY_CLASSES_ROOT: return "HKEY_CLASSES_ROOT";
        case HKEY_CURRENT_USER: return "HKEY_CURRENT_USER";
        case HKEY_LOCAL_MACHINE: return "HKEY_LOCAL_MACHINE";
    }
    return "HKEY_CURRENT_USER";
}

std::string RegistryFolder() {
    const char* folder = std::getenv("PEL_REGISTRY_DIR");
    // A variable that is set but empty counts as unset. The trailing delimiter is needed because
    // Registry appends the file name directly.
    if (folder && *folder) return Rtl::IncludeTrailingPathDelimiter(folder);
    return ConfigHome() + ProductFolderName + "/Registry/";
}

namespace {

struct TRootStores {
    std::mutex Lock;
    std::unique_ptr<TWinRegistry> Stores[3];
};

TRootStores& RootStores() {
    // Built on first use, and the language makes that safe when several threads arrive together.
    static TRootStores stores;
    return stores;
}

}  // namespace

// The lock covers only finding or creating the store; calls on the store use its own mutex. The
// folder is worked out when the store is created, so a later change of the environment variable
// does not move an open one. The reference holds until SetRegistry replaces that root.
TWinRegistry& Registry(TRegRoot root) {
    TRootStores& roots = RootStores();
    std::lock_guard<std::mutex> guard(roots.Lock);
    auto& store = roots.Stores[root];
    if (!store) store = std::make_unique<TWinRegistry>(RegistryFolder() + RegRootName(root) + ".reg");
    return *store;
}

// Destroys the store held before, so references obtained from Registry for this root must no
// longer be used. With a null pointer the next Registry call creates a file-backed store again.
void SetRegistry(TRegRoot root, std::unique_ptr<TWinRegistry> registry) {
    TRootStores& roots = RootStores();
    std::lock_guard<std::mutex> guard(roots.Lock);
    roots.Stores[root] = std::move(registry);
}

}  // namespace Win
