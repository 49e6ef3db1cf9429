#pragma once
// The read modes of the catalog's tables: lock modes, get kinds and the global key ids.

// Lock modes of the read operations.
enum TBtrLockMode : int {
    BtrLockNone = 0,
    BtrLockRetry10s = 1,
    BtrLockRetry60s = 2,
    BtrLockWait = 3,
    BtrLockNoRetry = 4,
};

// Get kinds, mapped to the Get operations Equal .. Last.
enum TBtrGetKind : int {
    BtrGetEqual = 0,
    BtrGetNext = 1,
    BtrGetPrevious = 2,
    BtrGetGreater = 3,
    BtrGetGreaterOrEqual = 4,
    BtrGetLess = 5,
    BtrGetLessOrEqual = 6,
    BtrGetFirst = 7,
    BtrGetLast = 8,
    BtrGetDirect = 9,  // by a remembered position; tables only
};

// A key id of the whole catalog, unique across its files (each table file declares its own);
// KeyNone reads or writes without a key.
enum TDbKeyId : int { KeyNone = 0 };

// What a rule's read or delete does when the record is not there: raise its not-found error, or
// answer that nothing was found.
enum TDbIfMissing : bool { MissingRaises = false, MissingAllowed = true };
