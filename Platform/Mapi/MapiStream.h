#pragma once
// Streams: a memory stream, which is also the property stream of our objects (its content is handed
// back to the owner on Commit), and CreateStreamOnHGlobal for callers that need a scratch stream.

#include <functional>
#include <string>

#include "MapiObject.h"

namespace Mapi {

class TMapiMemoryStream : public TMapiObject<IStream> {
public:
    // Receives the whole content on Commit; a non-success result fails the Commit.
    using TCommitHandler = std::function<HRESULT(const std::string& content)>;

    explicit TMapiMemoryStream(std::string content = {}, bool writable = true, TCommitHandler onCommit = {});

    HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override;
    HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) override;
    HRESULT Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition) override;
    HRESULT SetSize(ULARGE_INTEGER libNewSize) override;
    HRESULT CopyTo(IStream* pstm, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead, ULARGE_INTEGER* pcbWritten) override;
    HRESULT Commit(DWORD grfCommitFlags) override;
    HRESULT Revert() override;
    HRESULT Stat(STATSTG* pstatstg, DWORD grfStatFlag) override;
    HRESULT Clone(IStream** ppstm) override;

    const std::string& Content() const { return FContent; }

protected:
    bool AnswersInterface(REFIID riid) const override { return riid == IID_IStream; }

private:
    std::string FContent;
    uint64_t FPosition = 0;
    bool FWritable;
    TCommitHandler FOnCommit;
};

// Reads a stream from its current position to its end.
HRESULT ReadWholeStream(IStream* stream, std::string& content);

extern "C" {
// A new empty memory stream; `hGlobal` must be null (no global memory handles here).
HRESULT CreateStreamOnHGlobal(void* hGlobal, BOOL fDeleteOnRelease, IStream** ppstm);
}

}  // namespace Mapi
