#pragma once
// The generated mail of the synchronisation benchmark: realistic messages (plain and HTML bodies
// over a Zipf vocabulary, threads of six with a few senders each, attachments and Cc on some)
// spread over the Inbox, its subfolders, Sent Items and an archive, dated over two years.

#include "MdoFixtureDriver.h"

#include <functional>
#include <string>
#include <vector>

struct TPerson {
    std::string Name, Address;
};

// One generated message, whichever store it goes to.
struct TBenchMessage {
    int Number = 0;
    int Thread = 0;
    std::string Folder;
    std::string Subject;
    TPerson From;
    std::vector<TPerson> To, Cc;
    bool Sent = false;
    bool Unread = true;
    std::string Body;
    bool Html = false;
    std::string AttachmentName;
    int AttachmentSize = 0;
    int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0;
};

// Seven folders, one in three messages with an HTML body, 80-380 words, threads of six with a few
// senders each out of 400 people, one in eight with a 2-22 KB attachment, a quarter with a Cc.
void Generate(int count, const std::function<void(const TBenchMessage&)>& take);
// The message in the fixture driver's store model.
void AddToFixture(MdoFixture::TFixtureDriver& driver, const TBenchMessage& b);
