/*
 * Makes a repeatable stream of mail: a fixed seed drives the draws of threads, people, text and
 * headers, and each message reaches the caller both as separate fields and as a complete mail
 * file. TMailGenerator::Next picks a thread, chooses sender and recipients, writes the body,
 * renders headers and MIME content, and leaves in the thread what later replies quote and refer
 * to. The draws share one engine, so adding, removing or reordering one changes what follows it.
 * Lasting traits, such as a person's address or the followers of a word, come from hashes of a
 * number instead.
 */
#include "SyncStoreGenerator.h"

#include "JubUtils.h"
#include "RtlText.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <random>

namespace {

// List names use words up to rank 1051 (200 + 23 * 37) and DrawTopic waits for a rank of 60 or
// more, so the vocabulary must stay larger than both.
constexpr int kVocabulary = 40000;
constexpr int kPeople = 3000;
constexpr int kLists = 24;

// The engine's output is fixed by the standard; the distributions of the library are not, so
// every draw below is made from raw numbers here.
class TRandom {
public:
    explicit TRandom(uint64_t seed) : FEngine(seed) {}
    uint64_t Next() { return FEngine(); }
    // The top 53 bits fill the precision of a double exactly, so the result runs from 0 up to, but
    // not including, 1. TZipf and LogNormal rely on that range.
    double Uniform() { return double(FEngine() >> 11) * 0x1.0p-53; }
    // n must be above zero. The remainder slightly favours low values, which is negligible for
    // 64-bit numbers and ranges as small as these.
    int Below(int n) { return int(FEngine() % uint64_t(n)); }
    // Both ends are included: Between(4, 7) gives 4, 5, 6 or 7.
    int Between(int low, int high) { return low + Below(high - low + 1); }
    bool Chance(double p) { return Uniform() < p; }
    // Box-Muller: two uniform numbers make one normal one, which is scaled by sigma and raised to
    // a factor on the median. With median 720 and sigma 1.32, half of the draws lie below 720 and
    // about two thirds between 192 and 2695. u1 is taken from 1 downwards so that the logarithm
    // does not meet 0.
    double LogNormal(double median, double sigma) {
        const double u1 = 1.0 - Uniform(), u2 = Uniform();
        return median * std::exp(sigma * std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2));
    }
    template <typename T>
    const T& Pick(const std::vector<T>& items) {
        return items[size_t(Below(int(items.size())))];
    }

private:
    std::mt19937_64 FEngine;
};

