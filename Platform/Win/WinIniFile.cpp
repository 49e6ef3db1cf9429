/*
 * Reads and edits an INI file line by line, so comments, blank lines and the order of entries
 * survive an edit. Reads go through Reading, which parses the file again only when FFile reports a
 * change; edits go through Changing, which parses, alters and returns the text that FFile.Update
 * hands it. Both hold FLock while they use FDocument, so a callback must not call back into the
 * object. Names are trimmed before the search and match without regard to case, and the first of
 * several duplicates is the one that counts.
 */
#include "WinIniFile.h"

#include <limits>
#include <optional>
#include <string_view>
#include <vector>

namespace Win {

struct TWinIniFile::TDocument {
    // Other covers blank lines, comments and anything malformed; such lines are kept and written
    // back as they stand.
    enum class TKind { Other, Section, Key };
    struct TLine {
        TKind Kind = TKind::Other;
        std::string Text;  // the line as it stands in the file
        std::string Name;  // section or key name
        std::string Value;
    };

    bool Bom = false;
    // Taken from the first line alone; Text then ends all lines the same way, even if the file
    // mixed both kinds.
    bool Crlf = false;
    std::vector<TLine> Lines;

    static TLine ParseLine(std::string text) {
        TLine line;
        std::string trimmed = Rtl::Trim(text);
        line.Text = std::move(text);
        if (trimmed.empty() || trimmed[0] == ';' || trimmed[0] == '#') return line;
        if (trimmed[0] == '[') {
            size_t close = trimmed.find(']');
            if (close != std::string::npos) {
                line.Kind = TKind::Section;
                // The name is what lies between the brackets: in "[ Main ]" the "]" is at 7, so
                // six characters from 1 are trimmed to "Main". Text after the bracket survives
                // only in Text.
                line.Name = Rtl::Trim(std::string_view(trimmed).substr(1, close - 1));
            }
            // A "[" without "]" stays Other, so the keys below it belong to the section before it.
            return line;
        }
        size_t equals = trimmed.find('=');
        // The first "=" divides, so "a=b=c" is key "a" with value "b=c". A line that starts with
        // "=" has no key name and stays Other.
        if (equals == std::string::npos || equals == 0) return line;
        line.Kind = TKind::Key;
        line.Name = Rtl::Trim(std::string_view(trimmed).substr(0, equals));
        line.Value = Rtl::Trim(std::string_view(trimmed).substr(equals + 1));
        return line;
    }

    static std::unique_ptr<TDocument> Parse(std::string_view text) {
        auto doc = std::make_unique<TDocument>();
        if (text.substr(0, 3) == "\xEF\xBB\xBF") {
            doc->Bom = true;
            text.remove_prefix(3);
        }
        size_t start = 0;
        // A last line without a line break is still read, while a final line break adds no empty
        // line: "a\nb\n" gives two lines.
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string_view::npos) end = text.size();
            std::string_view line = text.substr(start, end - start);
            if (!line.empty() && line.back() == '\r') {
                line.remove_suffix(1);
                if (doc->Lines.empty()) doc->Crlf = true;
            }
            doc->Lines.push_back(ParseLine(std::string(line)));
            start = end + 1;
        }
        return doc;
    }

    std::string Text() const {
        std::string out = Bom ? "\xEF\xBB\xBF" : "";
        const char* eol = Crlf ? "\r\n" : "\n";
        for (const TLine& line : Lines) {
            out += line.Text;
            // Each line gets an ending, so a file whose last line had none gains one when it is
            // written.
            out += eol;
        }
        return out;
    }

    // Index of the first header of the section, or npos.
    size_t FindSection(const std::string& section) const {
        for (size_t i = 0; i < Lines.size(); ++i)
            if (Lines[i].Kind == TKind::Section && Rtl::SameText(Lines[i].Name, section)) return i;
        return std::string::npos;
    }

    // One past the last line of the section whose header is at `header`.
    size_t SectionEnd(size_t header) const {
        size_t i = header + 1;
        while (i < Lines.size() && Lines[i].Kind != TKind::Section) ++i;
        return i;
    }

    // The pointer leads into Lines and holds only until the document changes or is replaced, so
    // use it inside the callback given to Reading.
    const TLine* FindKey(const std::string& section, const std::string& key) const {
        size_t header = FindSection(section);
        if (header == std::string::npos) return nullptr;
        for (size_t i = header + 1, end = SectionEnd(header); i < end; ++i)
            if (Lines[i].Kind == TKind::Key && Rtl::SameText(Lines[i].Name, key)) return &Lines[i];
        return nullptr;
    }

    // False means that the value is there already, which lets Changing leave the file unwritten.
    bool Write(const std::string& section, const std::string& key, const std::string& value) {
        size_t header = FindSection(section);
        if (header == std::string::npos) {
            // Sets a new section off with a blank line, unless the file is empty or ends with one.
            if (!Lines.empty() && !Rtl::Trim(Lines.back().Text).empty()) Lines.push_back(ParseLine(""));
            Lines.push_back(ParseLine("[" + section + "]"));
            Lines.push_back(ParseLine(key + "=" + value));
            return true;
        }
        size_t end = SectionEnd(header);
        // Ends up just past the section's last key, so a new key goes before trailing blank lines
        // and comments. With the header at 0, one key at 1, a blank line at 2 and the next header
        // at 3, it is inserted at 2.
        size_t insertAt = header + 1;
        for (size_t i = header + 1; i < end; ++i) {
            TLine& line = Lines[i];
            if (line.Kind != TKind::Key) continue;
            if (Rtl::SameText(line.Name, key)) {
                if (line.Value == value) return false;
                // The key keeps its spelling from the file, but indentation and spaces around "="
                // are dropped. Parsing the new line keeps Text and Value in agreement.
                line = ParseLine(line.Name + "=" + value);
                return true;
            }
            insertAt = i + 1;
        }
        Lines.insert(Lines.begin() + static_cast<std::ptrdiff_t>(insertAt), ParseLine(key + "=" + value));
        return true;
    }

    bool DeleteKey(const std::string& section, const std::string& key) {
        size_t header = FindSection(section);
        if (header == std::string::npos) return false;
        for (size_t i = header + 1, end = SectionEnd(header); i < end; ++i) {
            if (Lines[i].Kind == TKind::Key && Rtl::SameText(Lines[i].Name, key)) {
                // The comments around the key stay.
                Lines.erase(Lines.begin() + static_cast<std::ptrdiff_t>(i));
                return true;
            }
        }
        return false;
    }

    bool DeleteSection(const std::string& section) {
        size_t header = FindSection(section);
        if (header == std::string::npos) return false;
        size_t end = SectionEnd(header);
        // Everything up to the next header goes, including comments that stand just above that
        // header.
        Lines.erase(Lines.begin() + static_cast<std::ptrdiff_t>(header),
                    Lines.begin() + static_cast<std::ptrdiff_t>(end));
        return true;
    }
};

