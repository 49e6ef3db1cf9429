/*
 * Implements a stream over a string held in memory, with one position that reading, writing and
 * copying share and advance. The position may lie past the end: a read there gives nothing, and a
 * write fills the gap with zero bytes. Writes change the string at once, Commit passes it to the
 * owner's handler if there is one, and Revert undoes nothing. The free functions drain a stream
 * into a string and make an empty memory stream.
 */
#include "MapiStream.h"

#include <cstring>

#include "MapiFaults.h"

namespace Mapi {

TMapiMemoryStream::TMapiMemoryStream(std::string content, bool writable, TCommitHandler onCommit)
    : FContent(std::move(content)), FWritable(writable), FOnCommit(std::move(onCommit)) {}

HRESULT TMapiMemoryStream::Read(void* pv, ULONG cb, ULONG* pcbRead) {
    MAPI_ENTER(this, "IStream::Read", 0);
    if (pcbRead) *pcbRead = 0;
    if (!pv && cb) return STG_E_INVALIDPOINTER;
    // Past the end the unsigned subtraction would wrap, hence the test. With 10 bytes and the
    // position at 8, a read of 5 copies 2 and returns S_OK; the end shows only in the count.
    uint64_t available = FPosition < FContent.size() ? FContent.size() - FPosition : 0;
    ULONG n = static_cast<ULONG>(cb < available ? cb : available);
    if (n) std::memcpy(pv, FContent.data() + FPosition, n);
    FPosition += n;
    if (pcbRead) *pcbRead = n;
    return S_OK;
}

HRESULT TMapiMemoryStream::Write(const void* pv, ULONG cb, ULONG* pcbWritten) {
    MAPI_ENTER(this, "IStream::Write", 0);
    if (pcbWritten) *pcbWritten = 0;
    if (!FWritable) return STG_E_ACCESSDENIED;
    if (!pv && cb) return STG_E_INVALIDPOINTER;
    // The content grows but is not cut: with 4 bytes and the position at 6, writing 3 makes 9
    // bytes, of which 4 and 5 are zero.
    if (FPosition + cb > FContent.size()) FContent.resize(FPosition + cb);
    if (cb) std::memcpy(FContent.data() + FPosition, pv, cb);
    FPosition += cb;
    if (pcbWritten) *pcbWritten = cb;
    return S_OK;
}

HRESULT TMapiMemoryStream::Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition) {
    MAPI_ENTER(this, "IStream::Seek", dwOrigin);
    int64_t base;
    switch (dwOrigin) {
        case STREAM_SEEK_SET: base = 0; break;
        case STREAM_SEEK_CUR: base = static_cast<int64_t>(FPosition); break;
        case STREAM_SEEK_END: base = static_cast<int64_t>(FContent.size()); break;
        default: return STG_E_INVALIDFUNCTION;
    }
    // The move is signed, so -3 from the end of 10 bytes gives 7. A target beyond the end is
    // accepted and does not grow the content.
    int64_t target = base + dlibMove.QuadPart;
    if (target < 0) return STG_E_INVALIDFUNCTION;
    FPosition = static_cast<uint64_t>(target);
    if (plibNewPosition) plibNewPosition->QuadPart = FPosition;
    return S_OK;
}

HRESULT TMapiMemoryStream::SetSize(ULARGE_INTEGER libNewSize) {
    MAPI_ENTER(this, "IStream::SetSize", 0);
    if (!FWritable) return STG_E_ACCESSDENIED;
    if (libNewSize.QuadPart > 0x7FFFFFFF) return STG_E_MEDIUMFULL;
    // The position stays where it was, so after shrinking it may lie past the end.
    FContent.resize(libNewSize.QuadPart);
    return S_OK;
}

HRESULT TMapiMemoryStream::CopyTo(IStream* pstm, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
                                  ULARGE_INTEGER* pcbWritten) {
    MAPI_ENTER(this, "IStream::CopyTo", 0);
    if (!pstm) return STG_E_INVALIDPOINTER;
    uint64_t available = FPosition < FContent.size() ? FContent.size() - FPosition : 0;
    uint64_t n = cb.QuadPart < available ? cb.QuadPart : available;
    ULONG written = 0;
    // With nothing left to copy the target is not called and the result is S_OK.
    HRESULT hr = n ? pstm->Write(FContent.data() + FPosition, static_cast<ULONG>(n), &written) : S_OK;
    FPosition += n;
    if (pcbRead) pcbRead->QuadPart = n;
    if (pcbWritten) pcbWritten->QuadPart = written;
    return hr;
}

HRESULT TMapiMemoryStream::Commit(DWORD grfCommitFlags) {
    MAPI_ENTER(this, "IStream::Commit", grfCommitFlags);
    if (!FOnCommit) return S_OK;
    // The handler gets the whole content, not the changes, and runs again on every Commit.
    return FOnCommit(FContent);
}

HRESULT TMapiMemoryStream::Revert() { return S_OK; }

HRESULT TMapiMemoryStream::Stat(STATSTG* pstatstg, DWORD grfStatFlag) {
    MAPI_ENTER(this, "IStream::Stat", grfStatFlag);
    if (!pstatstg) return STG_E_INVALIDPOINTER;
    *pstatstg = STATSTG{};
    pstatstg->type = STGTY_STREAM;
    pstatstg->cbSize.QuadPart = FContent.size();
    pstatstg->grfMode = FWritable ? STGM_READWRITE : STGM_READ;
    return S_OK;
}

HRESULT TMapiMemoryStream::Clone(IStream** ppstm) {
    MAPI_ENTER(this, "IStream::Clone", 0);
    if (!ppstm) return STG_E_INVALIDPOINTER;
    // The clone has its own copy of the content at this moment, is read-only and has no handler;
    // only the position is carried over.
    auto* copy = new TMapiMemoryStream(FContent, false);
    copy->FPosition = FPosition;
    *ppstm = copy;
    return S_OK;
}

HRESULT ReadWholeStream(IStream* stream, std::string& content) {
    content.clear();
    if (!stream) return MAPI_E_INVALID_PARAMETER;
    char buffer[65536];
    for (;;) {
        ULONG got = 0;
        HRESULT hr = stream->Read(buffer, sizeof buffer, &got);
        if (FAILED(hr)) return hr;
        // Only a read of zero bytes ends the loop; a short read is followed by another. If a read
        // fails, `content` keeps what came before it.
        if (got == 0) return S_OK;
        content.append(buffer, got);
    }
}

extern "C" HRESULT CreateStreamOnHGlobal(void* hGlobal, BOOL, IStream** ppstm) {
    MAPI_ENTER(nullptr, "CreateStreamOnHGlobal", 0);
    if (!ppstm) return E_INVALIDARG;
    *ppstm = nullptr;
    if (hGlobal) return E_INVALIDARG;
    *ppstm = new TMapiMemoryStream();
    return S_OK;
}

}  // namespace Mapi