// The SplitMix64 step used as a hash without state. Each operation can be undone, so different
// inputs give different results, and a call takes nothing from the random engine.
uint64_t Mix(uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// Ranks drawn with weights 1/(rank+1)^exponent.
class TZipf {
public:
    // Keeps the running sum of the weights divided by their total, so the last entry is 1 and a
    // uniform number can be looked up directly. The size must be at least 1.
    TZipf(int size, double exponent) : FCumulative(size_t(size)) {
        double total = 0;
        for (int i = 0; i < size; ++i) FCumulative[size_t(i)] = total += std::pow(i + 1.0, -exponent);
        for (double& c : FCumulative) c /= total;
    }
    int Draw(TRandom& random) const { return At(random.Uniform()); }
    int At(double u) const {
        // The answer is the first rank whose cumulative share reaches u. With three ranks and
        // exponent 1 the shares are 0.545, 0.818 and 1, so u = 0.6 gives rank 1. The bound keeps
        // the index valid even for a u above the last share.
        return int(std::min<size_t>(std::lower_bound(FCumulative.begin(), FCumulative.end(), u) - FCumulative.begin(),
                                    FCumulative.size() - 1));
    }

private:
    std::vector<double> FCumulative;
};

// The most frequent words of mail text, most frequent first.
const char* const kCommonWords[] = {
    "the",     "to",      "and",     "of",      "a",       "i",        "is",       "in",       "that",      "it",
    "for",     "you",     "this",    "on",      "be",      "with",     "not",      "we",       "have",      "are",
    "if",      "but",     "as",      "can",     "at",      "or",       "will",     "from",     "so",        "do",
    "an",      "would",   "there",   "all",     "my",      "by",       "was",      "what",     "your",      "one",
    "just",    "about",   "they",    "like",    "which",   "me",       "has",      "think",    "no",        "some",
    "get",     "use",     "any",     "should",  "out",     "more",     "know",     "thanks",   "up",        "also",
    "could",   "then",    "when",    "our",     "time",    "need",     "list",     "how",      "other",     "been",
    "only",    "work",    "them",    "new",     "now",     "see",      "people",   "make",     "here",      "file",
    "please",  "because", "way",     "first",   "problem", "want",     "these",    "into",     "than",      "code",
    "mail",    "version", "good",    "message", "said",    "well",     "who",      "were",     "too",       "system",
    "did",     "why",     "where",   "does",    "much",    "going",    "same",     "patch",    "thing",     "still",
    "very",    "may",     "really",  "sure",    "help",    "after",    "look",     "change",   "right",     "point",
    "used",    "two",     "server",  "data",    "try",     "doing",    "since",    "using",    "something", "read",
    "mailing", "send",    "user",    "better",  "while",   "without",  "before",   "might",    "case",      "yes",
    "each",    "find",    "working", "those",   "seems",   "over",     "support",  "question", "again",     "back",
    "last",    "its",     "sent",    "test",    "idea",    "probably", "actually", "anyone",   "number",    "line",
    "set",     "many",    "already", "though",  "rather",  "maybe",    "week",     "today",    "tomorrow",  "meeting",
    "project", "release", "update",  "report",  "issue",   "bug",      "fix",      "change",   "build",     "next",
};

// There are 64 syllables, a power of two, and MadeUpWord depends on it: its odd multiplier
// permutes a class without collisions because the class size is a power of two as well. Another
// count needs that checked again.
const char* const kSyllables[] = {"ba", "be", "bi", "bo",  "bu",  "da",  "de",  "di",  "do",  "du",  "fa",  "fe", "fi",
                                  "ga", "ge", "go", "ka",  "ke",  "ki",  "ko",  "la",  "le",  "li",  "lo",  "lu", "ma",
                                  "me", "mi", "mo", "na",  "ne",  "ni",  "no",  "pa",  "pe",  "pi",  "po",  "ra", "re",
                                  "ri", "ro", "ru", "sa",  "se",  "si",  "so",  "ta",  "te",  "ti",  "to",  "va", "ve",
                                  "vi", "za", "ze", "ran", "ter", "mon", "sel", "tin", "dor", "vek", "lis", "qua"};
constexpr int kSyllableCount = int(std::size(kSyllables));

// These letters, and the accented ones in the names below, all exist in ISO 8859-1. Next and
// Render convert such text to that charset, so a letter outside it would not survive.
const char* const kAccented[] = {"é", "è", "ü", "ö", "ä", "å", "ø", "ñ", "ç", "á"};

// A made-up word for each rank past the common words: two syllables for the first few thousand,
// three or four for the rarer ones; a few carry an accented letter.
std::string MadeUpWord(int rank) {
    // Ranks below 4096 get two syllables and the next 262144 get three; n is the position within
    // the class. Rank 180, the first past the common words, gives code 180 * 0x9E3779B1 mod 4096 =
    // 116, which is syllable 52 and then 1: "vibe". Rank 4096 starts the next class with n = 0,
    // giving "bababa" before accents.
    const int64_t two = int64_t(kSyllableCount) * kSyllableCount, three = two * kSyllableCount;
    int64_t n = rank, space = two;
    int syllables = 2;
    if (n >= two) {
        n -= two;
        space = three;
        syllables = 3;
    }
    if (n >= three) {
        n -= three;
        space = three * kSyllableCount;
        syllables = 4;
    }
    // An odd multiplier permutes the numbers of the class, so neighbouring ranks sound different.
    int64_t code = int64_t((uint64_t(n) * 0x9E3779B1ull) % uint64_t(space));
    std::string word;
    for (int s = 0; s < syllables; ++s, code /= kSyllableCount) word += kSyllables[code % kSyllableCount];
    // About one word in 150 has a vowel replaced. The search starts at index 1 so that the first
    // letter stays ASCII, which Capitalised needs to make it a capital.
    if (Mix(uint64_t(rank)) % 150 == 0) {
        const size_t vowel = word.find_first_of("aeiou", 1);
        if (vowel != std::string::npos) word.replace(vowel, 1, kAccented[Mix(uint64_t(rank) + 1) % 10]);
    }
    return word;
}

class TVocabulary {
public:
    // FZipf has to be declared before the tables, as the followers are looked up in it here. They
    // come from hashes of rank * 2 + k, which makes the pairs part of the vocabulary and
    // independent of the seed; frequent words are also the more likely followers.
    TVocabulary() : FZipf(kVocabulary, 1.0) {
        for (const char* w : kCommonWords) FWords.emplace_back(w);
        for (int rank = int(FWords.size()); rank < kVocabulary; ++rank) FWords.push_back(MadeUpWord(rank));
        // Each word has two words that often follow it: the common pairs of the text.
        for (int rank = 0; rank < kVocabulary; ++rank)
            for (int k = 0; k < 2; ++k)
                FFollowers[size_t(k)].push_back(
                    FZipf.At(double(Mix(uint64_t(rank) * 2 + uint64_t(k)) >> 11) * 0x1.0p-53));
    }
    int Draw(TRandom& random) const { return FZipf.Draw(random); }
    // A word for a subject: past the most common ones.
    int DrawTopic(TRandom& random) const {
        // Draws again until the rank is 60 or more, so the number of random numbers used varies
        // from call to call.
        int rank;
        do rank = FZipf.Draw(random);
        while (rank < 60);
        return rank;
    }
    // Takes one of the two followers of the word with equal chance.
    int Follower(int rank, TRandom& random) const { return FFollowers[size_t(random.Below(2))][size_t(rank)]; }
    const std::string& operator[](int rank) const { return FWords[size_t(rank)]; }

private:
    TZipf FZipf;
    std::vector<std::string> FWords;
    std::array<std::vector<int>, 2> FFollowers;
};

const char* const kFirstNames[] = {"Anna",   "Jonas", "Maria",  "Peter", "Laura", "David",  "Sofia", "Martin",
                                   "Elena",  "Paul",  "Julia",  "Tomas", "Clara", "Simon",  "Nora",  "Lucas",
                                   "Ingrid", "Marco", "Ruth",   "Oscar", "Helen", "Victor", "Alice", "Henrik",
                                   "José",   "Renée", "Jürgen", "Zoë",   "Björn", "Ana",    "Mark",  "Kate"};
const char* const kLastNames[] = {"Lindqvist", "Weber",   "Ferreira", "Novak",  "Hughes", "Marsh",   "Keller",
                                  "Brandt",    "Moreau",  "Rossi",    "Olsen",  "Price",  "Fischer", "Walsh",
                                  "Duarte",    "Berg",    "Klein",    "Santos", "Wright", "Haas",    "Müller",
                                  "Lefèvre",   "Nyström", "Doyle",    "Costa",  "Baker",  "Meyer",   "Sørensen"};
const char* const kDomains[] = {"example.org",  "example.com",     "example.net",  "mail.example.org",
                                "corp.example", "uni.example.edu", "lab.example",  "isp.example.net",
                                "home.example", "dev.example.org", "shop.example", "news.example.com"};
const char* const kMailers[] = {"Quillmail 2.4",       "Postbird 1.0.3",  "WebMail 3.1 (build 2210)",
                                "Inkwell Mail 5.50.4", "Courierly 0.9.7", "Mercurio/1.3.2"};
const char* const kZones[] = {"+0000", "+0100", "+0200", "-0500", "-0800", "+0900", "-0400", "+0530"};
// Starts with Thursday because day 0, the first of January 1970, was one; Civil's WeekDay indexes
// this table.
const char* const kDays[] = {"Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed"};
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

struct TCivil {
    int Year, Month, Day, Hour, Minute, Second, WeekDay;
};

// Seconds since 1970 as a calendar date (days-from-civil inverted).
TCivil Civil(int64_t seconds) {
    // Rounds down for times before 1970 too: second -1 belongs to day -1 with 86399 seconds of it
    // gone, where plain division would give day 0 and a negative rest.
    const int64_t days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
    const int64_t rest = seconds - days * 86400;
    // Counts days from the first of March of year 0 and splits them into eras of 400 years, each
    // 146097 days long. Years that start in March put the leap day last, so month lengths need no
    // special case. Valid for days from that date on.
    const int64_t z = days + 719468, era = z / 146097, doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    // For day 19358, doe is 8341 in era 5, yoe is 22 and doy is 306; mp is then 10, which gives
    // the first of January.
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100), mp = (5 * doy + 2) / 153;
    const int day = int(doy - (153 * mp + 2) / 5 + 1), month = int(mp < 10 ? mp + 3 : mp - 9);
    // January and February close the year that began in March, so they take the next number: 22 +
    // 5 * 400 + 1 is 2023.
    return {int(yoe + era * 400 + (month <= 2)),
            month,
            day,
            int(rest / 3600),
            int(rest / 60 % 60),
            int(rest % 60),
            int(days % 7 + 7) % 7};
}

