// Attachment data written to files: saving over an existing file, failing sources, temporary copies.

#include "MdoAttachFile.h"
#include "QoTempFiles.h"
#include "TestSupport.h"
#include "ViewsTestSupport.h"

#include "MapiStream.h"
#include "RtlException.h"
#include "RtlFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

// A stream that fails after handing out some of its bytes.
class TFailingStream : public Mapi::TMapiMemoryStream {
public:
    // Hands out at most failAfter bytes and then fails every read: 100000 of 200000 bytes pass
    // before the error. No method here raises FLeft again, so a spent stream also fails a second
    // save at once.
    TFailingStream(std::string content, size_t failAfter) : TMapiMemoryStream(std::move(content)), FLeft(failAfter) {}
    Mapi::HRESULT Read(void* pv, Mapi::ULONG cb, Mapi::ULONG* pcbRead) override {
        if (FLeft == 0) return Mapi::MAPI_E_CALL_FAILED;
        // The clip keeps FLeft from wrapping below zero, as it is unsigned and loses the count
        // actually read. pcbRead must not be null.
        cb = std::min<Mapi::ULONG>(cb, static_cast<Mapi::ULONG>(FLeft));
        Mapi::HRESULT hr = TMapiMemoryStream::Read(pv, cb, pcbRead);
        FLeft -= *pcbRead;
        return hr;
    }

private:
    size_t FLeft;
};

class TFakeAttach : public TMdoAttach {
public:
    // Takes over the caller's reference, which the destructor releases. GetStream adds no
    // reference, and a null stream stands for an attachment without data.
    explicit TFakeAttach(Mapi::IStream* stream) : FStream(stream) { Filename = "report.txt"; }
    ~TFakeAttach() override {
        if (FStream) FStream->Release();
    }
    Mapi::IStream* GetStream() override { return FStream; }
    TOleStream* GetOleStream() override { return nullptr; }
    std::unique_ptr<TMdoMessage> GetEmbeddedMessage() override { return nullptr; }

private:
    Mapi::IStream* FStream;
};

size_t FileCount(const std::string& folder) {
    size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++n;
    return n;
}

}  // namespace

TEST(AttachFileTest, SavingReplacesTheFileOrLeavesItAsItWas) {
    std::string folder = TestSupport::MakeTempDir("save");
    std::string target = folder + "report.txt";
    // The temporary stream closes at the end of this statement, so the 5000 bytes are in the file
    // before the save. They outnumber the 9 new bytes, so a tail left from the old content would
    // show.
    std::ofstream(target) << std::string(5000, 'o');

    TFakeAttach good(new Mapi::TMapiMemoryStream("new bytes"));
    SaveAttachmentFile(good, target);
    EXPECT_EQ(Rtl::ReadFileText(target), "new bytes");

    struct Case {
        const char* Name;
        Mapi::IStream* Stream;
    };
    const Case failing[] = {
        {"no stream", nullptr},
        {"read fails at once", new TFailingStream("abcdef", 0)},
        {"read fails half way", new TFailingStream(std::string(200000, 'x'), 100000)},
    };
    for (const Case& c : failing) {
        SCOPED_TRACE(c.Name);
        TFakeAttach bad(c.Stream);
        EXPECT_THROW(SaveAttachmentFile(bad, target), EMdoError);
        EXPECT_EQ(Rtl::ReadFileText(target), "new bytes");
        EXPECT_THROW(SaveAttachmentFile(bad, folder + "fresh.txt"), EMdoError);
        // No empty file and no half-written one is left behind.
        EXPECT_FALSE(Rtl::FileExists(folder + "fresh.txt"));
        // Only report.txt may remain; a second entry would be a leftover of a failed save.
        EXPECT_EQ(FileCount(folder), 1u);
    }
    // The source is good here, so the missing folder alone causes the error, and its type differs
    // from that of a failed source.
    TFakeAttach unwritable(new Mapi::TMapiMemoryStream("x"));
    EXPECT_THROW(SaveAttachmentFile(unwritable, folder + "missing/report.txt"), Rtl::EFOpenError);
}

TEST(AttachFileTest, TemporaryCopiesAreNewFilesEachTime) {
    TFakeAttach attach(new Mapi::TMapiMemoryStream("content"));
    std::string first = MakeAttachmentTempFile(attach);
    // The first copy still exists, hence the suffix _1 on the second. Both must hold the whole
    // content although they come from the same stream object.
    std::string second = MakeAttachmentTempFile(attach);
    EXPECT_NE(first, second);
    EXPECT_EQ(Rtl::ReadFileText(first), "content");
    EXPECT_EQ(Rtl::ReadFileText(second), "content");
    EXPECT_EQ(Rtl::ExtractFileName(first), "report.txt");
    EXPECT_EQ(Rtl::ExtractFileName(second), "report_1.txt");
    ::unlink(first.c_str());
    ::unlink(second.c_str());

    TFakeAttach unreadable(new TFailingStream("content", 3));
    EXPECT_THROW(MakeAttachmentTempFile(unreadable), EMdoError);
    EXPECT_FALSE(Rtl::FileExists(MakeTempFileName("report.txt", true)));
}