namespace {

// Duplicate sections and keys are listed once, as the first of them is the one read.
void AddName(Rtl::TStringList& names, const std::string& name) {
    for (const auto& known : names)
        if (Rtl::SameText(known, name)) return;
    names.push_back(name);
}

// A line break inside a name or value would split it into two lines when the file is parsed again,
// and the second could pass for a key or a header.
bool HasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

[[noreturn]] void RaiseUnfit(const std::string& what, const std::string& text, const std::string& fileName) {
    throw EWinIniFileError("The " + what + " \"" + text + "\" cannot be stored in the file \"" + fileName + "\".");
}

}  // namespace

// The empty document gives Reading something to hand over even when FFile reports no change.
TWinIniFile::TWinIniFile(std::string fileName) : FFile(std::move(fileName)), FDocument(std::make_unique<TDocument>()) {}

// Defined here because destroying the unique_ptr needs the complete TDocument, which only this
// file has.
TWinIniFile::~TWinIniFile() = default;

template <typename Fn>
auto TWinIniFile::Reading(Fn&& read) {
    std::lock_guard<std::mutex> guard(FLock);
    if (FFile.Changed()) FDocument = TDocument::Parse(FFile.Read());
    // `auto` returns by value, so names and values leave the lock as copies.
    return read(static_cast<const TDocument&>(*FDocument));
}

template <typename Fn>
bool TWinIniFile::Changing(Fn&& change) {
    std::lock_guard<std::mutex> guard(FLock);
    bool changed = false;
    std::unique_ptr<TDocument> newest;
    FFile.Update([&](const std::string& text) -> std::optional<std::string> {
        // Edits the text passed in and not the cached FDocument, which may be older than the file.
        newest = TDocument::Parse(text);
        changed = change(*newest);
        if (!changed) return std::nullopt;
        return newest->Text();
    });
    // Replaced only after Update has returned; if it throws, the former document stays.
    FDocument = std::move(newest);
    return changed;
}

// A "key" here is a whole section, as in DeleteKey and GetSubKeyNames; the entries inside it are
// called values.
bool TWinIniFile::KeyExists(const std::string& section) {
    std::string name = Rtl::Trim(section);
    return Reading([&](const TDocument& doc) { return doc.FindSection(name) != std::string::npos; });
}

bool TWinIniFile::ValueExists(const std::string& section, const std::string& key) {
    std::string s = Rtl::Trim(section), k = Rtl::Trim(key);
    return Reading([&](const TDocument& doc) { return doc.FindKey(s, k) != nullptr; });
}

