#pragma once
// The generated mail of the benchmarks, shaped like a user's real mail: sizes with a median of
// about 3.5 KB and a long tail, 20 to 35 header fields with several Received lines, threads linked
// by In-Reply-To and References with quoted text, mailing lists with their List fields and
// footers, a fifth with an HTML part (alone or beside the text), attachments on one in a hundred,
// quoted-printable and base64 parts, mostly one recipient, words of a Zipf-like vocabulary of
// 40,000 with common word pairs. Spread over the Inbox, its subfolders, Sent Items and an archive,
// dated over two years. The same count gives the same mail.

#include "MdoFixtureDriver.h"

#include <functional>
#include <string>
#include <vector>

struct TPerson {
    std::string Name, Address;
};

struct TBenchAttachment {
    std::string Name, MimeType, Data;
};

// One generated message, whichever store it goes to. Texts are UTF-8.
struct TBenchMessage {
    int Number = 0;
    std::string Folder;
    std::string Subject;
    // Without angle brackets.
    std::string MessageId;
    TPerson From;
    std::vector<TPerson> To, Cc;
    bool Sent = false;
    bool Unread = false;
    // The plain text; empty when the message has only an HTML body.
    std::string Body;
    // The HTML text; empty when there is none.
    std::string Html;
    // The charset the file declares for its text parts.
    std::string Charset;
    std::vector<TBenchAttachment> Attachments;
    // UTC.
    int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;
    // The header block of the file, and the whole RFC 822 file.
    std::string Headers;
    std::string File;
};

void Generate(int count, const std::function<void(const TBenchMessage&)>& take);
// The messages numbered from `first` on, `count` of them, dated as the mail of a generation of
// first + count messages: later mail for a store of the first ones, made without them (the
// conversations start afresh).
void GenerateFrom(int first, int count, const std::function<void(const TBenchMessage&)>& take);
// The message in the fixture driver's store model.
void AddToFixture(MdoFixture::TFixtureDriver& driver, const TBenchMessage& b);
