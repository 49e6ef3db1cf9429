#pragma once
// The record-manager engine's one entry and the byte layouts that cross it. The engine library
// (libwbtrv32.so) is loaded by name; callers resolve BTRCALLID with dlsym and include this header
// for the numbers and layouts instead of repeating them.

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The engine's own settings, below HKEY_LOCAL_MACHINE: the bytes its caches of each open file may
// hold ("Cache Size"), within the range the options dialog offers.
#define BTR_SETTINGS_KEY "Software\\Btrieve Technologies\\Microkernel Workstation Engine\\Version  6.15\\Settings"
#define BTR_SETTING_CACHE_SIZE "Cache Size"
#define BTR_CACHE_SIZE_DEFAULT (1024 * 1024)
#define BTR_CACHE_SIZE_LEAST (256 * 1024)
#define BTR_CACHE_SIZE_MOST (16 * 1024 * 1024)

// Operation codes.
enum {
    BTR_OP_OPEN = 0,
    BTR_OP_CLOSE = 1,
    BTR_OP_INSERT = 2,
    BTR_OP_DELETE = 4,
    BTR_OP_GET_EQUAL = 5,
    BTR_OP_GET_NEXT = 6,
    BTR_OP_GET_PREVIOUS = 7,
    BTR_OP_GET_GREATER = 8,
    BTR_OP_GET_GREATER_OR_EQUAL = 9,
    BTR_OP_GET_LESS = 10,
    BTR_OP_GET_LESS_OR_EQUAL = 11,
    BTR_OP_GET_FIRST = 12,
    BTR_OP_GET_LAST = 13,
    BTR_OP_CREATE = 14,
    BTR_OP_SET_DIRECTORY = 17,
    BTR_OP_BEGIN_TRANSACTION = 19,
    BTR_OP_END_TRANSACTION = 20,
    BTR_OP_ABORT_TRANSACTION = 21,
    BTR_OP_GET_POSITION = 22,
    BTR_OP_GET_DIRECT = 23,
    BTR_OP_VERSION = 26,
    BTR_OP_RESET = 28,
    BTR_OP_GET_NEXT_EXTENDED = 36,
    BTR_OP_GET_PREVIOUS_EXTENDED = 37,
    BTR_OP_KEY_ONLY = 50,  // added to a Get: key only, no data
    BTR_OP_UPDATE_CHUNK = 53,
    BTR_OP_GET_EQUAL_MANY = 70,  // Get Equal of several values of one key at once (layout below)
    BTR_OP_BIAS_WAIT = 300,      // lock biases added to Get and Get Direct
    BTR_OP_BIAS_NOWAIT = 400,
    BTR_OP_CONCURRENT = 1000  // added to Begin Transaction
};

// Open modes (key number of Open).
enum { BTR_OPEN_NORMAL = 0, BTR_OPEN_READ_ONLY = -2, BTR_OPEN_EXCLUSIVE = -4 };

// Key number of Create that keeps an existing file; of Get Direct for chunk reads.
enum { BTR_CREATE_KEEP = -1, BTR_CHUNK_KEY = -2 };

