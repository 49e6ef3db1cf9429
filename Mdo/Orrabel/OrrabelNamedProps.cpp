/*
 * Finds the tags that one store gives to a fixed set of named properties. ResolveNamedPropTags
 * fetches the store's name map, tests each entry with Matches against kRules and keeps the hits in
 * the shared library state, from which they reach the message property list and the contact
 * columns. Named tags differ between stores, so the results hold for this store alone.
 */
#include "OrrabelNamedProps.h"

#include <string_view>

#include "MapiInterfaces.h"
#include "MapiMemory.h"
#include "OrrabelUtil.h"

using namespace Mapi;

namespace Orrabel {

namespace {

struct TNamedPropRule {
    TNamedTag Slot;
    LONG Id;             // 0: matched by the string name
    bool CommonSetOnly;  // the id counts only in PSETID_Common
    // Replaces the type in the store's tag; 0x8123001F with PT_STRING8 becomes 0x8123001E.
    ULONG Type;
};

constexpr TNamedPropRule kRules[] = {
    {ntKeywords, 0, false, PT_STRING8},
    {ntFlagRequest, 0x8530, true, PT_STRING8},
    {ntReminderSet, 0x8503, true, PT_BOOLEAN},
    {ntReminderTime, 0x8502, true, PT_SYSTIME},
    {ntReminderSignalTime, 0x8560, true, PT_SYSTIME},
    {ntFileUnder, 0x8005, false, PT_STRING8},
    {ntEmail1AddrType, 0x8082, false, PT_STRING8},
    {ntEmail1Address, 0x8083, false, PT_STRING8},
    {ntEmail1OriginalDisplayName, 0x8084, false, PT_STRING8},
    {ntEmail2AddrType, 0x8092, false, PT_STRING8},
    {ntEmail2Address, 0x8093, false, PT_STRING8},
    {ntEmail2OriginalDisplayName, 0x8094, false, PT_STRING8},
    {ntEmail3AddrType, 0x80A2, false, PT_STRING8},
    {ntEmail3Address, 0x80A3, false, PT_STRING8},
    {ntEmail3OriginalDisplayName, 0x80A4, false, PT_STRING8},
};

// The kind is tested before the value because Kind is a union: a numeric id must not be read as a
// string pointer.
bool Matches(const TNamedPropRule& rule, const MAPINAMEID& name) {
    if (rule.Id == 0) {
        return name.ulKind == MNID_STRING && name.Kind.lpwstrName &&
               std::u16string_view(name.Kind.lpwstrName) == u"Keywords";
    }
    if (name.ulKind != MNID_ID || name.Kind.lID != rule.Id) return false;
    return !rule.CommonSetOnly || (name.lpguid && *name.lpguid == PSETID_Common);
}

}  // namespace

void ResolveNamedPropTags(IMsgStore* store) {
    TLibraryState& state = State();
    for (size_t slot = ntFlagRequest; slot < kNamedTagCount; ++slot) state.NamedTags[slot] = kUnresolvedTag;
    if (!store) return;
    LPSPropTagArray tags = nullptr;
    ULONG count = 0;
    LPMAPINAMEID* names = nullptr;
    // With no tag list given, the call returns the whole name map and allocates both arrays.
    HRESULT hr = store->GetNamesFromIDs(&tags, nullptr, 0, &count, &names);
    // Both arrays get their owners before the result is checked, so the early returns release them
    // too.
    TMapiBuffer<SPropTagArray> tagsOwner(tags);
    TMapiBuffer<LPMAPINAMEID> namesOwner(names);
    if (FAILED(hr)) {
        ORRABEL_RECORD("", hr);
        return;
    }
    if (!tags || !names) return;
    // The smaller count keeps the index inside both arrays.
    ULONG usable = std::min(count, tags->cValues);
    for (ULONG i = 0; i < usable; ++i) {
        if (!names[i]) continue;
        for (const TNamedPropRule& rule : kRules) {
            if (!Matches(rule, *names[i])) continue;
            state.NamedTags[rule.Slot] = CHANGE_PROP_TYPE(tags->aulPropTag[i], rule.Type);
            if (rule.Slot == ntFlagRequest)
                state.MessageProps.Tags[kMsgPropFlagRequest] = state.NamedTags[ntFlagRequest];
        }
    }
    if (state.NamedTags[ntKeywords] != kUnresolvedTag)
        state.MessageProps.Tags[kMsgPropKeywords] = CHANGE_PROP_TYPE(state.NamedTags[ntKeywords], PT_STRING8);
    // A slot's distance from ntFileUnder is also its distance from kContactColFileUnder, so both
    // enums must keep the same order.
    for (size_t slot = ntFileUnder; slot < kNamedTagCount; ++slot)
        if (state.NamedTags[slot] != kUnresolvedTag)
            state.ContactColumns.Tags[kContactColFileUnder + (slot - ntFileUnder)] =
                CHANGE_PROP_TYPE(state.NamedTags[slot], PT_STRING8);
}

}  // namespace Orrabel
