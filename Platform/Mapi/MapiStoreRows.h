#pragma once
// The rows of a folder's contents table read from its store file as the table asks for them, so that
// a table holds a bounded batch of rows whatever the size of the folder. Which messages are rows is
// fixed when the table is made; a row's values are those of the time it is read, and a message
// deleted since keeps its row with its identity alone.

#include <memory>
#include <vector>

#include "MapiStoreFile.h"
#include "MapiTable.h"

namespace Mapi {

class TMapiStoreRows : public TMapiRowSource {
public:
    // A batch stops once its values reach this many bytes (after its first row).
    static constexpr size_t kBatchBytes = 1 << 20;
    // Rows of the columns' values are read this many at a time; rows of every value one at a time.
    static constexpr size_t kChunkRows = 20;
    // Values of rows read before that are kept at most to hold the values of the next rows.
    static constexpr size_t kSpareValues = 4096;

    // The messages (or associated messages) of the folder, as they are now.
    static HRESULT Make(std::shared_ptr<TMapiStoreFile> file, int64_t folder, bool associated,
                        std::unique_ptr<TMapiStoreRows>& rows);

    size_t Size() const override { return FMessages.size(); }
    HRESULT Rows(const size_t* numbers, size_t count, const TMapiPropIds* wanted,
                 std::vector<const TMapiTableRow*>& rows) override;

private:
    TMapiStoreRows(std::shared_ptr<TMapiStoreFile> file, int64_t folder, bool associated,
                   std::vector<int64_t> messages);

    // The messages of `count` numbers that the file holds, in id order, with their values.
    HRESULT ReadChunk(const size_t* numbers, size_t count, const TMapiPropIds* wanted,
                      std::vector<TMapiStoreFile::TRowValues>& values);

    std::shared_ptr<TMapiStoreFile> FFile;
    int64_t FFolder;
    bool FAssociated;
    std::vector<int64_t> FMessages;
    // The rows of the last call, with the values they view.
    std::vector<TMapiPropBag> FBags;
    std::vector<TMapiPropViews> FViews;
    std::vector<TMapiTableRow> FHeld;
    TMapiStoreFile::TSpareValues FSpare;
};

}  // namespace Mapi
