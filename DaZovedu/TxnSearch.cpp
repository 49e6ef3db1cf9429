/*
 * Compiles a phrase of the search language, runs it over the word index and returns the hits, the
 * counts and the matched words; a second transaction files a hit bitmap into a folder. A phrase
 * that does not compile ends with its error before the mutex or a table is touched. Otherwise the
 * index mutex is held from the wait to the end of the search, so the engine's catch-up run, the
 * highest index number and the search itself all fall under one hold.
 */
#include "TxnSearch.h"

#include "AppShortcut.h"
#include "AppWordIndex.h"
#include "DbTables.h"
#include "SeCompiler.h"
#include "SeIndexEngine.h"
#include "SeSearchEngine.h"
#include "SeSearchProgress.h"
#include "SrvCatalogMap.h"
#include "SrvServer.h"

#include "WinSync.h"

namespace {

// Waits for the index mutex in slices so that a search behind a synchronisation run can be
// cancelled; false when it was.
bool WaitForIndex(Win::TWinNamedMutex& mutex) {
    for (;;) {
        const Win::TWaitResult result = mutex.Wait(TTxnSearch::MutexWaitSliceMs);
        if (result == Win::TWaitResult::Signaled || result == Win::TWaitResult::Abandoned) return true;
        if (result == Win::TWaitResult::Failed) Rtl::RaiseAssertion("Software error.");
        if (SeSearchContext().Cancel) return false;
    }
}

// Folders are inverted before the earlier hits narrow them. With index numbers 1 to 5, folders
// holding {2, 3} and Invert give {1, 4, 5}; earlier hits {3, 4} then leave {4}.
TSeBitmap Restriction(TDbTables& tables, const TTxnSearch& search, uint32_t maxIndex) {
    TSeBitmap restrict(maxIndex);
    if (search.RestrictFolders.Count() == 0) {
        restrict.SetAll();
    } else {
        for (size_t i = 0; i < search.RestrictFolders.Count(); ++i)
            TAppShortcut::FolderBitmap(tables, restrict, static_cast<uint32_t>(search.RestrictFolders.Items(i)->Key1));
    }
    if (search.Invert) restrict.Invert();
    if (search.HitBitmap) restrict.And(*search.HitBitmap);
    // Comes last because SetAll and Invert can both set bit 0.
    restrict.Exclude(0);
    return restrict;
}

}  // namespace

TTxnSearch::~TTxnSearch() { RestrictFolders.FreeItems(); }

void TTxnSearch::Execute(TSrvSession& session, const Rtl::TGUID&) {
    TSeCompileResult program;
    TSeCompiler().Compile(Phrase, program);
    Success = program.Success;
    if (!Success) {
        ErrorPosition = program.Position;
        ErrorText = program.ErrorText;
        return;
    }
    TDbTables tables = session.Tables();
    Win::TWinNamedMutex mutex(TSeIndexEngine::MutexName);
    if (!WaitForIndex(mutex)) {
        HitCount = 0;
        return;
    }
    // Built only after the wait succeeded, so a cancelled search releases nothing; the destructor
    // also releases when the search throws.
    struct TRelease {
        Win::TWinNamedMutex& Mutex;
        ~TRelease() { Mutex.Release(); }
    } release{mutex};

    // Must come before the highest number is read, which sizes the candidate bitmap and bounds the
    // search.
    if (TSeIndexEngine* engine = tables.IndexEngine()) engine->RunNow(*session.RecordSession, tables);
    const uint32_t highest = TAppWordIndex::HighestIndexInUse(tables);
    const TSeBitmap restrict = Restriction(tables, *this, highest);

    TSeSearchEngine engine;
    engine.Fuzzy = Fuzzy;
    engine.SubjectOnly = SubjectOnly;
    engine.Execute(program, highest, tables, & restrict);

    const TSeBitmap& hits = engine.Hits();
    HitCount = hits.Count();
    WordCount = engine.WordCount();
    MaxIndex = static_cast<int32_t>(hits.HighestIndex());
    // The input bitmap is replaced only now, after Restriction has used it. The hits are copied
    // because they belong to the local engine.
    if (HitCount > 0) HitBitmap = std::make_unique<TSeBitmap>(hits);
    if (WordCount > 0) {
        Words = std::make_unique<Rtl::TStringList>();
        engine.GetWords(*Words);
    }
}

void TTxnSearchInstantiate::Execute(TSrvSession& session, const Rtl::TGUID& catalog) {
    if (!HitBitmap) return;
    TDbTables tables = session.Tables();
    const TSeBitmap copy(*HitBitmap);
    const auto number = static_cast<uint16_t>(tables.CatalogMap()->NumberOf(catalog));
    Added = TAppShortcut::FileBitmap(tables, number, FolderId, copy);
}
