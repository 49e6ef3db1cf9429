#pragma once
// The read modes of the catalog's tables: lock modes, get kinds and the global key ids.

// Lock modes of the read operations.
enum class TBtrLockMode { None, Retry10s, Retry60s, Wait, NoRetry };
// The callers' names of the lock modes.
inline constexpr TBtrLockMode BtrLockNone = TBtrLockMode::None;
inline constexpr TBtrLockMode BtrLockRetry10s = TBtrLockMode::Retry10s;
inline constexpr TBtrLockMode BtrLockRetry60s = TBtrLockMode::Retry60s;
inline constexpr TBtrLockMode BtrLockWait = TBtrLockMode::Wait;
inline constexpr TBtrLockMode BtrLockNoRetry = TBtrLockMode::NoRetry;

// Get kinds: Equal .. Last map to the Get operations in this order; Direct reads by a remembered
// position (tables only).
enum class TBtrGetKind { Equal, Next, Previous, Greater, GreaterOrEqual, Less, LessOrEqual, First, Last, Direct };
// The callers' names of the get kinds.
inline constexpr TBtrGetKind BtrGetEqual = TBtrGetKind::Equal;
inline constexpr TBtrGetKind BtrGetNext = TBtrGetKind::Next;
inline constexpr TBtrGetKind BtrGetPrevious = TBtrGetKind::Previous;
inline constexpr TBtrGetKind BtrGetGreater = TBtrGetKind::Greater;
inline constexpr TBtrGetKind BtrGetGreaterOrEqual = TBtrGetKind::GreaterOrEqual;
inline constexpr TBtrGetKind BtrGetLess = TBtrGetKind::Less;
inline constexpr TBtrGetKind BtrGetLessOrEqual = TBtrGetKind::LessOrEqual;
inline constexpr TBtrGetKind BtrGetFirst = TBtrGetKind::First;
inline constexpr TBtrGetKind BtrGetLast = TBtrGetKind::Last;
inline constexpr TBtrGetKind BtrGetDirect = TBtrGetKind::Direct;

// A key id of the whole catalog, unique across its files (each table file declares its own);
// KeyNone reads or writes without a key.
enum TDbKeyId : int { KeyNone = 0 };

// What a rule's read or delete does when the record is not there: raise its not-found error, or
// answer that nothing was found.
enum TDbIfMissing : bool { MissingRaises = false, MissingAllowed = true };
