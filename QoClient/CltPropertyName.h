#pragma once
// The name properties panel: edits the name folder selected in a name view (first, middle and
// last name, organization, hot, favourite), lists the name's addresses and combines names or
// moves an address to another name.
//
// Life of an edit:
//  1. Display fills the controls from a fresh read of the folder's detail (FLoading set while it
//     does, so the control handlers leave the detail alone); the same folder without force keeps
//     what is on screen.
//  2. An edit or a check marks the panel modified, enables Undo and shows the new display name in
//     the view's selected node at once.
//  3. Save writes the detail back when modified: on leaving, Close, Combine, Move Address and a
//     rename in the tree. Undo shows the kept detail again.

#include "CltBaseClasses.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QCheckBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class TCltViewNameFolder;
class TTxnDataAddress;
class TTxnDataFolderDetail;

class TCltPropertyName : public QObject, public TCltProperty {
public:
    // Picks a folder of the name view's tree: title, text, whether "Create &New" shows, the
    // folder preselected; true with the chosen folder (and whether it was made there) on OK. The
    // main window gives the folder-target dialog; tests answer in its place.
    using TChooseFolder = std::function<bool(const std::string& title, const std::string& text, bool createNew,
                                             const TrQoEid& preselected, TTxnDataFolder& chosen, bool& created)>;

    TCltPropertyName();
    ~TCltPropertyName() override;

    // The view whose selected name this panel edits.
    TCltViewNameFolder* NameView = nullptr;
    TChooseFolder ChooseFolder;
    // After the name changed (an edit, Undo).
    std::function<void()> OnChange;
    // The main window's name-properties button handler, which hides the panel.
    std::function<void()> OnClose;

    // Slots.
    TTxnData* GetCurrentData() override;
    // Data: the folder to show (none empties the panel); value 1 forces a new read.
    void Display(TCltContent* sender, TTxnData* data, int32_t value, TCltDisplayMode mode) override;
    bool CanDeactivate() override;
    void BindControls() override;
    void Reload(TCltDisplayMode) override {}
    void Save() override;
    // The panel's host control shows and hides with it.
    void Show() override;
    void Hide() override;

    // The organization := text, transformed, saved; the new display name.
    std::string Rename(const std::string& text);
    void SetHot(bool flag);
    void SetFavorite(bool flag);

    bool Modified() const { return FModified; }
    TTxnDataFolderDetail* Detail() const { return FDetail.get(); }
    // The address of the list's selected line; null when none is selected.
    TTxnDataAddress* SelectedAddress() const;

    // Controls (made by BindControls in ParentControl).
    QLineEdit* EditFirst = nullptr;
    QLineEdit* EditMiddle = nullptr;
    QLineEdit* EditLast = nullptr;
    QLineEdit* EditOrganization = nullptr;
    QListWidget* ListAddresses = nullptr;
    QCheckBox* CheckHot = nullptr;
    QCheckBox* CheckFavorite = nullptr;
    QPushButton* ButtonCombine = nullptr;
    QPushButton* ButtonMoveAddress = nullptr;
    QPushButton* ButtonUndo = nullptr;
    QPushButton* ButtonTransform = nullptr;
    QPushButton* ButtonClose = nullptr;

    // Handlers of the controls.
    void EditChange();
    void HotClick();
    void FavoriteClick();
    void TransformClick();
    void UndoClick();
    void CloseClick();
    void CombineClick();
    void MoveAddressClick();

private:
    void Fill(const TTxnDataFolder* folder);
    void ClearAddresses();
    bool EditableKind() const;
    void MarkModified();
    void RefreshSelectedNode(bool text);
    void ShowError(const std::exception& error);

    std::unique_ptr<TTxnDataFolderDetail> FDetail;
    std::vector<std::unique_ptr<TTxnDataAddress>> FAddresses;
    QPointer<QWidget> FPanel;
    bool FLoading = false;
    bool FModified = false;
};
