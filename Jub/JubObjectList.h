#pragma once
// A list that owns its objects and frees them only through an explicit FreeObjects call.

#include <cstddef>
#include <memory>
#include <vector>

template <typename T>
class TJubObjectList {
public:
    size_t Count() const { return FItems.size(); }
    T* operator[](size_t index) const { return FItems.at(index).get(); }
    void Add(std::unique_ptr<T> item) { FItems.push_back(std::move(item)); }
    std::unique_ptr<T> Extract(size_t index) {
        std::unique_ptr<T> item = std::move(FItems.at(index));
        FItems.erase(FItems.begin() + static_cast<std::ptrdiff_t>(index));
        return item;
    }
    void Clear() { FItems.clear(); }

    // Frees every item in index order; the slots stay (empty) until the owner clears the list.
    void FreeObjects() {
        for (auto& item : FItems) item.reset();
    }
    // A missing list is allowed.
    static void FreeObjects(TJubObjectList* list) {
        if (list) list->FreeObjects();
    }

    auto begin() const { return FItems.begin(); }
    auto end() const { return FItems.end(); }

private:
    std::vector<std::unique_ptr<T>> FItems;
};
