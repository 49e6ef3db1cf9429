// The program's headline figure: a generated store of realistic messages (plain and HTML bodies,
// threads with a few senders each, attachments on some) synchronised into a fresh catalog, then
// the word index drained. Prints messages per second for the sync alone and with the index
// drained, the catalog's size on disk and the peak resident memory.
//
//     SyncBench [messages]      (100000 by default)

#include "DbStartup.h"
#include "MdoFixtureDriver.h"
#include "SeIndexEngine.h"
#include "SrvServer.h"
#include "StorePass.h"

#include "RtlDateTime.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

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

void Generate(MdoFixture::TFixtureDriver& driver, int count) {
    TText text;
    const char* folders[] = {"Inbox", "Inbox", "Inbox", "Inbox/Projects", "Inbox/Lists", "Sent Items", "Archive/2023"};
    std::vector<std::pair<std::string, std::string>> people;
    for (int i = 0; i < 400; ++i)
        people.emplace_back("Person " + WordOf(i), "person" + std::to_string(i) + "@example.org");
    for (int i = 0; i < count; ++i) {
        const int thread = i / 6;
        const std::string path = folders[text.Below(7)];
        auto& m = driver.AddMessage(path);
        m.Subject = (i % 6 ? "RE: " : "") + std::string("Thread ") + WordOf(thread % 5000) + " " + text.Words(3);
        const auto& sender = people[(thread * 7 + text.Below(3)) % people.size()];
        if (path == "Sent Items") {
            m.Direction = TMdoDirection::Send;
            m.Unread = false;
            m.SetSender("Me Myself", "me@home.example").AddTo(sender.first, sender.second);
        } else {
            m.SetSender(sender.first, sender.second).AddTo("Me Myself", "me@home.example");
            if (text.Below(4) == 0) m.AddCc(people[text.Below(400)].first, people[text.Below(400)].second);
        }
        const std::string body = text.Words(80 + text.Below(300));
        if (text.Below(3) == 0) m.HtmlBody = "<html><body><p>" + body + "</p></body></html>";
        else m.PlainBody = body;
        if (text.Below(8) == 0) m.AddAttachment("file" + std::to_string(i % 50) + (i % 2 ? ".pdf" : ".docx"), "application/octet-stream", std::string(2000 + text.Below(20000), 'x'));
        m.SetTime(2023 + i * 2 / count, 1 + (i / 300) % 12, 1 + i % 28, 8 + i % 10, i % 60);
    }
    driver.SourceName = "Generated Store";
    driver.Logon("Bench", false, false);
}

uint64_t DirectoryBytes(const std::string& dir) {
    uint64_t total = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
        if (entry.is_regular_file()) total += entry.file_size();
    return total;
}

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 100000;
    MdoFixture::TFixtureDriver driver("Bench");
    Generate(driver, count);
    rusage model{};
    ::getrusage(RUSAGE_SELF, &model);
    const std::string dir = (std::filesystem::temp_directory_path() / ("pel-syncbench-" + std::to_string(::getpid()))).string();
    std::filesystem::create_directories(dir);
    double syncSeconds = 0, totalSeconds = 0, serverSeconds = 0, syncPeak = 0;
    {
        TSrvServer server(dir, DbStartupNormal, 0);
        TTxnSystemConnect connect;
        connect.Name = "ClientMain";
        TSrvSessionId id = server.OpenSession(connect);
        SyncTest::TStorePass pass(server, id, driver);
        const auto start = std::chrono::steady_clock::now();
        SyncTest::TPassCounts counts = pass.Run();
        const auto synced = std::chrono::steady_clock::now();
        rusage afterSync{};
        ::getrusage(RUSAGE_SELF, &afterSync);
        syncPeak = afterSync.ru_maxrss / 1024.0;
        serverSeconds = pass.ServerSeconds;
        TSeIndexEngine engine(*server.IndexSession->RecordSession, server.IndexSession->Tables());
        TDbTables tables = server.SessionOf(id).Tables();
        engine.RunNow(*tables.Session(), tables);
        engine.Stop();
        const auto drained = std::chrono::steady_clock::now();
        syncSeconds = std::chrono::duration<double>(synced - start).count();
        totalSeconds = std::chrono::duration<double>(drained - start).count();
        std::printf("messages written            %d of %d\n", counts.Written, counts.Messages);
    }
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    std::printf("sync                        %.0f messages/s (%.1f s)\n", count / syncSeconds, syncSeconds);
    std::printf("  of it in the catalog server %.0f messages/s (%.1f s; the rest is the store model)\n",
                count / serverSeconds, serverSeconds);
    std::printf("sync and index drained      %.0f messages/s (%.1f s)\n", count / totalSeconds, totalSeconds);
    std::printf("catalog on disk             %.1f MB\n", DirectoryBytes(dir) / 1e6);
    std::printf("peak resident memory        %.1f MB (the generated store model alone %.1f MB, after the sync %.1f MB)\n",
                usage.ru_maxrss / 1024.0, model.ru_maxrss / 1024.0, syncPeak);
    std::filesystem::remove_all(dir);
    return 0;
}
