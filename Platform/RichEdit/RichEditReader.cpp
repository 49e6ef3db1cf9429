/*
 * Turns rich text into the content of a QTextDocument in one pass over the scanner's tokens. A
 * stack of group states holds the character format, paragraph format and destination; an opening
 * brace copies the top and a closing brace drops it, which undoes what the group changed. Visible
 * text gathers as bytes in FBytes, becomes UTF-16 in FRun and enters the document with the format
 * of the top state, so it has to be flushed before that state changes. The font and colour tables
 * are filled on the way and looked up when a format is built.
 */
#include "RichEditReader.h"

#include "RichEditScanner.h"
#include "RtlCodePage.h"
#include "RtlText.h"

#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

#include <map>
#include <vector>

namespace {

constexpr int kDefaultCodePage = 1252;
constexpr int kDefaultFontSize = 24;  // half-points
// There are 1440 twips to the inch, so 15 to a pixel at 96 pixels per inch: an indent of 720 twips
// becomes 48 pixels.
constexpr double kTwipsPerPixel = 15.0;

// Where a group's content goes. Nested groups inherit it through the copied state, so one skipped
// word silences everything down to its group's closing brace.
enum class TDestination : uint8_t { Text, Skip, FontTable, ColorTable, Picture };

// Compared as a whole to tell whether the cached character format still fits; a field added here
// takes part in that comparison by itself.
struct TCharState {
    // -1 stands for the default font, which is resolved only when a format or code page is needed.
    int Font = -1;
    int Size = kDefaultFontSize;
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;
    bool Strike = false;
    bool Hidden = false;
    int Color = 0;
    int Back = 0;
    int UnicodeSkip = 1;
    bool operator==(const TCharState&) const = default;
};

struct TParaState {
    Qt::Alignment Alignment = Qt::AlignLeft;
    // Indents and spacing are in twips until BlockFormat divides them.
    int LeftIndent = 0;
    int RightIndent = 0;
    int FirstIndent = 0;
    int SpaceBefore = 0;
    int SpaceAfter = 0;
    bool operator==(const TParaState&) const = default;
};

struct TGroupState {
    TCharState Char;
    TParaState Para;
    TDestination Destination = TDestination::Text;
    // The group began with "\*": an unknown destination word makes it skipped.
    bool Ignorable = false;
    // Nothing but "\*" has been read in the group yet.
    bool AtStart = true;
};

struct TFont {
    std::string Name;
    // 0 means that the table gave no usable code page; CodePage() then goes on to the document's.
    int CodePage = 0;
};

// Components stay at -1 until their word is read, which tells an empty table entry from black.
struct TColor {
    int Red = -1;
    int Green = -1;
    int Blue = -1;
    bool Auto() const { return Red < 0 && Green < 0 && Blue < 0; }
};

// Destinations that show nothing; their groups are skipped whole.
bool IsSkippedDestination(std::string_view word) {
    static const std::string_view words[] = {
        "author",     "bkmkend",   "bkmkstart",  "buptim",       "colorschememapping",
        "comment",    "company",   "creatim",    "datafield",    "datastore",
        "doccomm",    "fldinst",   "filetbl",    "footer",       "footerf",
        "footerl",    "footerr",   "footnote",   "ftncn",        "ftnsep",
        "ftnsepc",    "generator", "header",     "headerf",      "headerl",
        "headerr",    "info",      "keywords",   "latentstyles", "listoverridetable",
        "listtable",  "mmathPr",   "nonshppict", "objclass",     "objdata",
        "objname",    "operator",  "pgdsctbl",   "pn",           "printim",
        "private",    "revtbl",    "revtim",     "rsidtbl",      "shpinst",
        "stylesheet", "subject",   "tc",         "themedata",    "title",
        "txe",        "xe",        "xmlnstbl"};
    for (std::string_view w : words)
        if (w == word) return true;
    return false;
}

// Good for a single Read: the stack, the tables and the failure flag are not reset between calls.
class TReader {
public:
    TReader(QTextDocument& document, const TRichEditLimits& limits)
        : FCursor(&document), FLimits(limits) {}

