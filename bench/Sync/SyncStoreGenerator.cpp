#include "SyncStoreGenerator.h"

#include <random>

namespace {

constexpr int kVocabulary = 20000;

std::string WordOf(int rank) {
    std::string w;
    for (int x = rank + 1; x; x /= 23) w += static_cast<char>('a' + x % 23);
    return w;
}

// Words that follow a Zipf law over the vocabulary, as mail text roughly does.
class TText {
public:
    TText() : FRandom(4711) {
        std::vector<double> weights(kVocabulary);
        for (int i = 0; i < kVocabulary; ++i) weights[i] = 1.0 / (i + 1);
        FWords = std::discrete_distribution<int>(weights.begin(), weights.end());
    }
    std::string Words(int count) {
        std::string text;
        for (int i = 0; i < count; ++i) {
            if (i) text += (i % 12 == 0) ? ".\n" : " ";
            text += WordOf(FWords(FRandom));
        }
        return text;
    }
    int Below(int n) { return static_cast<int>(FRandom() % static_cast<unsigned>(n)); }

private:
    std::mt19937 FRandom;
    std::discrete_distribution<int> FWords;
};

const char* const kFolders[] = {"Inbox",       "Inbox",      "Inbox",       "Inbox/Projects",
                                "Inbox/Lists", "Sent Items", "Archive/2023"};

}  // namespace

void Generate(int count, const std::function<void(const TBenchMessage&)>& take) {
    TText text;
    std::vector<TPerson> people;
    for (int i = 0; i < 400; ++i)
        people.push_back({"Person " + WordOf(i), "person" + std::to_string(i) + "@example.org"});
    const TPerson me{"Me Myself", "me@home.example"};
    for (int i = 0; i < count; ++i) {
        TBenchMessage m;
        m.Number = i;
        m.Thread = i / 6;
        m.Folder = kFolders[text.Below(7)];
        m.Subject = (i % 6 ? "RE: " : "") + std::string("Thread ") + WordOf(m.Thread % 5000) + " " + text.Words(3);
        const TPerson& sender = people[(m.Thread * 7 + text.Below(3)) % people.size()];
        if (m.Folder == "Sent Items") {
            m.Sent = true;
            m.Unread = false;
            m.From = me;
            m.To.push_back(sender);
        } else {
            m.From = sender;
            m.To.push_back(me);
            if (text.Below(4) == 0) {
                const TPerson& cc = people[text.Below(400)];
                m.Cc.push_back(cc);
            }
        }
        m.Body = text.Words(80 + text.Below(300));
        m.Html = text.Below(3) == 0;
        if (text.Below(8) == 0) {
            m.AttachmentName = "file" + std::to_string(i % 50) + (i % 2 ? ".pdf" : ".docx");
            m.AttachmentSize = 2000 + text.Below(20000);
        }
        m.Year = 2023 + i * 2 / count;
        m.Month = 1 + (i / 300) % 12;
        m.Day = 1 + i % 28;
        m.Hour = 8 + i % 10;
        m.Minute = i % 60;
        take(m);
    }
}

void AddToFixture(MdoFixture::TFixtureDriver& driver, const TBenchMessage& b) {
    auto& m = driver.AddMessage(b.Folder);
    m.Subject = b.Subject;
    if (b.Sent) m.Direction = TMdoDirection::Send;
    m.Unread = b.Unread;
    m.SetSender(b.From.Name, b.From.Address);
    for (const TPerson& p : b.To) m.AddTo(p.Name, p.Address);
    for (const TPerson& p : b.Cc) m.AddCc(p.Name, p.Address);
    if (b.Html) m.HtmlBody = "<html><body><p>" + b.Body + "</p></body></html>";
    else m.PlainBody = b.Body;
    if (b.AttachmentSize)
        m.AddAttachment(b.AttachmentName, "application/octet-stream", std::string(b.AttachmentSize, 'x'));
    m.SetTime(b.Year, b.Month, b.Day, b.Hour, b.Minute);
}
