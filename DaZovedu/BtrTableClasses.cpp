/*
 * Ties each table index to its table class in two ways: a factory registered for making table
 * objects, and a layout used for creating the file. RegisterBtrTableClasses must run before tables
 * are asked for by index, while CreateBtrTableFile needs no registration and makes no table
 * object. A new table class needs an entry in both lists.
 */
#include "BtrTableClasses.h"

#include "BtrSession.h"
#include "BtrTableAddress.h"
#include "BtrTableAttach.h"
#include "BtrTableCatalog.h"
#include "BtrTableContent.h"
#include "BtrTableDetail.h"
#include "BtrTableFolder.h"
#include "BtrTableIndexXref.h"
#include "BtrTableShortcut.h"
#include "BtrTableSource.h"
#include "BtrTableSummary.h"
#include "BtrTableWordIndex.h"
#include "BtrTableWordOrder.h"
#include "BtrTableWordQueue.h"

#include "RtlException.h"

namespace {

template <class T>
void Register(int index) {
    // The lambda captures nothing, so the factory depends on T alone and gives a new object, owned
    // by the caller, at each call.
    RegisterBtrTableClass(index, [] { return std::make_unique<T>(); });
}

// The reference stays valid throughout the program, since every Layout is a static member.
const TBtrFileLayout& LayoutOf(int index) {
    switch (index) {
        case DbTableAddress: return TBtrTableAddress::Layout;
        case DbTableAttach: return TBtrTableAttach::Layout;
        case DbTableCatalog: return TBtrTableCatalog::Layout;
        case DbTableContent: return TBtrTableContent::Layout;
        case DbTableDetail: return TBtrTableDetail::Layout;
        case DbTableFolder: return TBtrTableFolder::Layout;
        case DbTableIndexXref: return TBtrTableIndexXref::Layout;
        case DbTableShortcut: return TBtrTableShortcut::Layout;
        case DbTableSource: return TBtrTableSource::Layout;
        case DbTableSummary: return TBtrTableSummary::Layout;
        case DbTableWordIndex: return TBtrTableWordIndex::Layout;
        case DbTableWordQueue: return TBtrTableWordQueue::Layout;
        case DbTableWordOrder: return TBtrTableWordOrder::Layout;
        // An index without a case raises here, while the arguments of CreateFile are still being
        // evaluated, so CreateFile is not entered.
        default: Rtl::RaiseAssertion("Software error.");
    }
}

}  // namespace

void RegisterBtrTableClasses() {
    Register<TBtrTableAddress>(DbTableAddress);
    Register<TBtrTableAttach>(DbTableAttach);
    Register<TBtrTableCatalog>(DbTableCatalog);
    Register<TBtrTableContent>(DbTableContent);
    Register<TBtrTableDetail>(DbTableDetail);
    Register<TBtrTableFolder>(DbTableFolder);
    Register<TBtrTableIndexXref>(DbTableIndexXref);
    Register<TBtrTableShortcut>(DbTableShortcut);
    Register<TBtrTableSource>(DbTableSource);
    Register<TBtrTableSummary>(DbTableSummary);
    Register<TBtrTableWordIndex>(DbTableWordIndex);
    Register<TBtrTableWordQueue>(DbTableWordQueue);
    Register<TBtrTableWordOrder>(DbTableWordOrder);
}

// File name and layout come from the same index, so a file cannot get the specification of another
// table.
bool CreateBtrTableFile(TBtrSession* session, int index, bool overwrite) {
    return TBtrCatalogTable::CreateFile(session, DbTableFileName(index), overwrite, LayoutOf(index));
}
