// The JSON dialect of options, materials and the saved options text.
//
// Loose on input: keys need no quotes, strings have no escapes, the outermost braces are
// optional and `true` reads as 1. The writer's output (bare keys, no outer braces, no whitespace)
// is read back by the parser; it is not strict JSON.
//
// Trees of any depth are parsed, walked and released with explicit stacks on the heap, so deep
// input never exhausts the call stack. The writer keeps only 16 levels below the root.
#pragma once

#include "base/dynarray.h"

#include <cstdint>
#include <type_traits>

// Node kinds. Kinds below JSON_INTEGER own their payload; every kind from JSON_INTEGER up is a
// plain number, which is how a consumer marks a node whose payload it has taken over.
inline constexpr uint8_t JSON_OBJECT = 0;
inline constexpr uint8_t JSON_STRING = 1;
inline constexpr uint8_t JSON_ARRAY = 2;
inline constexpr uint8_t JSON_INTEGER = 3;
inline constexpr uint8_t JSON_REAL = 4;

// The writer saves at most this many levels below the root; deeper containers are written empty.
inline constexpr uint32_t JSON_WRITE_DEPTH = 16;

struct JsonObject;

struct JsonValue {
    union {
        JsonObject* object; // JSON_OBJECT: owned heap record
        DynArray* string;   // JSON_STRING: owned heap byte string, no quotes, no terminator
        DynArray* array;    // JSON_ARRAY: owned heap array of JsonValue
        int32_t integer;    // JSON_INTEGER
        float real;         // JSON_REAL
    };
    uint8_t kind; // JSON_OBJECT ... JSON_REAL
};

struct JsonObject {
    DynArray keys;      // byte strings (DynArray records), owned; key i names value i
    DynArray values;    // JsonValue, owned, in text order
    JsonObject* parent; // the enclosing object (the writer climbs through it); null for a root
};

static_assert(std::is_trivially_copyable_v<JsonValue>);

// A new heap object with no members under `parent` (null for a root). Freed by whoever holds it.
JsonObject* json_object_create(JsonObject* parent);

// Parses a byte string into a new root object (kind JSON_OBJECT). Never fails: unexpected bytes
// become part of a key or value. Every object it builds has exactly one value per key; a value
// without a key gets the empty key, and a key left without a value is dropped. The text is
// neither changed nor kept.
JsonValue json_parse(const DynArray* text);

// Appends the members of `object` as key:value pairs separated by commas, without outer braces
// or whitespace, to the byte string `output`. No terminator is appended.
void json_write(const JsonObject* object, DynArray* output);

// Index of the first member whose key has exactly these bytes, or -1.
int32_t json_find_key(const JsonObject* object, const DynArray* key);

// The value of the first member named `name` (a C string), or null; a null object has none.
const JsonValue* json_member(const JsonObject* object, const char* name);

// Index of the first member whose key begins with these bytes, or -1.
int32_t json_find_key_prefix(const JsonObject* object, const DynArray* prefix);

// Releases everything the object owns, at any depth, and leaves it with no members; the record
// itself stays allocated for its holder to free.
void json_destroy_object(JsonObject* object);

// Releases what the value's payload owns, the object, string or array record included, and marks
// the value as an integer so that a second release does nothing.
void json_destroy_value(JsonValue* value);

// Adds to *counter the number of integer and real nodes in `values` (an object's values or an
// array record) and in every object and array below it.
void json_count_numbers(const DynArray* values, uint32_t* counter);

// Writes the 32-bit payload of every number below `values`, depth first in document order, into
// words[start], words[start + 1], ...; integers as two's complement bits, reals as IEEE 754
// single bits. Returns the index after the last word written. Size `words` with
// json_count_numbers.
uint32_t json_flatten_numbers(const DynArray* values, uint32_t* words, uint32_t start);