std::string TWinIniFile::ReadString(const std::string& section, const std::string& key, const std::string& fallback) {
    std::string s = Rtl::Trim(section), k = Rtl::Trim(key);
    return Reading([&](const TDocument& doc) {
        const TDocument::TLine* line = doc.FindKey(s, k);
        return line ? line->Value : fallback;
    });
}

int32_t TWinIniFile::ReadInteger(const std::string& section, const std::string& key, int32_t fallback) {
    std::string text = ReadString(section, key, std::string());
    // A missing key reads as an empty text, which is no integer and so gives the fallback. "$10"
    // reads as 16.
    int64_t value = Rtl::StrToIntDef(text, fallback);
    // Numbers that fit int64_t but not int32_t, such as 3000000000, give the fallback instead of
    // being cut.
    if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max()) return fallback;
    return static_cast<int32_t>(value);
}

bool TWinIniFile::ReadBoolean(const std::string& section, const std::string& key, bool fallback) {
    std::string text = ReadString(section, key, std::string());
    if (Rtl::SameText(text, "true")) return true;
    if (Rtl::SameText(text, "false")) return false;
    // The lowest int64_t marks "not a number", so that value in a file also gives the fallback.
    // Any other nonzero number is true; a word such as "yes" gives the fallback.
    constexpr int64_t kNotNumber = std::numeric_limits<int64_t>::min();
    int64_t value = Rtl::StrToIntDef(text, kNotNumber);
    return value == kNotNumber ? fallback : value != 0;
}

void TWinIniFile::WriteString(const std::string& section, const std::string& key, const std::string& value) {
    std::string s = Rtl::Trim(section), k = Rtl::Trim(key);
    // The checks refuse names that would not parse back as written: "]" would end the section name
    // early, "=" would move part of the key into the value, and a leading "[", ";" or "#" would
    // change the kind of line. They run before Changing, so a refusal leaves the file untouched.
    if (s.empty() || HasLineBreak(s) || s.find(']') != std::string::npos) RaiseUnfit("section", section, FileName());
    if (k.empty() || HasLineBreak(k) || k.find('=') != std::string::npos || k[0] == '[' || k[0] == ';' || k[0] == '#')
        RaiseUnfit("key", key, FileName());
    // Checked before trimming, so even a trailing line break in a value is refused, while around
    // names it is trimmed away.
    if (HasLineBreak(value)) RaiseUnfit("value", value, FileName());
    // Parsing trims values too; an untrimmed one would differ from the stored value each time and
    // cause a needless write.
    std::string v = Rtl::Trim(value);
    Changing([&](TDocument& doc) { return doc.Write(s, k, v); });
}

void TWinIniFile::WriteInteger(const std::string& section, const std::string& key, int32_t value) {
    WriteString(section, key, Rtl::IntToStr(value));
}

void TWinIniFile::WriteBoolean(const std::string& section, const std::string& key, bool value) {
    // ReadBoolean takes these as numbers; "true" and "false" are read as well but not written.
    WriteString(section, key, value ? "1" : "0");
}

bool TWinIniFile::DeleteValue(const std::string& section, const std::string& key) {
    std::string s = Rtl::Trim(section), k = Rtl::Trim(key);
    return Changing([&](TDocument& doc) { return doc.DeleteKey(s, k); });
}

bool TWinIniFile::DeleteKey(const std::string& section) {
    std::string s = Rtl::Trim(section);
    // Removes the section with all its lines; TDocument::DeleteKey, in contrast, removes a single
    // entry and serves DeleteValue.
    return Changing([&](TDocument& doc) { return doc.DeleteSection(s); });
}

Rtl::TStringList TWinIniFile::GetValueNames(const std::string& section) {
    std::string s = Rtl::Trim(section);
    return Reading([&](const TDocument& doc) {
        Rtl::TStringList names;
        size_t header = doc.FindSection(s);
        // A missing section gives an empty list, the same as one without keys.
        if (header == std::string::npos) return names;
        for (size_t i = header + 1, end = doc.SectionEnd(header); i < end; ++i)
            if (doc.Lines[i].Kind == TDocument::TKind::Key) AddName(names, doc.Lines[i].Name);
        return names;
    });
}

Rtl::TStringList TWinIniFile::GetSubKeyNames(const std::string& subKey) {
    // Sections do not nest, so only the root, a blank name, has subkeys; any other name gives an
    // empty list.
    if (!Rtl::Trim(subKey).empty()) return {};
    return Reading([&](const TDocument& doc) {
        Rtl::TStringList names;
        for (const auto& line : doc.Lines)
            if (line.Kind == TDocument::TKind::Section) AddName(names, line.Name);
        return names;
    });
}

}  // namespace Win
