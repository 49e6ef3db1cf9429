#pragma once
// The container base of the class library's containers: a node carries one data pointer, a
// container counts its nodes and disposes their data through an optional callback.

#include "RtlException.h"

#include <cstdint>
#include <vector>

// Container error numbers.
inline constexpr int stscNoCompare = 51;  // a compare or hash function is missing
inline constexpr int stscBadSize = 53;
inline constexpr int stscDupNode = 54;

class EStContainerError : public Rtl::Exception {
public:
    explicit EStContainerError(int errorCode);
    const char* ClassName() const noexcept override { return "EStContainerError"; }
    int ErrorCode() const noexcept { return FErrorCode; }

private:
    int FErrorCode;
};

using TDisposeDataProc = void (*)(void* data);

class TStNode {
public:
    explicit TStNode(void* data) : FData(data) {}
    virtual ~TStNode() = default;
    TStNode(const TStNode&) = delete;
    TStNode& operator=(const TStNode&) = delete;

    void* Data() const { return FData; }
    void SetData(void* data) { FData = data; }

protected:
    void* FData;
};

class TStContainer {
public:
    TStContainer() = default;
    virtual ~TStContainer() = default;
    TStContainer(const TStContainer&) = delete;
    TStContainer& operator=(const TStContainer&) = delete;

    int64_t Count() const { return FCount; }
    TDisposeDataProc DisposeData() const { return FDisposeData; }
    void SetDisposeData(TDisposeDataProc proc) { FDisposeData = proc; }

    virtual void Clear() = 0;

protected:
    void DisposeNodeData(TStNode* node) const {
        if (FDisposeData && node->Data()) FDisposeData(node->Data());
    }

    // For hashed containers: disposes and frees every node of every bucket chain (linked by FNext).
    template <typename TNode>
    void FreeBucketChains(std::vector<TNode*>& heads) {
        for (TNode*& head : heads) {
            TNode* node = head;
            head = nullptr;
            while (node) {
                TNode* next = node->FNext;
                DisposeNodeData(node);
                delete node;
                node = next;
            }
        }
        FCount = 0;
    }

    int64_t FCount = 0;
    TDisposeDataProc FDisposeData = nullptr;
};