// The Date field's form of a UTC time shown in a zone.
std::string DateText(int64_t utc, const char* zone) {
    const int sign = zone[0] == '-' ? -1 : 1;
    // The zone must be a sign and four digits. "+0530" gives 5 * 60 + 3 * 10 = 330 minutes, which
    // are added to UTC to show local time.
    const int offset = sign * ((zone[1] - '0') * 600 + (zone[2] - '0') * 60 + (zone[3] - '0') * 10 + (zone[4] - '0'));
    const TCivil c = Civil(utc + offset * 60);
    char text[64];
    std::snprintf(text, sizeof text, "%s, %d %s %d %02d:%02d:%02d %s", kDays[c.WeekDay], c.Day, kMonths[c.Month - 1],
                  c.Year, c.Hour, c.Minute, c.Second, zone);
    return text;
}

bool IsAscii(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char ch) { return static_cast<unsigned char>(ch) < 0x80; });
}

// Text is held as UTF-8 throughout; this is where it becomes the bytes of the declared charset,
// going through UTF-16.
std::string InCharset(const std::string& text, const std::string& charset) {
    return charset == "utf-8" ? text : WideToCodePage(Rtl::Utf8ToUtf16(text), CharsetToCodePage(charset));
}

const char kHex[] = "0123456789ABCDEF";

// Works on bytes already in the target charset. Line ends stay real line ends, long lines are cut
// with a soft break, and a last line without a line end gets one.
std::string QuotedPrintable(const std::string& bytes) {
    std::string out, line;
    auto flush = [&](bool soft) {
        out += line;
        out += soft ? "=\n" : "\n";
        line.clear();
    };
    for (size_t i = 0; i < bytes.size(); ++i) {
        const auto ch = static_cast<unsigned char>(bytes[i]);
        if (ch == '\n') {
            // Blanks at the end of a line may be stripped in transport, so the last one is written
            // as =20 or =09. The "-- " line above a signature takes this path.
            if (!line.empty() && (line.back() == ' ' || line.back() == '\t')) {
                const char blank = line.back();
                line.pop_back();
                line += '=';
                line += kHex[blank >> 4];
                line += kHex[blank & 15];
            }
            flush(false);
            continue;
        }
        std::string piece;
        if ((ch >= 33 && ch <= 126 && ch != '=') || ch == ' ' || ch == '\t') piece = char(ch);
        else piece = {'=', kHex[ch >> 4], kHex[ch & 15]};
        // Stopping at 75 leaves room for the "=" of a soft break within 76 columns. The piece is
        // tested whole, so an escape such as =E9 is not split over two lines.
        if (line.size() + piece.size() > 75) flush(true);
        line += piece;
    }
    if (!line.empty()) out += line + "\n";
    return out;
}

