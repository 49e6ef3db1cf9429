#pragma once
// What every node of the header grammar stands on: the node base and the result pairs a parse
// produces, the end-of-input exception, the address records built from the pairs, and the keywords
// the grammar (and the message views) compare against.

#include "JubObjectList.h"
#include "MdoDriver.h"
#include "MimeResourceString.h"
#include "RtlException.h"

#include <string>
#include <vector>

class TMimeStream;

// Raised by every reader that meets the 0 that ends the header text.
class EMimeEndOfMessage : public Rtl::Exception {
public:
    EMimeEndOfMessage() : Rtl::Exception(MimeResourceString::SUnhandledEndOfMessage) {}
    const char* ClassName() const noexcept override { return "EMimeEndOfMessage"; }
};

// A grammar node: Evaluate either matches at the stream's position, sets Text and advances past
// the match, or fails and leaves the position where it was.
class TExpExpression {
public:
    virtual ~TExpExpression() = default;
    // The text of the last successful match; empty after a failed one.
    std::string Text;

    virtual bool Evaluate(TMimeStream& stream) = 0;
    virtual void Clear() { Text.clear(); }
};

// Name and value pairs in the order the productions added them; duplicates allowed.
class TExpResultCollection {
public:
    void AddPair(const std::string& name, const std::string& value);
    // Walk the pairs in order; false after the last.
    bool FirstPair(std::string& name, std::string& value);
    bool NextPair(std::string& name, std::string& value);
    void Clear();
    int32_t Count() const { return FCount; }

private:
    Rtl::TStringList FNames;
    Rtl::TStringList FValues;
    int32_t FCount = 0;
    int32_t FCursor = 0;
};

// An Internet address read from a header; always of type "SMTP".
class TMimeAddress : public TMdoAddress {};

class TMimeAddressCollection : public TMdoAddressCollection {
public:
    TMdoAddress* First() override;
    TMdoAddress* Next() override;
    void Add(std::unique_ptr<TMimeAddress> address);
    void Clear();

private:
    TJubObjectList<TMimeAddress> FList;
    // Index of the current address; -1 before the first.
    int32_t FCursor = -1;
};

// Builds addresses from the pairs: "name" starts an address (taking a directly following
// "address"), a lone "address" is one; empty ones are dropped. True when there was any pair.
bool ResultsToAddresses(TExpResultCollection& results, TMimeAddressCollection& addresses);

// ---- Keywords

inline constexpr const char* cAddress = "address";
inline constexpr const char* cAt = "@";
inline constexpr const char* cBackslash = "\\";
inline constexpr const char* cEmpty = "";
inline constexpr const char* cBy = "by";
inline constexpr const char* cB = "B";
inline constexpr const char* cColon = ":";
inline constexpr const char* cCommand = "command";
inline constexpr const char* cGreaterThan = ">";
inline constexpr const char* cCloseParen = ")";
inline constexpr const char* cCloseBracket = "]";
inline constexpr const char* cComma = ",";
inline constexpr const char* cMinus = "-";
inline constexpr const char* cExe = "exe";
inline constexpr const char* cFor = "for";
inline constexpr const char* cFrom = "from";
inline constexpr const char* cFtp = "ftp";
inline constexpr const char* cHttp = "http";
inline constexpr const char* cHtml = "html";
inline constexpr const char* cId = "id";
inline constexpr const char* cMailto = "mailto";
inline constexpr const char* cMessage = "message";
inline constexpr const char* cName = "name";
inline constexpr const char* cBlank = " ";
inline constexpr const char* cOpen = "open";
inline constexpr const char* cOpenParen = "(";
inline constexpr const char* cOpenBracket = "[";
inline constexpr const char* cLessThan = "<";
inline constexpr const char* cPercent = "%";
inline constexpr const char* cPeriod = ".";
inline constexpr const char* cSystemRoot = "SystemRoot%\\";
inline constexpr const char* cPlain = "plain";
inline constexpr const char* cQuote = "\"";
inline constexpr const char* cReceived = "received";
inline constexpr const char* cRouteAddress = "routeaddress";
inline constexpr const char* cRtf = "rtf";
inline constexpr const char* cSave = "save";
inline constexpr const char* cSemicolon = ";";
inline constexpr const char* cShell = "shell";
inline constexpr const char* cSlash = "/";
inline constexpr const char* cSpace = " ";
inline constexpr const char* cTo = "To";
inline constexpr const char* cText = "text";
inline constexpr const char* cTwoBlanks = "  ";
inline constexpr const char* cVia = "via";
inline constexpr const char* cWith = "with";
inline constexpr const char* cXMapi = "x-mapi";