// Statuses.
enum {
    BTR_ST_SUCCESS = 0,
    BTR_ST_INVALID_OPERATION = 1,
    BTR_ST_IO_ERROR = 2,
    BTR_ST_FILE_NOT_OPEN = 3,
    BTR_ST_KEY_NOT_FOUND = 4,
    BTR_ST_DUPLICATE_KEY = 5,
    BTR_ST_INVALID_KEY_NUMBER = 6,
    BTR_ST_DIFFERENT_KEY_NUMBER = 7,
    BTR_ST_INVALID_POSITIONING = 8,
    BTR_ST_END_OF_FILE = 9,
    BTR_ST_KEY_NOT_MODIFIABLE = 10,
    BTR_ST_INVALID_FILE_NAME = 11,
    BTR_ST_FILE_NOT_FOUND = 12,
    BTR_ST_PRE_IMAGE_IO_ERROR = 15,  // the folder's redo journal is damaged or lost
    BTR_ST_DISK_FULL = 18,
    BTR_ST_ENGINE_INACTIVE = 20,
    BTR_ST_KEY_BUFFER_TOO_SHORT = 21,
    BTR_ST_DATA_BUFFER_TOO_SHORT = 22,
    BTR_ST_POSITION_BLOCK_LENGTH = 23,
    BTR_ST_PAGE_SIZE_ERROR = 24,
    BTR_ST_CREATE_IO_ERROR = 25,
    BTR_ST_NUMBER_OF_KEYS = 26,
    BTR_ST_INVALID_KEY_POSITION = 27,
    BTR_ST_INVALID_RECORD_LENGTH = 28,
    BTR_ST_INVALID_KEY_LENGTH = 29,
    BTR_ST_NOT_MKDE_FILE = 30,  // what the file holds is damaged: it cannot be read as a table file
    BTR_ST_INVALID_KEY_TYPE = 49,
    BTR_ST_DIRECTORY_ERROR = 35,
    BTR_ST_TRANSACTION_ACTIVE = 37,
    BTR_ST_NO_TRANSACTION = 39,
    BTR_ST_INVALID_RECORD_ADDRESS = 43,
    BTR_ST_ACCESS_DENIED = 46,
    BTR_ST_VARIABLE_PART_CORRUPT = 54,  // a record's variable part is not the length the record gives it
    BTR_ST_FILE_EXISTS = 59,
    BTR_ST_INCORRECT_DESCRIPTOR = 62,
    BTR_ST_REJECT_COUNT_REACHED = 64,
    BTR_ST_DEADLOCK = 78,
    BTR_ST_RECORD_LOCKED = 84,
    BTR_ST_FILE_LOCKED = 85,
    BTR_ST_INCOMPATIBLE_MODE = 88,
    BTR_ST_DATA_BUFFER_TOO_SMALL = 97,
    BTR_ST_CHUNK_OFFSET = 103,
    // The engine's own, never passed on by a caller: a call that may write came while a
    // checkpoint holds the writes. Nothing was done; the caller waits with BTRWAITWRITES,
    // outside any lock of its own, and makes the same call again.
    BTR_ST_WRITES_HELD = 3000
};

// Sizes the caller provides.
enum { BTR_POSITION_BLOCK_SIZE = 128, BTR_MAX_KEY_LENGTH = 255, BTR_CLIENT_ID_SIZE = 16, BTR_VERSION_LENGTH = 15 };

// Chunk sub-functions (all indirect: the descriptor carries the address of the caller's data).
#define BTR_CHUNK_RANDOM 0x80000001u
#define BTR_CHUNK_NEXT_IN_RECORD 0xC0000001u
#define BTR_CHUNK_APPEND 0xA0000001u
#define BTR_CHUNK_TRUNCATE 0x80000004u

// Descriptor of Update Chunk (random, next-in-record, append) in the data buffer.
typedef struct BTR_CHUNK_UPDATE {
    uint32_t SubFunction;
    uint32_t ChunkCount;   // always 1
    uint32_t ChunkOffset;  // from the start of the record; ignored by next-in-record and append
    uint32_t ChunkLength;
    const void* DataAddress;
} BTR_CHUNK_UPDATE;

// Descriptor of a chunk read (Get Direct, key number BTR_CHUNK_KEY) in the data buffer.
typedef struct BTR_CHUNK_READ {
    uint32_t Position;
    uint32_t SubFunction;  // BTR_CHUNK_RANDOM or BTR_CHUNK_NEXT_IN_RECORD
    uint32_t ChunkCount;   // always 1
    uint32_t ChunkOffset;
    uint32_t ChunkLength;
    void* DataAddress;  // the bytes read go here; the data length returns their count
} BTR_CHUNK_READ;

// Descriptor of the truncate sub-function.
typedef struct BTR_CHUNK_CUT {
    uint32_t SubFunction;  // BTR_CHUNK_TRUNCATE
    uint32_t ChunkOffset;  // the record's new length
} BTR_CHUNK_CUT;