// Three bytes make four characters, with "=" in place of missing bytes. The single byte "A" is
// 0x410000 in v, which gives 16, 16 and two fillers: "QQ==". A line is full at 76 characters, or
// 57 bytes.
std::string Base64(const std::string& bytes) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    int column = 0;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        uint32_t v = uint32_t(static_cast<unsigned char>(bytes[i])) << 16;
        if (i + 1 < bytes.size()) v |= uint32_t(static_cast<unsigned char>(bytes[i + 1])) << 8;
        if (i + 2 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 2]);
        out += alphabet[v >> 18];
        out += alphabet[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? alphabet[(v >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? alphabet[v & 63] : '=';
        if ((column += 4) == 76) {
            out += '\n';
            column = 0;
        }
    }
    // A last line that was exactly full has had its line end already, so output that is not empty
    // ends with one line end.
    if (column) out += '\n';
    return out;
}

// A header text with non-ASCII characters as an encoded word of RFC 2047.
std::string HeaderText(const std::string& text, const std::string& charset, bool base64) {
    if (IsAscii(text)) return text;
    // The charset is chosen from the body, so an ASCII body can come with an accented subject;
    // us-ascii cannot carry that, and utf-8 takes its place.
    const std::string name = charset == "us-ascii" ? "utf-8" : charset;
    const std::string bytes = InCharset(text, name);
    if (base64) {
        std::string encoded = Base64(bytes);
        // An encoded word may not contain line ends, so those of Base64 are taken out.
        encoded.erase(std::remove(encoded.begin(), encoded.end(), '\n'), encoded.end());
        return "=?" + name + "?B?" + encoded + "?=";
    }
    std::string encoded;
    for (char c : bytes) {
        const auto ch = static_cast<unsigned char>(c);
        // In this form "_" stands for a space, so a real underscore has to be escaped, like "="
        // and "?", which are part of the syntax.
        if (ch == ' ') encoded += '_';
        else if (ch >= 33 && ch <= 126 && ch != '=' && ch != '?' && ch != '_') encoded += char(ch);
        else encoded += {'=', kHex[ch >> 4], kHex[ch & 15]};
    }
    return "=?" + name + "?Q?" + encoded + "?=";
}

std::string Capitalised(std::string word) {
    if (!word.empty() && word[0] >= 'a' && word[0] <= 'z') word[0] = char(word[0] - 'a' + 'A');
    return word;
}

struct TList {
    std::string Name, Address, Id;
};

// One conversation: its subject, where it runs and what its last message said.
struct TThread {
    std::string Subject;
    // Index into FLists, or -1 for a conversation between people. People holds indexes into
    // FPeople, possibly with repeats.
    int List = -1;
    std::vector<int> People;
    std::deque<std::string> MessageIds;
    std::string LastBody, LastSender, LastDate;
    // The thread is dropped once Messages reaches Planned. Messages above 0 also marks the next
    // message as a reply.
    int Messages = 0, Planned = 0;
};

// Holds the state that runs from message to message, so Next is meant to be called with rising
// numbers on one object. Dates and ids come from the number, while threads and text depend on the
// calls made before.
class TMailGenerator {
public:
    // FSenders has as many ranks as there are people, so a draw is a valid index and low indexes
    // write the most mail. Names, addresses and lists use hashes and positions, which leaves the
    // random engine untouched here.
    explicit TMailGenerator(int count) : FCount(count), FRandom(4711), FSenders(kPeople, 0.9) {
        for (int i = 0; i < kPeople; ++i) {
            const std::string first = kFirstNames[Mix(uint64_t(i)) % std::size(kFirstNames)];
            const std::string last = kLastNames[Mix(uint64_t(i) + 7) % std::size(kLastNames)];
            // The address keeps the name's ASCII letters.
            std::string local;
            // Bytes of accented letters are dropped: "José Müller" becomes "jos.mller", followed
            // by the index modulo 97.
            for (char ch : first + "." + last)
                if (ch == '.' || std::isalpha(static_cast<unsigned char>(ch)))
                    local += char(std::tolower(static_cast<unsigned char>(ch)));
            FPeople.push_back({first + " " + last, local + std::to_string(i % 97) + "@" +
                                                       kDomains[Mix(uint64_t(i) + 3) % std::size(kDomains)]});
        }
        for (int i = 0; i < kLists; ++i) {
            static const char* const kinds[] = {"users", "devel", "discuss", "announce"};
            const std::string name = FWords[200 + i * 37] + "-" + kinds[i % 4];
            FLists.push_back({name, name + "@lists.example.org", name + ".lists.example.org"});
        }
    }

    TBenchMessage Next(int number) {
        TBenchMessage m;
        m.Number = number;
        // The id depends on the number alone, and its first part differs for each message, so it
        // is the same whichever number the generation starts from.
        m.MessageId = std::to_string(1000000 + number) + "." + std::to_string(Mix(uint64_t(number)) % 100000) + "@" +
                      kDomains[number % std::size(kDomains)];
        // Spreads the messages evenly over 730 days, each in the middle of its slot and moved by
        // up to half an hour. Of 730 messages, number 0 lands near noon on the first day. With
        // slots shorter than the shift, neighbours can change order in time.
        const int64_t utc = kStart + int64_t((number + 0.5) * kSpan / FCount) + FRandom.Between(-1800, 1800);
        const TCivil c = Civil(utc);
        m.Year = c.Year, m.Month = c.Month, m.Day = c.Day, m.Hour = c.Hour, m.Minute = c.Minute, m.Second = c.Second;
        m.Sent = FRandom.Chance(0.08);
        // The second draw happens for received mail alone, since sent mail is always read.
        m.Unread = !m.Sent && FRandom.Chance(0.15);

        // The reference points into FThreads and holds until the next call of PickThread, which
        // may move the elements.
        TThread& thread = PickThread(m.Sent);
        const bool reply = thread.Messages > 0;
        const bool forward = !reply && FRandom.Chance(0.03);
        // For received mail this person is the sender; for sent mail it is the one written to. The
        // time zone comes from a hash of the index, so a person keeps the same zone.
        const int senderIndex = thread.People[size_t(FRandom.Below(int(thread.People.size())))];
        const std::string zone = kZones[Mix(uint64_t(senderIndex)) % std::size(kZones)];
        const std::string date = DateText(utc, zone.c_str());
        if (m.Sent) {
            m.From = kMe;
            m.Folder = "Sent Items";
        } else {
            m.From = FPeople[size_t(senderIndex)];
            m.Folder = thread.List >= 0 ? (FRandom.Chance(0.7) ? "Inbox/Lists" : "Inbox") : ReceivedFolder();
        }
        Recipients(m, thread, senderIndex);

        static const char* const replyPrefixes[] = {"Re: ", "Re: ", "Re: ", "RE: ", "re: ", "AW: "};
        std::string prefix = reply     ? replyPrefixes[FRandom.Below(6)]
                             : forward ? (FRandom.Chance(0.5) ? "Fwd: " : "FW: ")
                                       : "";
        // The list tag stands before the reply prefix, as in "[name] Re: subject".
        m.Subject = (thread.List >= 0 ? "[" + FLists[size_t(thread.List)].Name + "] " : "") + prefix + thread.Subject;

        m.Body = BodyText(m, thread, reply, forward);
        // An ASCII body is us-ascii in 60 % of cases, iso-8859-1 in 30 % (0.4 * 0.75) and utf-8 in
        // the remaining 10 %. Other text has the two wider charsets to choose from.
        m.Charset = IsAscii(m.Body) ? (FRandom.Chance(0.6)    ? "us-ascii"
                                       : FRandom.Chance(0.75) ? "iso-8859-1"
                                                              : "utf-8")
                                    : (FRandom.Chance(0.6) ? "iso-8859-1" : "utf-8");
        // One draw splits three ways: 13 % have HTML alone, 7 % have both forms and 80 % are
        // plain.
        const double shape = FRandom.Uniform();
        const bool htmlOnly = shape < 0.13, alternative = !htmlOnly && shape < 0.20;
        if (htmlOnly || alternative) m.Html = HtmlOf(m.Body, m.Charset);
        if (FRandom.Chance(0.01)) m.Attachments.push_back(Attachment(number));

        // Render must come before the thread is updated, as it cites the ids of earlier messages
        // and not this one. The text is kept in LastBody before it is cleared for mail with HTML
        // alone, so a reply can still quote it.
        Render(m, thread, date, reply, htmlOnly);
        thread.LastBody = m.Body;
        if (htmlOnly) m.Body.clear();
        thread.LastSender = m.From.Name;
        thread.LastDate = date;
        thread.MessageIds.push_back(m.MessageId);
        // Keeps the last ten ids, which limits the length of the References field in long threads.
        if (thread.MessageIds.size() > 10) thread.MessageIds.pop_front();
        ++thread.Messages;
        return m;
    }

private:
    static constexpr int64_t kStart = 1672531200;  // 2023-01-01 00:00 UTC
    static constexpr int64_t kSpan = 730LL * 86400;
    const TPerson kMe{"Me Myself", "me@home.example"};

    std::string ReceivedFolder() {
        const double u = FRandom.Uniform();
        return u < 0.65 ? "Inbox" : u < 0.80 ? "Inbox/Projects" : "Archive/2023";
    }

    // A conversation that goes on, or a new one; a thread runs for a few messages, most for one.
    TThread& PickThread(bool sent) {
        // Finished threads go first, so the draw below picks among those that still have messages
        // to come.
        std::erase_if(FThreads, [](const TThread& t) { return t.Messages >= t.Planned; });
        if (!FThreads.empty() && FRandom.Chance(sent ? 0.6 : 0.5)) {
            // Recent threads are more likely to get the next message.
            const int n = int(FThreads.size());
            // Counts back from the newest thread, which is at the end. Half of the draws are below
            // 8; a draw past the oldest thread is held to it, so with 3 threads the index stays
            // between 0 and 2.
            const int back = std::min(n - 1, int(FRandom.LogNormal(8, 1.2)));
            return FThreads[size_t(n - 1 - back)];
        }
        TThread t;
        t.List = FRandom.Chance(0.25) ? FListChoice.Draw(FRandom) % kLists : -1;
        const int words = FRandom.Between(2, 7);
        for (int i = 0; i < words; ++i) {
            if (i) t.Subject += ' ';
            t.Subject += i ? FWords[FWords.DrawTopic(FRandom)] : Capitalised(FWords[FWords.DrawTopic(FRandom)]);
        }
        if (FRandom.Chance(0.1)) t.Subject += "?";
        const int people = t.List >= 0 ? FRandom.Between(2, 6) : FRandom.Between(1, 3);
        for (int i = 0; i < people; ++i) t.People.push_back(FSenders.Draw(FRandom));
        // Gives 1 to 61 messages. The median draw of 1.2 is cut to 1 and plans 2.
        t.Planned = 1 + int(std::min(60.0, FRandom.LogNormal(1.2, 1.1)));
        FThreads.push_back(std::move(t));
        // The oldest thread is dropped even when unfinished. This has to happen before back() is
        // taken, as erasing moves the elements.
        if (FThreads.size() > 400) FThreads.erase(FThreads.begin());
        return FThreads.back();
    }

    // Mostly one recipient, a few to many; a Cc on some.
    void Recipients(TBenchMessage& m, const TThread& thread, int senderIndex) {
        auto someone = [&] { return FPeople[size_t(FSenders.Draw(FRandom))]; };
        // People are drawn by rank, without a check for repeats, so someone can appear twice or in
        // both To and Cc.
        if (thread.List >= 0 && !m.Sent) {
            const TList& list = FLists[size_t(thread.List)];
            m.To.push_back({list.Name, list.Address});
        } else {
            // A sent message goes to the person picked from the thread even when the thread is on
            // a list. Extra recipients: none in 66 %, one in 18 %, two in 10 %, and 3 to 8 in 6 %.
            m.To.push_back(m.Sent ? FPeople[size_t(senderIndex)] : kMe);
            const double u = FRandom.Uniform();
            const int more = u < 0.66 ? 0 : u < 0.84 ? 1 : u < 0.94 ? 2 : FRandom.Between(3, 8);
            for (int i = 0; i < more; ++i) m.To.push_back(someone());
        }
        if (FRandom.Chance(0.15)) {
            const int cc = FRandom.Chance(0.7) ? 1 : FRandom.Between(2, 4);
            for (int i = 0; i < cc; ++i) m.Cc.push_back(someone());
        }
    }

    std::string Sentence() {
        const int words = FRandom.Between(4, 22);
        std::string s;
        int rank = FWords.Draw(FRandom);
        for (int i = 0; i < words; ++i) {
            if (i) {
                s += FRandom.Chance(0.06) ? ", " : " ";
                // In 30 % of the steps the next word is a follower of the one before, which makes
                // some word pairs common, as in real text.
                rank = FRandom.Chance(0.3) ? FWords.Follower(rank, FRandom) : FWords.Draw(FRandom);
            }
            // A number may stand in for the word; rank still moves on, so the next follower
            // belongs to the word that was not written.
            if (FRandom.Chance(0.015)) s += std::to_string(FRandom.Below(FRandom.Chance(0.5) ? 100 : 10000));
            else s += i ? FWords[rank] : Capitalised(FWords[rank]);
        }
        const double end = FRandom.Uniform();
        return s + (end < 0.1 ? "?" : end < 0.13 ? "!" : ".");
    }

    // Sentences wrapped at 72 columns into paragraphs, about `bytes` long.
    std::string Paragraphs(size_t bytes) {
        std::string text, line;
        size_t sentences = 0, paragraph = size_t(FRandom.Between(1, 5));
        // The size is tested between sentences, so the text can run past it by up to one sentence.
        // A size of 0 gives an empty text.
        while (text.size() + line.size() < bytes) {
            std::string sentence = Sentence();
            size_t start = 0;
            while (start < sentence.size()) {
                size_t end = sentence.find(' ', start);
                if (end == std::string::npos) end = sentence.size();
                const std::string word = sentence.substr(start, end - start);
                // The 1 is the space before the word. A word longer than 72 would stand alone on
                // its line, as words are not split.
                if (!line.empty() && line.size() + 1 + word.size() > 72) {
                    text += line + "\n";
                    line.clear();
                }
                line += (line.empty() ? "" : " ") + word;
                start = end + 1;
            }
            if (++sentences == paragraph) {
                text += line + "\n\n";
                line.clear();
                sentences = 0;
                paragraph = size_t(FRandom.Between(1, 5));
            }
        }
        if (!line.empty()) text += line + "\n";
        return text;
    }

    std::string BodyText(const TBenchMessage& m, const TThread& thread, bool reply, bool forward) {
        std::string body;
        // The first word of the recipient's name; a list name has no space and is used whole.
        // Recipients must have run before, or the greeting falls back to "all".
        const std::string first = m.To.empty() ? "all" : m.To[0].Name.substr(0, m.To[0].Name.find(' '));
        const double greeting = FRandom.Uniform();
        if (greeting < 0.35) body += "Hi " + first + ",\n\n";
        else if (greeting < 0.45) body += "Hello,\n\n";
        body += Paragraphs(size_t(std::min(60000.0, FRandom.LogNormal(720, 1.32))));
        if (reply && !thread.LastBody.empty() && FRandom.Chance(0.85)) {
            body += "\nOn " + thread.LastDate + ", " + thread.LastSender + " wrote:\n";
            size_t start = 0;
            // The number of lines quoted, 24 at the median. At 0 the "wrote:" line stands without
            // a quote.
            const int quoted = int(FRandom.LogNormal(24, 1.0));
            for (int lines = 0; start < thread.LastBody.size() && lines < quoted; ++lines) {
                size_t end = thread.LastBody.find('\n', start);
                if (end == std::string::npos) end = thread.LastBody.size();
                const std::string line = thread.LastBody.substr(start, end - start);
                // Quotes nest as in mail programs: "text" becomes "> text", then ">> text" in the
                // next reply. Empty lines get a bare ">".
                body += (line.empty() || line[0] == '>' ? ">" : "> ") + line + "\n";
                start = end + 1;
            }
        }
        if (forward) {
            body += "\n-------- Original Message --------\nSubject: " + thread.Subject +
                    "\nFrom: " + FPeople[size_t(FSenders.Draw(FRandom))].Name + "\n\n" +
                    Paragraphs(size_t(FRandom.LogNormal(1200, 0.8)));
        }
        if (FRandom.Chance(0.55)) {
            body += "\n-- \n" + m.From.Name + "\n";
            if (FRandom.Chance(0.4)) body += FWords[FWords.DrawTopic(FRandom)] + " " + "Systems Ltd.\n";
            if (FRandom.Chance(0.3)) body += "Phone +1 555 " + std::to_string(1000 + FRandom.Below(9000)) + "\n";
        }
        if (thread.List >= 0) {
            const TList& list = FLists[size_t(thread.List)];
            body += "\n_______________________________________________\n" + list.Name + " mailing list\n" +
                    list.Address + "\nhttp://lists.example.org/mailman/listinfo/" + list.Name + "\n";
        }
        return body;
    }

    // The text as a mail program's HTML: a paragraph per block, quotes in block quotes.
    static std::string HtmlOf(const std::string& text, const std::string& charset) {
        // The charset named here has to match the part's Content-Type. The text stays UTF-8 until
        // TextPart converts it to that same charset.
        std::string html =
            "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\">\n<HTML><HEAD>\n"
            "<META http-equiv=Content-Type content=\"text/html; charset=" +
            charset + "\">\n<STYLE></STYLE>\n</HEAD>\n<BODY bgColor=#ffffff>\n";
        bool quoting = false;
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            std::string line = text.substr(start, end - start);
            start = end + 1;
            const bool quoted = !line.empty() && line[0] == '>';
            // A block quote opens or closes where quoted lines begin or end. Deeper levels share
            // the one block, and a quote that reaches the end of the text is closed after the
            // loop.
            if (quoted != quoting) {
                html += quoted ? "<BLOCKQUOTE style=\"PADDING-LEFT: 5px; MARGIN-LEFT: 5px; BORDER-LEFT: #000000 2px "
                                 "solid\">\n"
                               : "</BLOCKQUOTE>\n";
                quoting = quoted;
            }
            // Removes the marks of all levels, so ">> text" leaves "text". For a bare ">" nothing
            // is found, npos erases the whole line, and it becomes an empty block.
            if (quoted) line.erase(0, line.find_first_not_of("> "));
            std::string escaped;
            for (char ch : line) {
                if (ch == '<') escaped += "&lt;";
                else if (ch == '>') escaped += "&gt;";
                else if (ch == '&') escaped += "&amp;";
                else escaped += ch;
            }
            html +=
                escaped.empty() ? "<DIV>&nbsp;</DIV>\n" : "<DIV><FONT face=Arial size=2>" + escaped + "</FONT></DIV>\n";
        }
        if (quoting) html += "</BLOCKQUOTE>\n";
        return html + "</BODY></HTML>\n";
    }

    TBenchAttachment Attachment(int number) {
        static const char* const kinds[][2] = {{".pdf", "application/pdf"},
                                               {".doc", "application/msword"},
                                               {".jpg", "image/jpeg"},
                                               {".zip", "application/zip"},
                                               {".xls", "application/vnd.ms-excel"}};
        const auto& kind = kinds[FRandom.Below(5)];
        TBenchAttachment a;
        a.Name = FWords[FWords.DrawTopic(FRandom)] + "-" + std::to_string(number % 100) + kind[0];
        a.MimeType = kind[1];
        // Half of the attachments are below 30000 bytes, and none is above 3 million.
        const size_t size = size_t(std::min(3e6, FRandom.LogNormal(30000, 1.0)));
        // The content has an engine of its own, seeded with the number, so a large attachment
        // takes no draws from FRandom. It is filled eight bytes at a time and then cut to size.
        std::mt19937_64 bytes{uint64_t(number)};
        a.Data.reserve(size + 8);
        while (a.Data.size() < size) {
            const uint64_t v = bytes();
            a.Data.append(reinterpret_cast<const char*>(&v), 8);
        }
        a.Data.resize(size);
        return a;
    }

    // One text part's header fields and encoded content.
    std::string TextPart(const std::string& text, const std::string& subtype, const std::string& charset,
                         bool inMultipart, std::string& headers) {
        const std::string bytes = InCharset(text, charset);
        // Judged after conversion, since this decides whether the bytes may go out as 7bit.
        const bool ascii = IsAscii(bytes);
        const double u = FRandom.Uniform();
        std::string encoding, body;
        // The one draw picks the encoding. ASCII text is base64 in 4 % of cases and other text in
        // 8 %; HTML is then quoted-printable up to 0.6 and plain text with other bytes up to 0.5.
        // The rest goes out unencoded.
        if (u < (ascii ? 0.04 : 0.08)) {
            encoding = "base64";
            body = Base64(bytes);
        } else if (subtype == "html" ? u < 0.6 : !ascii && u < 0.5) {
            encoding = "quoted-printable";
            body = QuotedPrintable(bytes);
        } else {
            encoding = ascii ? "7bit" : "8bit";
            body = bytes;
        }
        headers += "Content-Type: text/" + subtype + "; charset=\"" + charset + "\"\n";
        // 7bit is the default of MIME, so the field may be left out; a single 7bit part does so in
        // 30 % of cases.
        if (inMultipart || encoding != "7bit" || FRandom.Chance(0.7))
            headers += "Content-Transfer-Encoding: " + encoding + "\n";
        return body;
    }

    // The message's text as one part (plain or HTML) or as both in a multipart/alternative.
    std::string BodyPart(const TBenchMessage& m, bool htmlOnly, bool inMultipart, std::string& headers) {
        if (m.Html.empty()) return TextPart(m.Body, "plain", m.Charset, inMultipart, headers);
        if (htmlOnly) return TextPart(m.Html, "html", m.Charset, inMultipart, headers);
        // The message number keeps the boundary unique, and the different middle part and ending
        // keep it apart from the outer one in Render. "=_" cannot occur in quoted-printable or
        // base64 content.
        const std::string alternative = "----=_NextPart_001_" + std::to_string(m.Number) + "_02";
        std::string plainHeaders, htmlHeaders;
        const std::string plain = TextPart(m.Body, "plain", m.Charset, true, plainHeaders);
        const std::string html = TextPart(m.Html, "html", m.Charset, true, htmlHeaders);
        headers += "Content-Type: multipart/alternative;\n\tboundary=\"" + alternative + "\"\n";
        // The plain form comes first, because readers take the last alternative they can show. The
        // line end before each "--" belongs to the boundary, not to the part.
        return "This is a multi-part message in MIME format.\n\n--" + alternative + "\n" + plainHeaders + "\n" + plain +
               "\n--" + alternative + "\n" + htmlHeaders + "\n" + html + "\n--" + alternative + "--\n";
    }

    // The header block and the MIME body of the file.
    void Render(TBenchMessage& m, const TThread& thread, const std::string& date, bool reply, bool htmlOnly) {
        std::vector<std::string> fields;
        auto add = [&](const std::string& name, const std::string& value) { fields.push_back(name + ": " + value); };
        auto mailbox = [&](const TPerson& p) {
            return (IsAscii(p.Name) ? "\"" + p.Name + "\"" : HeaderText(p.Name, "iso-8859-1", false)) + " <" +
                   p.Address + ">";
        };
        auto mailboxes = [&](const std::vector<TPerson>& people) {
            std::string text;
            for (size_t i = 0; i < people.size(); ++i) text += (i ? ",\n\t" : "") + mailbox(people[i]);
            return text;
        };
        // True for mail received through a list, which alone gets the list's own fields. Sent mail
        // has neither these nor the transport fields below.
        const bool list = thread.List >= 0 && !m.Sent;
        const std::string domain = m.From.Address.substr(m.From.Address.find('@') + 1);
        if (!m.Sent) {
            add("Return-Path", list ? "<" + FLists[size_t(thread.List)].Name + "-bounces@lists.example.org>"
                                    : "<" + m.From.Address + ">");
            if (FRandom.Chance(0.8)) add("Delivered-To", kMe.Address);
            if (FRandom.Chance(0.6)) add("X-Original-To", kMe.Address);
            const int hops = FRandom.Between(4, 7);
            for (int h = 0; h < hops; ++h) {
                char ip[32];
                // There are at most 7 hops, so number * 8 + h differs for each hop of each
                // message. The last octet runs from 1 to 250.
                std::snprintf(ip, sizeof ip, "203.0.113.%d", int(Mix(uint64_t(m.Number * 8 + h)) % 250) + 1);
                // The newest hop is on top, as servers add their line above the others. Each
                // line's "by" host is the "from" host of the line above it, back to the sender's
                // own mail host.
                const std::string from = h == hops - 1 ? "mail." + domain : "relay" + std::to_string(h) + "." + domain;
                add("Received",
                    "from " + from + " (" + from + " [" + ip + "])\n\tby " +
                        (h == 0 ? std::string("mx1.home.example") : "relay" + std::to_string(h - 1) + "." + domain) +
                        " with ESMTP id " + std::to_string(Mix(uint64_t(m.Number * 8 + h)) % 100000000) + "\n\tfor <" +
                        kMe.Address + ">; " + date);
            }
            if (FRandom.Chance(0.7)) {
                add("X-Spam-Checker-Version", "SpamGuard 2.43 on mx1.home.example");
                add("X-Spam-Level", "");
                // Below(40) / 10.0 gives 0.0 to 3.9, under the 5.0 required; the cut to three
                // characters turns "3.900000" into "3.9".
                add("X-Spam-Status", "No, hits=" + std::to_string(FRandom.Below(40) / 10.0).substr(0, 3) +
                                         " required=5.0\n\ttests=BAYES_00,SPF_PASS autolearn=ham version=2.43");
            }
            if (FRandom.Chance(0.5)) add("X-Virus-Scanned", "by scanner at home.example");
            if (FRandom.Chance(0.5)) add("X-Envelope-From", "<" + m.From.Address + ">");
            if (FRandom.Chance(0.5)) add("X-Envelope-To", "<" + kMe.Address + ">");
        }
        add("Message-ID", "<" + m.MessageId + ">");
        add("Date", date);
        add("From", mailbox(m.From));
        if (list && FRandom.Chance(0.3)) add("Reply-To", FLists[size_t(thread.List)].Address);
        add("To", mailboxes(m.To));
        if (!m.Cc.empty()) add("Cc", mailboxes(m.Cc));
        add("Subject", HeaderText(m.Subject, m.Charset, FRandom.Chance(0.3)));
        if (reply && !thread.MessageIds.empty()) {
            add("In-Reply-To", "<" + thread.MessageIds.back() + ">");
            std::string references;
            // Oldest id first, one to a folded line, so the last one is also the id in
            // In-Reply-To.
            for (const std::string& id : thread.MessageIds)
                references += (references.empty() ? "<" : "\n\t<") + id + ">";
            add("References", references);
        }
        if (FRandom.Chance(0.15)) add("Organization", FWords[FWords.DrawTopic(FRandom)] + " Systems Ltd.");
        // Taken from the lengths of address and name, so a sender keeps the same mail program from
        // message to message. The 6 is the size of kMailers.
        const std::string mailer = kMailers[Mix(uint64_t(m.From.Address.size() * 31 + m.From.Name.size())) % 6];
        add(FRandom.Chance(0.5) ? "X-Mailer" : "User-Agent", mailer);
        if (FRandom.Chance(0.5)) {
            add("X-Priority", "3");
            add("X-MSMail-Priority", "Normal");
            add("Importance", "Normal");
            add("X-MimeOLE", "Produced By " + mailer);
        }
        if (FRandom.Chance(0.1)) add("Thread-Topic", HeaderText(thread.Subject, m.Charset, false));
        add("MIME-Version", "1.0");

        // The part's header lines are collected apart, as their place depends on attachments:
        // without one they join the message header, with one they go inside the first part and
        // multipart/mixed takes their place.
        std::string partHeaders;
        std::string content = BodyPart(m, htmlOnly, !m.Attachments.empty(), partHeaders);
        if (!m.Attachments.empty()) {
            const std::string mixed = "----=_NextPart_000_" + std::to_string(m.Number) + "_01";
            content = "This is a multi-part message in MIME format.\n\n--" + mixed + "\n" + partHeaders + "\n" +
                      content + "\n--" + mixed + "\n";
            const TBenchAttachment& a = m.Attachments.front();
            content += "Content-Type: " + a.MimeType + ";\n\tname=\"" + a.Name +
                       "\"\nContent-Transfer-Encoding: base64\nContent-Disposition: attachment;\n\tfilename=\"" +
                       a.Name + "\"\n\n" + Base64(a.Data) + "\n--" + mixed + "--\n";
            partHeaders = "Content-Type: multipart/mixed;\n\tboundary=\"" + mixed + "\"\n";
        }
        // Drops the last line end, since the loop that joins the fields adds one to each.
        partHeaders.pop_back();
        fields.push_back(partHeaders);
        if (list) {
            const TList& l = FLists[size_t(thread.List)];
            add("Sender", l.Name + "-bounces@lists.example.org");
            if (FRandom.Chance(0.5)) add("Errors-To", l.Name + "-bounces@lists.example.org");
            add("X-BeenThere", l.Address);
            if (FRandom.Chance(0.5)) add("X-Mailman-Version", "2.0.13");
            add("Precedence", "bulk");
            add("List-Id", FWords[200] + " list <" + l.Id + ">");
            add("List-Unsubscribe", "<http://lists.example.org/mailman/listinfo/" + l.Name + ">,\n\t<mailto:" + l.Name +
                                        "-request@lists.example.org?subject=unsubscribe>");
            if (FRandom.Chance(0.5)) add("List-Archive", "<http://lists.example.org/pipermail/" + l.Name + "/>");
            add("List-Post", "<mailto:" + l.Address + ">");
            if (FRandom.Chance(0.5)) add("List-Help", "<mailto:" + l.Name + "-request@lists.example.org?subject=help>");
            add("List-Subscribe", "<http://lists.example.org/mailman/listinfo/" + l.Name + ">,\n\t<mailto:" + l.Name +
                                      "-request@lists.example.org?subject=subscribe>");
        }
        if (!m.Sent && FRandom.Chance(0.45)) {
            add("Status", "RO");
            add("X-Status", "");
            add("X-UID", std::to_string(m.Number + 1));
        }
        // Needs the finished content, including attachments, as it gives its size in bytes.
        if (!m.Sent && FRandom.Chance(0.2)) add("Content-Length", std::to_string(content.size()));
        for (const std::string& field : fields) m.Headers += field + "\n";
        // The empty line separates header and content. Headers keeps the block without it, so it
        // can be handed over alone.
        m.File = m.Headers + "\n" + content;
    }

    const int FCount;
    TRandom FRandom;
    TVocabulary FWords;
    TZipf FSenders;
    TZipf FListChoice{kLists, 1.0};
    std::vector<TPerson> FPeople;
    std::vector<TList> FLists;
    std::vector<TThread> FThreads;
};

}  // namespace

