#include "MdoHtmlBound.h"

#include "RtlText.h"

#include <algorithm>
#include <array>
#include <map>
#include <vector>

namespace {

constexpr std::u16string_view kCutNote =
    u"<hr><p><i>Only the first part of this message is shown.</i> "
    u"<a href=\"pelmara-show-whole:\">Show the whole message</a></p>";

// The layout weight of one character by the number of tables around it: about 2.4 to the depth
// (measured in the viewer).
constexpr std::array<size_t, kMdoMaxTableDepth + 1> kWeightAtDepth = {1, 2, 6, 14, 33, 80, 190};
// A tag weighs as much as this many characters.
constexpr size_t kTagWeight = 4;

bool IsNameChar(char16_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool IsOneOf(std::u16string_view name, std::initializer_list<std::u16string_view> names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

bool IsVoid(std::u16string_view name) {
    return IsOneOf(name, {u"area", u"base", u"basefont", u"br", u"col", u"embed", u"frame", u"hr", u"img", u"input",
                          u"isindex", u"keygen", u"link", u"meta", u"param", u"source", u"track", u"wbr"});
}

bool IsTablePart(std::u16string_view name) {
    return IsOneOf(name, {u"tr", u"td", u"th", u"tbody", u"thead", u"tfoot", u"caption", u"colgroup", u"col"});
}

// The elements that an opening name closes when they are innermost, as the parser does.
bool ClosesOnOpen(std::u16string_view opened, std::u16string_view innermost) {
    if (opened == u"td" || opened == u"th") return IsOneOf(innermost, {u"td", u"th"});
    if (opened == u"tr") return IsOneOf(innermost, {u"td", u"th", u"tr"});
    if (IsOneOf(opened, {u"tbody", u"thead", u"tfoot"}))
        return IsOneOf(innermost, {u"td", u"th", u"tr", u"tbody", u"thead", u"tfoot"});
    if (opened == u"li") return IsOneOf(innermost, {u"p", u"li"});
    if (opened == u"dt" || opened == u"dd") return IsOneOf(innermost, {u"p", u"dt", u"dd"});
    if (opened == u"p" || opened == u"option") return innermost == opened;
    if (opened == u"table") return innermost == u"p";
    return false;
}

class TBounder {
public:
    TBounder(std::u16string_view in, size_t maxWeight) : FIn(in), FMaxWeight(maxWeight) {}

    TMdoBoundedHtml Run() {
        FOut.Html.reserve(std::min(FIn.size(), FMaxWeight ? FMaxWeight * 2 : FIn.size()) + kCutNote.size());
        size_t at = 0;
        while (at < FIn.size()) {
            bool tag = FIn[at] == '<';
            FWeight += kWeightAtDepth[FTables] * (tag ? kTagWeight : 1);
            if (FMaxWeight && FWeight > FMaxWeight) {
                Cut();
                break;
            }
            if (tag) at = Markup(at);
            else FOut.Html += FIn[at++];
        }
        return std::move(FOut);
    }

private:
    struct TOpen {
        std::u16string Name;
        bool Kept;
    };

    // Copies a tag or comment from its "<" to its end with every further "<" escaped.
    void CopyEscaped(size_t from, size_t to) {
        FOut.Html += '<';
        for (size_t i = from + 1; i < to; ++i) {
            if (FIn[i] == '<') FOut.Html += u"&lt;";
            else FOut.Html += FIn[i];
        }
    }

    // The end of a tag that starts at from: after its ">", or the end of the text. A quoted
    // attribute value runs to its closing quote.
    size_t TagEnd(size_t from) const {
        char16_t previous = 0;
        for (size_t i = from; i < FIn.size(); ++i) {
            char16_t c = FIn[i];
            if (c == '>') return i + 1;
            if ((c == '"' || c == '\'') && previous == '=') {
                size_t close = FIn.find(c, i + 1);
                if (close == std::u16string_view::npos) return FIn.size();
                i = close;
                previous = c;
                continue;
            }
            if (c != ' ' && c != '\t' && c != '\r' && c != '\n') previous = c;
        }
        return FIn.size();
    }

    size_t Markup(size_t at) {
        std::u16string_view rest = FIn.substr(at);
        if (rest.starts_with(u"<!--")) {
            size_t close = FIn.find(u"-->", at + 4);
            size_t end = close == std::u16string_view::npos ? FIn.size() : close + 3;
            CopyEscaped(at, end);
            return end;
        }
        bool closing = rest.size() > 1 && rest[1] == '/';
        size_t nameAt = at + (closing ? 2 : 1);
        bool declaration = !closing && rest.size() > 1 && (rest[1] == '!' || rest[1] == '?');
        if (!declaration && (nameAt >= FIn.size() || !IsNameChar(FIn[nameAt]))) {
            // Not markup: text, and never a tag to the engine.
            FOut.Html += u"&lt;";
            return at + 1;
        }
        size_t end = TagEnd(nameAt);
        if (declaration) {
            CopyEscaped(at, end);
            return end;
        }
        std::u16string name;
        for (size_t i = nameAt; i < end && IsNameChar(FIn[i]); ++i) name += Rtl::AsciiLower(FIn[i]);
        // The engine takes a link element for a container and hides all that follows it; what it
        // links to is never fetched anyway.
        if (name == u"link") return end;
        bool selfClosed = end >= 2 && FIn[end - 1] == '>' && FIn[end - 2] == '/';
        bool keep = closing ? Close(name) : Open(name, selfClosed || IsVoid(name));
        if (keep) CopyEscaped(at, end);
        else FOut.Html += Replacement(name, closing);
        return end;
    }

    // What a tag that is left out leaves behind, so that flattened cells and rows stay apart.
    static std::u16string_view Replacement(std::u16string_view name, bool closing) {
        if (name == u"table" || name == u"tr") return u"<br>";
        if (!closing && (name == u"td" || name == u"th")) return u" ";
        return u"";
    }

    // Whether the engine gets the opening tag.
    bool Open(const std::u16string& name, bool empty) {
        while (!FOpen.empty() && ClosesOnOpen(name, FOpen.back().Name)) Pop();
        bool inDroppedTable = !FTableKept.empty() && !FTableKept.back();
        bool keep = FOpen.size() < static_cast<size_t>(kMdoMaxElementDepth);
        if (name == u"table") keep = keep && !inDroppedTable && FTables < kMdoMaxTableDepth;
        else if (IsTablePart(name)) keep = keep && !inDroppedTable;
        if (empty) return keep;
        FOpen.push_back({name, keep});
        ++FCount[name];
        if (name == u"table") {
            FTableKept.push_back(keep);
            if (keep) ++FTables;
        }
        return keep;
    }

    // Whether the engine gets the closing tag: it closes the innermost open element of its name
    // and those inside it; one that closes nothing passes unchanged.
    bool Close(const std::u16string& name) {
        auto count = FCount.find(name);
        if (count == FCount.end() || count->second == 0) return true;
        while (FOpen.back().Name != name) Pop();
        bool kept = FOpen.back().Kept;
        Pop();
        return kept;
    }

    void Pop() {
        const TOpen& top = FOpen.back();
        --FCount[top.Name];
        if (top.Name == u"table") {
            if (FTableKept.back()) --FTables;
            FTableKept.pop_back();
        }
        FOpen.pop_back();
    }

    void Cut() {
        for (auto open = FOpen.rbegin(); open != FOpen.rend(); ++open)
            if (open->Kept) FOut.Html += u"</" + open->Name + u">";
        FOut.Html += kCutNote;
        FOut.Cut = true;
    }

    std::u16string_view FIn;
    size_t FMaxWeight;
    size_t FWeight = 0;
    TMdoBoundedHtml FOut;
    std::vector<TOpen> FOpen;
    std::map<std::u16string, size_t> FCount;
    // One entry per open table: whether the engine gets it.
    std::vector<bool> FTableKept;
    // Open tables that the engine gets.
    int FTables = 0;
};

}  // namespace

TMdoBoundedHtml BoundHtml(std::u16string_view html, size_t maxWeight) { return TBounder(html, maxWeight).Run(); }
