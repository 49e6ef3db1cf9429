#include "SyncStoreFile.h"

#include "SyncStoreGenerator.h"

#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <vector>

extern char** environ;

namespace {

std::string Mailbox(const TPerson& p) { return p.Name + " <" + p.Address + ">"; }

std::string MessageId(int number) { return "<bench." + std::to_string(number) + "@example.org>"; }

// The message as an RFC 822 file of a Maildir.
std::string AsMailFile(const TBenchMessage& b) {
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char date[64];
    std::snprintf(date, sizeof date, "%d %s %d %02d:%02d:00 +0000", b.Day, months[b.Month - 1], b.Year, b.Hour,
                  b.Minute);
    std::string f = "From: " + Mailbox(b.From) + "\nTo: ";
    for (size_t i = 0; i < b.To.size(); ++i) f += (i ? ", " : "") + Mailbox(b.To[i]);
    f += "\n";
    if (!b.Cc.empty()) {
        f += "Cc: ";
        for (size_t i = 0; i < b.Cc.size(); ++i) f += (i ? ", " : "") + Mailbox(b.Cc[i]);
        f += "\n";
    }
    f += "Subject: " + b.Subject + "\nDate: " + date + "\nMessage-ID: " + MessageId(b.Number) + "\n";
    if (b.Number % 6) f += "In-Reply-To: " + MessageId(b.Number - 1) + "\n";
    f += "MIME-Version: 1.0\n";
    const std::string mixed = "m" + std::to_string(b.Number), alternative = "a" + std::to_string(b.Number);
    if (b.AttachmentSize) f += "Content-Type: multipart/mixed; boundary=\"" + mixed + "\"\n\n--" + mixed + "\n";
    if (b.Html) {
        f += "Content-Type: multipart/alternative; boundary=\"" + alternative + "\"\n\n--" + alternative +
             "\nContent-Type: text/plain; charset=utf-8\n\n" + b.Body + "\n\n--" + alternative +
             "\nContent-Type: text/html; charset=utf-8\n\n<html><body><p>" + b.Body + "</p></body></html>\n--" +
             alternative + "--\n";
    } else {
        f += "Content-Type: text/plain; charset=utf-8\n\n" + b.Body + "\n";
    }
    if (b.AttachmentSize) {
        f += "\n--" + mixed + "\nContent-Type: application/octet-stream; name=\"" + b.AttachmentName +
             "\"\nContent-Disposition: attachment; filename=\"" + b.AttachmentName +
             "\"\nContent-Transfer-Encoding: base64\n\n";
        // The attachment is 'x' bytes: three of them are "eHh4" in base64, 19 groups a line.
        const int groups = (b.AttachmentSize + 2) / 3;
        for (int g = 0; g < groups; ++g) f += (g % 19 == 18 || g == groups - 1) ? "eHh4\n" : "eHh4";
        f += "--" + mixed + "--\n";
    }
    return f;
}

void Run(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("cannot start " + arguments[0]);
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("mailstore " + arguments[1] + " failed");
}

void WriteMailFile(const std::string& maildir, int file, const TBenchMessage& b) {
    char name[96];
    std::snprintf(name, sizeof name, "/cur/%010d.M%dP1.bench:2,%s", 1700000000 + file, file, b.Unread ? "" : "S");
    std::ofstream(maildir + name, std::ios::binary) << AsMailFile(b);
}

}  // namespace

double BuildStoreFile(const std::string& mailstore, const std::string& dir, int count) {
    std::map<std::string, std::string> maildirs;
    int file = 0;
    Generate(count, [&](const TBenchMessage& b) {
        std::string& md = maildirs[b.Folder];
        if (md.empty()) {
            md = dir + "/maildir-" + std::to_string(maildirs.size());
            for (const char* sub : {"/cur", "/new", "/tmp"}) std::filesystem::create_directories(md + sub);
        }
        WriteMailFile(md, file++, b);
    });
    const std::string store = dir + "/Bench.pst";
    Run({mailstore, "create", store, "--name", "Generated Store"});
    for (const char* folder : {"Inbox/Projects", "Inbox/Lists", "Archive", "Archive/2023"})
        Run({mailstore, "folder", "create", store, folder});
    const auto start = std::chrono::steady_clock::now();
    for (const auto& [folder, md] : maildirs) {
        std::vector<std::string> import{mailstore, "import", store, folder, md};
        if (folder == "Inbox") import.push_back("--rtf");
        Run(import);
        std::filesystem::remove_all(md);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    Run({mailstore, "profile", "create", "Bench"});
    Run({mailstore, "profile", "store", "Bench", store, "--name", "Generated Store", "--default"});
    Run({mailstore, "profile", "default", "Bench"});
    return seconds;
}

void DeliverToStoreFile(const std::string& mailstore, const std::string& dir, int first, int count) {
    const std::string md = dir + "/maildir-new";
    for (const char* sub : {"/cur", "/new", "/tmp"}) std::filesystem::create_directories(md + sub);
    Generate(first + count, [&](const TBenchMessage& b) {
        if (b.Number >= first) WriteMailFile(md, b.Number, b);
    });
    Run({mailstore, "deliver", dir + "/Bench.pst", md, "--folder", "Inbox"});
    std::filesystem::remove_all(md);
}
