#pragma once
// A presenter that records what the stand-in Outlook would have shown.

#include <string>
#include <vector>

#include "OutlookPresenter.h"

namespace OutlookTest {

class TRecordingPresenter : public Outlook::TOutlookPresenter {
public:
    struct TEvent {
        std::string What;  // "show", "close", "print", "explorer", "close explorer", "execute"
        std::string Text;  // subject, folder name or control id
        Outlook::TItemView Item;
    };
    void ShowExplorer(const std::string& folderName) override { Events.push_back({"explorer", folderName, {}}); }
    void CloseExplorer(const std::string& folderName) override { Events.push_back({"close explorer", folderName, {}}); }
    void ShowItem(const Outlook::TItemView& item) override { Events.push_back({"show", item.Subject, item}); }
    void CloseItem(const Outlook::TItemView& item) override { Events.push_back({"close", item.Subject, item}); }
    void PrintItem(const Outlook::TItemView& item) override { Events.push_back({"print", item.Subject, item}); }
    void ExecuteCommand(int controlId) override { Events.push_back({"execute", std::to_string(controlId), {}}); }

    std::vector<TEvent> Events;
};

}  // namespace OutlookTest
