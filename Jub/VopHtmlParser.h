#pragma once
// An event-driven HTML tokenizer: one pass over a document, reporting tags with their
// attributes, text, comments, script content and declarations as it meets them. It never reads
// outside the document and always moves forward, whatever the input.

#include "MemoryStream.h"
#include "RtlText.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// The HTML 4 names of the characters 34, 38, 60, 62 and 160 to 255; empty for every other code.
extern const char* const EntityNames[256];

class TVopHtmlParser {
public:
    // Error kinds reported through OnError.
    static constexpr int heUnexpectedEnd = 1;  // or a broken tag
    static constexpr int heCommentNotClosed = 2;
    static constexpr int heLessThanInTag = 4;
    static constexpr int heGreaterThanInText = 5;
    static constexpr int heScriptNotClosed = 6;

    using TTextEvent = std::function<void(TVopHtmlParser& sender, std::string_view text)>;
    using TTagEvent =
        std::function<void(TVopHtmlParser& sender, std::string_view name, const Rtl::TStringList& attributes)>;
    // Position is 1-based; setting abort ends the parse.
    using TErrorEvent = std::function<void(TVopHtmlParser& sender, int kind, bool& abort, int64_t position)>;

    // The texts handed to the events are valid during the call only.
    TTextEvent OnRaw;
    TErrorEvent OnError;
    TTagEvent OnTag;    // attributes as name=value, decoded; an end tag's name keeps its "/"
    TTextEvent OnText;  // trimmed and decoded, never empty
    TTextEvent OnComment;
    TTextEvent OnScript;
    TTextEvent OnDeclaration;

    bool DecodeEntities = true;
    // False hands OnTag no attributes, for a reader that needs only the tag names.
    bool TagAttributes = true;

    // The whole stream, from its start whatever its position.
    void Parse(const TMemoryStream& stream);
    void Parse(std::string_view document);

    // With DecodeEntities, the text with its character references replaced (references by
    // number give the Unicode character, in UTF-8); otherwise the text as it is.
    std::string DecodeText(std::string_view text) const;

private:
    enum class TState { Normal, InScript, CommentInScript };

    void ParseComment();
    void ParseTag();
    void ParseText();
    void ParseScript();
    // Reads the attributes from FPos; the position of the closing ">" or npos after an error.
    size_t ParseAttributes(bool collect);
    void SkipLineBreak();
    void Error(int kind, size_t position);

    std::string_view FDoc;
    size_t FPos = 0;
    TState FState = TState::Normal;
    bool FAborted = false;
    Rtl::TStringList FAttributes;
};