void Generate(int count, const std::function<void(const TBenchMessage&)>& take) { GenerateFrom(0, count, take); }

void GenerateFrom(int first, int count, const std::function<void(const TBenchMessage&)>& take) {
    // The total covers the numbers before `first` too, which puts the new messages at the end of
    // the time span; at least 1, because Next divides by it. Earlier messages are not replayed, so
    // threads begin empty and the text differs from that of a run starting at 0.
    TMailGenerator generator(std::max(first + count, 1));
    for (int i = first; i < first + count; ++i) take(generator.Next(i));
}

void AddToFixture(MdoFixture::TFixtureDriver& driver, const TBenchMessage& b) {
    // Fills the fixture from the separate fields and leaves File unused, so subject and names go
    // in as plain UTF-8 and not as encoded words.
    auto& m = driver.AddMessage(b.Folder);
    m.Subject = b.Subject;
    m.MessageId = b.MessageId;
    m.Headers = b.Headers;
    m.Charset = b.Charset;
    if (b.Sent) m.Direction = TMdoDirection::Send;
    m.Unread = b.Unread;
    m.SetSender(b.From.Name, b.From.Address);
    for (const TPerson& p : b.To) m.AddTo(p.Name, p.Address);
    for (const TPerson& p : b.Cc) m.AddCc(p.Name, p.Address);
    // An empty form is left unset, so a message with HTML alone has no plain body in the fixture,
    // just as in its mail file.
    if (!b.Body.empty()) m.PlainBody = b.Body;
    if (!b.Html.empty()) m.HtmlBody = b.Html;
    for (const TBenchAttachment& a : b.Attachments) m.AddAttachment(a.Name, a.MimeType, a.Data);
    m.SetTime(b.Year, b.Month, b.Day, b.Hour, b.Minute, b.Second);
}