    bool Read(std::string_view rtf, std::string& error);

private:
    bool Fail(std::string text, size_t position);
    // Needs an open group. Read guarantees one, as its input starts with a brace and the outermost
    // state is not popped.
    TGroupState& State() { return FStack.back(); }
    void HandleWord(const TRtfToken& token);
    void HandleSymbol(const TRtfToken& token);
    void HandleText(std::string_view bytes, size_t position);
    void HandleFontTableText(std::string_view bytes);
    void HandleColorTableText(std::string_view bytes);
    bool CharWord(std::string_view word, bool hasParam, int param);
    bool ParaWord(std::string_view word, bool hasParam, int param);
    bool SpecialWord(std::string_view word, bool hasParam, int param);
    void AddBytes(std::string_view bytes);
    void AddChar(char16_t c);
    void EmitPendingCell();
    void AddUnicode(int value);
    void SkipFallback(std::string_view& bytes);
    void FlushBytes();
    void Flush();
    void EndParagraph();
    int CodePage() const;
    // The formats of the current state; the last one made is kept, as most runs repeat it.
    const QTextCharFormat& CharFormat();
    const QTextBlockFormat& BlockFormat();
    void ResetChar(TCharState& c) const;

    QTextCursor FCursor;
    TRichEditLimits FLimits;
    std::vector<TGroupState> FStack;
    std::map<int, TFont> FFonts;
    std::vector<TColor> FColors;
    int FDocumentCodePage = kDefaultCodePage;
    int FDefaultFont = -1;
    // The font-table entry being read.
    int FTableFont = -1;
    TColor FTableColor;
    // Text not yet in the document: bytes still in their code page, then UTF-16.
    std::string FBytes;
    // Taken when the bytes arrive, because the font in force may have changed by the time they are
    // converted.
    int FBytesCodePage = kDefaultCodePage;
    // What stands here was read before what stands in FBytes; whoever appends directly has to call
    // FlushBytes first to keep that order.
    std::u16string FRun;
    // Fallback characters still to drop after a \u.
    int FSkip = 0;
    // A cell ended; its tab comes before the next text of the row.
    bool FCellPending = false;
    // Summed over the whole document, not per picture.
    size_t FPictureBytes = 0;
    bool FFailed = false;
    std::string FError;
    // The cached format also depends on the font table, the colour table and the default font,
    // which the state comparison can't see; whatever changes one of them clears this flag.
    bool FHaveCharFormat = false;
    TCharState FCharFormatState;
    QTextCharFormat FCharFormat;
    bool FHaveBlockFormat = false;
    TParaState FBlockFormatState;
    QTextBlockFormat FBlockFormat;
};

bool TReader::Fail(std::string text, size_t position) {
    // Only the first fault is reported. The flag also ends the loop in Read.
    if (!FFailed) {
        FFailed = true;
        FError = std::move(text) + " at byte " + std::to_string(position);
    }
    return false;
}

bool TReader::Read(std::string_view rtf, std::string& error) {
    size_t start = 0;
    while (start < rtf.size() && (rtf[start] == ' ' || rtf[start] == '\t' || rtf[start] == '\r' || rtf[start] == '\n'))
        ++start;
    // Besides refusing other data, this makes sure that the first token opens a group, on which
    // State() relies.
    if (rtf.substr(start, 5) != "{\\rtf") {
        error = "The data is not rich text";
        return false;
    }
    TRtfScanner scanner(rtf.substr(start));
    // One edit block: a document on show is laid out once, not after every run of text.
    FCursor.beginEditBlock();
    while (!FFailed) {
        TRtfToken token = scanner.Next();
        // The scanner counts from the opening brace; adding the blanks skipped before it gives the
        // offset in the caller's input for error texts.
        token.Position += start;
        if (token.Kind == TRtfTokenKind::End) break;
        if (token.Kind == TRtfTokenKind::GroupOpen) {
            if (FStack.size() >= FLimits.MaxGroupDepth) {
                Fail("Groups are nested too deeply", token.Position);
                break;
            }
            // Text read before the brace needs no flush here: the copy has the same formats, and a
            // word that changes the character format flushes first.
            TGroupState next = FStack.empty() ? TGroupState() : State();
            next.Ignorable = false;
            next.AtStart = true;
            // A group ends the fallback of a \u.
            FSkip = 0;
            FStack.push_back(next);
            continue;
        }
        if (token.Kind == TRtfTokenKind::GroupClose) {
            // Has to come before the pop, as the pending text takes its format from the state
            // about to go.
            Flush();
            // A font entry may end with its brace instead of a semicolon. In {\f0{\*\falt
            // Arial}Times;} the inner group has become Skip by the time it closes, so font 0 stays
            // current and still receives "Times".
            if (State().Destination == TDestination::FontTable) FTableFont = -1;
            // The outermost brace ends the document and whatever follows is ignored. Its state
            // stays on the stack for the final flush and block format below.
            if (FStack.size() == 1) break;
            FStack.pop_back();
            FSkip = 0;
            continue;
        }
        TGroupState& state = State();
        bool wasStart = state.AtStart;
        // "\*" doesn't count as content, so the word right after it still sees itself as first in
        // the group.
        if (!(token.Kind == TRtfTokenKind::Symbol && token.Text == "*")) state.AtStart = false;
        switch (token.Kind) {
            case TRtfTokenKind::Word:
                if (wasStart && state.Ignorable && state.Destination != TDestination::Skip) {
                    // An unknown destination after "\*" is skipped; the few we read are handled below.
                    if (token.Text != "fldrslt" && token.Text != "shptxt") {
                        Flush();
                        state.Destination = TDestination::Skip;
                        break;
                    }
                }
                HandleWord(token);
                break;
            case TRtfTokenKind::Symbol: HandleSymbol(token); break;
            case TRtfTokenKind::Text: HandleText(token.Text, token.Position); break;
            case TRtfTokenKind::Binary:
                if (token.Short) {
                    Fail("\\bin data runs past the end", token.Position);
                    break;
                }
                // Limits each \bin block on its own; the picture total is checked separately
                // below.
                if (token.Text.size() > FLimits.MaxBinaryBytes) {
                    Fail("\\bin data is too large", token.Position);
                    break;
                }
                if (state.Destination == TDestination::Picture) {
                    FPictureBytes += token.Text.size();
                    if (FPictureBytes > FLimits.MaxPictureBytes) Fail("Picture data is too large", token.Position);
                }
                // Binary data shows nothing, wherever it stands.
                break;
            default: break;
        }
    }
    if (!FStack.empty()) {
        // The last paragraph ends with the document, with or without its closing brace.
        Flush();
        // This runs after a fault as well, so the text read up to then is kept and its paragraph
        // formatted.
        FCursor.setBlockFormat(BlockFormat());
    }
    FCursor.endEditBlock();
    error = FError;
    return !FFailed;
}

void TReader::HandleWord(const TRtfToken& token) {
    TGroupState& state = State();
    std::string_view word = token.Text;
    int param = token.Param;
    bool hasParam = token.HasParam;
    // Tested before the fallback count, so words in a skipped group have no effect at all.
    if (state.Destination == TDestination::Skip) return;
    if (FSkip > 0) {
        // A control word counts as one fallback character.
        --FSkip;
        return;
    }
    // Words in these tables can alter a font or colour that the cached format was built from.
    if (state.Destination == TDestination::FontTable || state.Destination == TDestination::ColorTable)
        FHaveCharFormat = false;
    if (state.Destination == TDestination::FontTable) {
        if (word == "f" && hasParam) {
            FTableFont = param;
            FFonts[param];
        } else if (word == "fcharset" && hasParam && FTableFont >= 0) {
            int cp = CharsetCodePage(param);
            // Fills the code page only if none is set, while \cpg overwrites it, so \cpg wins
            // whichever of the two comes first.
            if (cp != 0 && FFonts[FTableFont].CodePage == 0) FFonts[FTableFont].CodePage = cp;
        } else if (word == "cpg" && hasParam && FTableFont >= 0) {
            FFonts[FTableFont].CodePage = param;
        }
        return;
    }
    if (state.Destination == TDestination::ColorTable) {
        // A word without a number has Param 0, so a bare \red gives 0; \red300 gives 255.
        int value = std::max(0, std::min(255, param));
        if (word == "red") FTableColor.Red = value;
        else if (word == "green") FTableColor.Green = value;
        else if (word == "blue") FTableColor.Blue = value;
        return;
    }
    // Words that describe the picture are dropped; only the size of its data matters here.
    if (state.Destination == TDestination::Picture) return;
    if (word == "fonttbl") {
        Flush();
        state.Destination = TDestination::FontTable;
        return;
    }
    if (word == "colortbl") {
        Flush();
        state.Destination = TDestination::ColorTable;
        FColors.clear();
        FTableColor = TColor();
        FHaveCharFormat = false;
        return;
    }
    if (word == "pict") {
        Flush();
        state.Destination = TDestination::Picture;
        return;
    }
    // These are skipped even without a "\*" before them.
    if (IsSkippedDestination(word)) {
        Flush();
        state.Destination = TDestination::Skip;
        return;
    }
    if (SpecialWord(word, hasParam, param)) return;
    if (CharWord(word, hasParam, param)) return;
    // The result is not needed: a word that none of the three know has no effect, and the text
    // after it is still read.
    ParaWord(word, hasParam, param);
}

bool TReader::SpecialWord(std::string_view word, bool hasParam, int param) {
    if (word == "row" || word == "nestrow") {
        // Drops the tab owed by the last cell. "A\cell B\cell\row" gives "A", a tab and "B": the
        // first tab is written when B arrives, the second is cancelled here.
        FCellPending = false;
        EndParagraph();
    } else if (word == "par" || word == "sect" || word == "page") {
        EndParagraph();
    } else if (word == "line") {
        // Qt takes U+2028 as a line break within the paragraph, so the block and its format go on.
        AddChar(u'\u2028');
    } else if (word == "tab") {
        AddChar(u'\t');
    } else if (word == "cell" || word == "nestcell") {
        // Cells are separated by a tab; the row's end needs none.
        if (!State().Char.Hidden) FCellPending = true;
    } else if (word == "u" && hasParam) {
        AddUnicode(param);
        FSkip = State().Char.UnicodeSkip;
    } else if (word == "uc" && hasParam) {
        State().Char.UnicodeSkip = std::max(0, std::min(param, 16));
    } else if (word == "ansicpg" && hasParam) {
        FDocumentCodePage = param;
    } else if (word == "ansi") {
        FDocumentCodePage = kDefaultCodePage;
    } else if (word == "mac") {
        FDocumentCodePage = 10000;
    } else if (word == "pc") {
        FDocumentCodePage = 437;
    } else if (word == "pca") {
        FDocumentCodePage = 850;
    } else if (word == "deff" && hasParam) {
        FDefaultFont = param;
        // A cached format may have been built with the former default font.
        FHaveCharFormat = false;
    } else if (word == "emdash") {
        AddChar(u'\u2014');
    } else if (word == "endash") {
        AddChar(u'\u2013');
    } else if (word == "bullet") {
        AddChar(u'\u2022');
    } else if (word == "lquote") {
        AddChar(u'\u2018');
    } else if (word == "rquote") {
        AddChar(u'\u2019');
    } else if (word == "ldblquote") {
        AddChar(u'\u201C');
    } else if (word == "rdblquote") {
        AddChar(u'\u201D');
    } else if (word == "emspace") {
        AddChar(u'\u2003');
    } else if (word == "enspace") {
        AddChar(u'\u2002');
    } else if (word == "qmspace") {
        AddChar(u'\u2005');
    } else {
        return false;
    }
    return true;
}

bool TReader::CharWord(std::string_view word, bool hasParam, int param) {
    TCharState& c = State().Char;
    // "\b" and "\b1" switch on, "\b0" switches off.
    bool on = !hasParam || param != 0;
    TCharState before = c;
    if (word == "plain") ResetChar(c);
    else if (word == "b") c.Bold = on;
    else if (word == "i") c.Italic = on;
    else if (word == "ulnone") c.Underline = false;
    else if (word.substr(0, 2) == "ul" && word != "ulc") c.Underline = on;
    else if (word == "strike" || word == "striked") c.Strike = on;
    else if (word == "v") c.Hidden = on;
    else if (word == "f" && hasParam) c.Font = param;
    else if (word == "fs" && hasParam) c.Size = param > 0 ? std::min(param, 3276) : kDefaultFontSize;
    else if (word == "cf" && hasParam) c.Color = param;
    else if ((word == "cb" || word == "highlight" || word == "chcbpat") && hasParam) c.Back = param;
    else return false;
    // The text read so far keeps the format it was read with.
    TCharState after = c;
    // Flush reads the format from the top state itself, which c refers to, so the old values go
    // back in for the duration of the call.
    c = before;
    Flush();
    c = after;
    return true;
}

bool TReader::ParaWord(std::string_view word, bool hasParam, int param) {
    // No flush is needed here: paragraph settings are read when the paragraph ends, so those in
    // force at its \par apply to the whole of it.
    TParaState& p = State().Para;
    // A word without a number means 0. The bounds are 22 inches either way.
    int value = hasParam ? std::max(-31680, std::min(param, 31680)) : 0;
    if (word == "pard") p = TParaState();
    else if (word == "ql") p.Alignment = Qt::AlignLeft;
    else if (word == "qr") p.Alignment = Qt::AlignRight;
    else if (word == "qc") p.Alignment = Qt::AlignHCenter;
    else if (word == "qj") p.Alignment = Qt::AlignJustify;
    else if (word == "li") p.LeftIndent = value;
    else if (word == "ri") p.RightIndent = value;
    else if (word == "fi") p.FirstIndent = value;
    else if (word == "sb") p.SpaceBefore = value;
    else if (word == "sa") p.SpaceAfter = value;
    else return false;
    return true;
}

void TReader::HandleSymbol(const TRtfToken& token) {
    TGroupState& state = State();
    char c = token.Text.empty() ? 0 : token.Text[0];
    // Handled ahead of the skip and fallback tests, as it marks the group and is no character.
    if (c == '*') {
        if (state.AtStart) state.Ignorable = true;
        return;
    }
    if (state.Destination == TDestination::Skip) return;
    // A \'xx or an escaped character counts as one fallback character.
    if (FSkip > 0) {
        --FSkip;
        return;
    }
    if (state.Destination == TDestination::Picture) return;
    if (state.Destination == TDestination::FontTable) {
        if (c == '\'' && token.HasParam) {
            char byte = static_cast<char>(token.Param);
            HandleFontTableText(std::string_view(&byte, 1));
        }
        return;
    }
    if (state.Destination == TDestination::ColorTable) return;
    switch (c) {
        case '\\':
        case '{':
        // These go in as bytes, not through AddChar, because they can be the second half of a
        // double-byte character. In code page 932, \'83 followed by "\\" gives the bytes 83 5C, a
        // single katakana letter, which only converts if both stay together.
        case '}': AddBytes(token.Text); break;
        case '~': AddChar(u'\u00A0'); break;
        case '_': AddChar(u'\u2011'); break;
        case '\r':
        case '\n': EndParagraph(); break;
        case '\t': AddChar(u'\t'); break;
        case '\'':
            if (token.HasParam) {
                char byte = static_cast<char>(token.Param);
                // Just collected here; the two bytes of a double-byte character usually come as
                // two symbols and are converted together later.
                AddBytes(std::string_view(&byte, 1));
            }
            break;
        default: break;  // "\-" optional hyphen, "\:" and "\|" show nothing
    }
}

void TReader::SkipFallback(std::string_view& bytes) {
    // A run shorter than the count uses up part of it and leaves the rest for the next token: with
    // 3 to drop, "ab" leaves 1.
    size_t n = std::min(bytes.size(), static_cast<size_t>(FSkip));
    bytes.remove_prefix(n);
    FSkip -= static_cast<int>(n);
}

void TReader::HandleText(std::string_view bytes, size_t position) {
    TGroupState& state = State();
    switch (state.Destination) {
        case TDestination::Skip: return;
        case TDestination::FontTable: HandleFontTableText(bytes); return;
        case TDestination::ColorTable: HandleColorTableText(bytes); return;
        case TDestination::Picture:
            // Counts the hex digits as they stand, so a picture written in hex uses two bytes of
            // the limit for each byte of its data.
            FPictureBytes += bytes.size();
            if (FPictureBytes > FLimits.MaxPictureBytes) Fail("Picture data is too large", position);
            return;
        case TDestination::Text: break;
    }
    if (FSkip > 0) SkipFallback(bytes);
    if (!bytes.empty()) AddBytes(bytes);
}

void TReader::HandleFontTableText(std::string_view bytes) {
    FHaveCharFormat = false;
    if (FTableFont < 0) return;
    for (char c : bytes) {
        // The semicolon ends the entry; further text is ignored until the next \f names a font.
        if (c == ';') {
            FTableFont = -1;
            return;
        }
        std::string& name = FFonts[FTableFont].Name;
        // Caps the name, so a table without semicolons can't make it grow with the input.
        if (name.size() < 256) name += c;
    }
}

void TReader::HandleColorTableText(std::string_view bytes) {
    FHaveCharFormat = false;
    for (char c : bytes) {
        // Each semicolon closes one entry, so the position in FColors is the number used by \cf.
        // ";\red255\green0\blue0;" makes entry 0 automatic and entry 1 red.
        if (c != ';') continue;
        if (FColors.size() < 4096) FColors.push_back(FTableColor);
        FTableColor = TColor();
    }
}

// The font's own code page comes first, with the default font standing in where none is set, then
// the document's.
int TReader::CodePage() const {
    int font = FStack.empty() ? -1 : FStack.back().Char.Font;
    if (font < 0) font = FDefaultFont;
    auto it = FFonts.find(font);
    if (it != FFonts.end() && it->second.CodePage != 0) return it->second.CodePage;
    return FDocumentCodePage;
}

void TReader::AddBytes(std::string_view bytes) {
    // Hidden text leaves before the pending tab is looked at, so the tab waits for the next
    // visible text.
    if (State().Char.Hidden) return;
    EmitPendingCell();
    int codePage = CodePage();
    // An \ansicpg or \deff between two runs can change the code page without a flush; the older
    // bytes are converted under their own first.
    if (!FBytes.empty() && codePage != FBytesCodePage) FlushBytes();
    FBytesCodePage = codePage;
    FBytes.append(bytes);
}

void TReader::EmitPendingCell() {
    if (!FCellPending) return;
    FCellPending = false;
    FlushBytes();
    FRun.push_back(u'\t');
}

void TReader::AddChar(char16_t c) {
    if (State().Char.Hidden) return;
    EmitPendingCell();
    FlushBytes();
    FRun.push_back(c);
}

void TReader::AddUnicode(int value) {
    // Values above 32767 are written as negative numbers.
    if (value < 0) value += 65536;
    if (value < 0 || value > 0xFFFF) return;
    AddChar(static_cast<char16_t>(value));
}

void TReader::FlushBytes() {
    if (FBytes.empty()) return;
    std::u16string text;
    try {
        text = Rtl::CodePageToWide(FBytes, FBytesCodePage);
    } catch (const Rtl::ECodePageError&) {
        // A code page without a converter, which a file can name freely, is read as 1252 rather
        // than losing the text.
        text = Rtl::CodePageToWide(FBytes, kDefaultCodePage);
    }
    FRun += text;
    FBytes.clear();
}

void TReader::Flush() {
    FlushBytes();
    if (FRun.empty()) return;
    // The whole run gets one format, that of the top state, which is why callers flush before they
    // change or pop it.
    FCursor.insertText(QString::fromUtf16(FRun.data(), static_cast<qsizetype>(FRun.size())), CharFormat());
    FRun.clear();
}

void TReader::EndParagraph() {
    // A hidden paragraph mark doesn't break the paragraph; the text around it runs together.
    if (State().Char.Hidden) return;
    EmitPendingCell();
    Flush();
    // Formats the block just finished. The new block starts with the same format and gets its own
    // when it ends in turn.
    FCursor.setBlockFormat(BlockFormat());
    FCursor.insertBlock(BlockFormat(), CharFormat());
}

void TReader::ResetChar(TCharState& c) const {
    int skip = c.UnicodeSkip;
    c = TCharState();
    c.Font = FDefaultFont;
    c.UnicodeSkip = skip;
}

const QTextCharFormat& TReader::CharFormat() {
    const TCharState& c = FStack.back().Char;
    // The reference returned stays the same object and its content changes with the next rebuild,
    // so use it at once.
    if (FHaveCharFormat && c == FCharFormatState) return FCharFormat;
    QTextCharFormat format;
    int font = c.Font < 0 ? FDefaultFont : c.Font;
    auto it = FFonts.find(font);
    if (it != FFonts.end() && !it->second.Name.empty())
        format.setFontFamilies({QString::fromStdString(Rtl::Trim(it->second.Name))});
    format.setFontPointSize(c.Size / 2.0);
    if (c.Bold) format.setFontWeight(QFont::Bold);
    if (c.Italic) format.setFontItalic(true);
    if (c.Underline) format.setFontUnderline(true);
    if (c.Strike) format.setFontStrikeOut(true);
    auto color = [this](int index, QColor& out) {
        // Index 0, an index outside the table and an automatic entry all leave the colour unset,
        // so the view's default shows.
        if (index <= 0 || static_cast<size_t>(index) >= FColors.size() || FColors[index].Auto()) return false;
        const TColor& t = FColors[index];
        // An entry that gave only some components has -1 in the others, which count as 0.
        out = QColor(std::max(0, t.Red), std::max(0, t.Green), std::max(0, t.Blue));
        return true;
    };
    QColor value;
    if (color(c.Color, value)) format.setForeground(value);
    if (color(c.Back, value)) format.setBackground(value);
    FHaveCharFormat = true;
    FCharFormatState = c;
    FCharFormat = format;
    return FCharFormat;
}

const QTextBlockFormat& TReader::BlockFormat() {
    const TParaState& p = FStack.back().Para;
    // The state alone decides this format, so unlike the character format it needs no clearing
    // from outside.
    if (FHaveBlockFormat && p == FBlockFormatState) return FBlockFormat;
    QTextBlockFormat format;
    format.setAlignment(p.Alignment);
    format.setLeftMargin(p.LeftIndent / kTwipsPerPixel);
    format.setRightMargin(p.RightIndent / kTwipsPerPixel);
    format.setTextIndent(p.FirstIndent / kTwipsPerPixel);
    format.setTopMargin(p.SpaceBefore / kTwipsPerPixel);
    format.setBottomMargin(p.SpaceAfter / kTwipsPerPixel);
    FHaveBlockFormat = true;
    FBlockFormatState = p;
    FBlockFormat = format;
    return FBlockFormat;
}

}  // namespace

int CharsetCodePage(int charset) {
    switch (charset) {
        case 0: return 1252;
        case 2: return 1252;  // symbol fonts: the bytes stand as they are
        case 77: return 10000;
        case 128: return 932;
        case 129: return 949;
        case 130: return 1361;
        case 134: return 936;
        case 136: return 950;
        case 161: return 1253;
        case 162: return 1254;
        case 163: return 1258;
        case 177: return 1255;
        case 178: return 1256;
        case 186: return 1257;
        case 204: return 1251;
        case 222: return 874;
        case 238: return 1250;
        case 255: return 437;
        default: return 0;
    }
}

bool ReadRichText(std::string_view rtf, QTextDocument& document, std::string& error, const TRichEditLimits& limits) {
    bool undo = document.isUndoRedoEnabled();
    // Qt drops the undo history here, so the load can't be undone; the caller's setting comes back
    // below on success and failure alike.
    document.setUndoRedoEnabled(false);
    // Comes before the check of the input, so data that is not rich text leaves an empty document.
    document.clear();
    TReader reader(document, limits);
    bool ok = reader.Read(rtf, error);
    document.setUndoRedoEnabled(undo);
    return ok;
}