enum {
    BTR_CHUNK_UPDATE_LENGTH = sizeof(BTR_CHUNK_UPDATE),  // 24
    BTR_CHUNK_READ_LENGTH = sizeof(BTR_CHUNK_READ),      // 32
    BTR_CHUNK_TRUNCATE_LENGTH = sizeof(BTR_CHUNK_CUT)    // 8
};

// Get Equal Many: the data buffer holds a 16-bit count and that many values of the key number, each
// as long as the key, back to back. It comes back with the count of values answered (all of them,
// or as many as the buffer holds), then for each in order a 32-bit position (0: no record has the
// value), a 16-bit length and the record, the first with that value in the key's order, as Get
// Equal gives it. The call takes no lock and leaves the position block's currency as it was;
// status 22 when not even the first answer fits.
enum { BTR_EQUAL_MANY_HEADER = 2, BTR_EQUAL_MANY_ANSWER = 6 };

// Create buffer: the file specification followed by one key segment specification per segment,
// all little-endian and packed.
#pragma pack(push, 1)
typedef struct BTR_FILE_SPEC {
    uint16_t RecordLength;
    uint16_t PageSize;
    uint16_t NumberOfKeys;
    uint8_t Reserved1[4];
    uint16_t FileFlags;
    uint8_t Reserved2[4];
} BTR_FILE_SPEC;

typedef struct BTR_KEY_SPEC {
    uint16_t Position;  // counted from 1
    uint16_t Length;
    uint16_t KeyFlags;
    uint8_t Reserved1[4];
    uint8_t ExtendedType;
    uint8_t NullValue;
    uint8_t Reserved2[2];
    uint8_t KeyNumber;  // used with file flag BTR_FILE_KEY_NUMBERS
    uint8_t Collation;
} BTR_KEY_SPEC;
#pragma pack(pop)

// File flags.
enum { BTR_FILE_VARIABLE = 0x001, BTR_FILE_KEY_NUMBERS = 0x400 };

// Key flags.
enum {
    BTR_KEY_DUPLICATES = 0x01,
    BTR_KEY_MODIFIABLE = 0x02,
    BTR_KEY_BINARY = 0x04,
    BTR_KEY_NULL = 0x08,
    BTR_KEY_SEGMENTED = 0x10,
    BTR_KEY_REPEATING_DUPLICATES = 0x80,
    BTR_KEY_EXTENDED_TYPE = 0x100
};

// Extended key and field types.
enum { BTR_TYPE_STRING = 0, BTR_TYPE_INTEGER = 1, BTR_TYPE_UNSIGNED_BINARY = 14, BTR_TYPE_AUTOINCREMENT = 15 };

// Extended get: comparisons and connectors of a filter term.
enum { BTR_CMP_EQ = 1, BTR_CMP_GT = 2, BTR_CMP_LT = 3, BTR_CMP_NE = 4, BTR_CMP_GE = 5, BTR_CMP_LE = 6 };
enum { BTR_CONNECT_LAST = 0, BTR_CONNECT_AND = 1, BTR_CONNECT_OR = 2 };

// The engine's version as Version reports it.
enum { BTR_VERSION_MAJOR = 6, BTR_VERSION_MINOR = 15 };

// The one entry. The data length is in/out; the position block holds BTR_POSITION_BLOCK_SIZE bytes,
// the client id BTR_CLIENT_ID_SIZE bytes.
int16_t BTRCALLID(uint16_t operation, void* positionBlock, void* dataBuffer, uint16_t* dataLength, void* keyBuffer,
                  uint8_t keyLength, int8_t keyNumber, const uint8_t* clientId);

typedef int16_t (*BTRCALLID_PROC)(uint16_t, void*, void*, uint16_t*, void*, uint8_t, int8_t, const uint8_t*);

// Returns once a call of this operation would no longer be answered BTR_ST_WRITES_HELD, or after
// a while (the caller then calls again and may be answered so once more).
void BTRWAITWRITES(uint16_t operation);

typedef void (*BTRWAITWRITES_PROC)(uint16_t);

#ifdef __cplusplus
}
#endif
