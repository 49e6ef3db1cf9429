#pragma once
// The name views: correspondents (view kind 2) and bulk mail (kind 3). On top of the folder view
// they take drops of names (combined into the target), of the name panel's addresses (moved to
// the target) and of messages (their senders moved by the summary list), rename a name through
// the name panel, make new names, move a name between correspondents and bulk mail, set the hot
// and favourite marks and filter the names.

#include "CltViewFolder.h"

#include <climits>
#include <cstdint>

class QDropEvent;
class TCltPropertyName;
class TTxnDataAddress;

class TCltViewNameFolder : public TCltViewFolder {
public:
    TCltViewNameFolder();
    ~TCltViewNameFolder() override;

    // The name panel this view works with (NamePanel as a name panel); null when none.
    TCltPropertyName* NamePropertyPanel() const;

    // Slots.
    void BindControls() override;
    void CommitRename(TJubTreeViewNode* node, const std::string& text) override;
    TrQoEid NewFolder() override;
    void SetHot(bool hot) override;

    // The choice of the main window's name filter box (-1 none, 0 to 4).
    void SetNameFilter(int32_t value);
    int32_t NameFilter() const { return FNameFilter; }
    void MakeBulkMail();
    void MakeCorrespondent();
    void SetFavorite(bool flag);
    // The selected name is combined into the target name.
    void MergeInto(const TTxnDataFolder& target);
    // The address moves from its name to the target name; the view reloads.
    void MoveAddressTo(const TTxnDataAddress& address, const TTxnDataFolder& target);

    // Drops on a name folder: what the source is.
    enum class TDropSource : uint8_t { None, Tree, AddressList, MessageList };
    bool TreeDragOver(TDropSource source, const TJubTreeViewNode* target) const;
    // Carries out a drop on the target node; nothing unless it is a name folder.
    void TreeDragDrop(TDropSource source, TJubTreeViewNode* target);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TDropSource SourceOf(const QObject* source) const;
    void SetNameType(TAppFolderType folderType);

    // None applied yet.
    static constexpr int32_t NoNameFilter = INT32_MIN;
    int32_t FNameFilter = NoNameFilter;
    // The main folder view's selection and the drop-target node when the drop came.
    TrQoEid FMainSelected;
    TJubTreeViewNode* FDropTarget = nullptr;
};
