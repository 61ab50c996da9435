// Parses any bytes as options text, writes the tree, parses the output again and releases both
// trees, checking the properties that every tree must keep.
#include "fuzz_entries.h"

#include "formats/json.h"

#include <cmath>
#include <cstring>
#include <vector>

// One value per key, every nested object pointing at its holder, arrays of scalars only.
static bool fuzz_json_tree_is_sound(const JsonObject* root) {
    std::vector<const JsonObject*> pending = {root};
    while (!pending.empty()) {
        const JsonObject* object = pending.back();
        pending.pop_back();
        if (object->keys.count != object->values.count) return false;
        for (uint32_t i = 0; i < object->values.count; i++) {
            const JsonValue* value = dynarray_at<JsonValue>(&object->values, i);
            if (value->kind == JSON_OBJECT) {
                if (value->object->parent != object) return false;
                pending.push_back(value->object);
            } else if (value->kind == JSON_ARRAY) {
                for (uint32_t j = 0; j < value->array->count; j++) {
                    uint8_t kind = dynarray_at<JsonValue>(value->array, j)->kind;
                    if (kind != JSON_STRING && kind != JSON_INTEGER && kind != JSON_REAL)
                        return false;
                }
            } else if (value->kind > JSON_REAL) {
                return false;
            }
        }
    }
    return true;
}

// True when the written text reads back into the same tree: no key holds a byte the parser
// treats as structure or whitespace, and no real is infinite or not a number.
static bool fuzz_json_survives_writing(const JsonObject* root) {
    std::vector<const JsonObject*> pending = {root};
    auto finite = [](const JsonValue* value) {
        return value->kind != JSON_REAL || std::isfinite(value->real);
    };
    while (!pending.empty()) {
        const JsonObject* object = pending.back();
        pending.pop_back();
        for (uint32_t i = 0; i < object->keys.count; i++) {
            const DynArray* key = dynarray_at<DynArray>(&object->keys, i);
            for (uint32_t b = 0; b < key->count; b++) {
                if (strchr(" \t\r\n:,{}[]\"", key->data[b]) && key->data[b] != 0) return false;
            }
        }
        for (uint32_t i = 0; i < object->values.count; i++) {
            const JsonValue* value = dynarray_at<JsonValue>(&object->values, i);
            if (!finite(value)) return false;
            if (value->kind == JSON_OBJECT) pending.push_back(value->object);
            if (value->kind == JSON_ARRAY) {
                for (uint32_t j = 0; j < value->array->count; j++)
                    if (!finite(dynarray_at<JsonValue>(value->array, j))) return false;
            }
        }
    }
    return true;
}

static void fuzz_json_check_walkers(const JsonObject* root) {
    uint32_t count = 0;
    json_count_numbers(&root->values, &count);
    std::vector<uint32_t> words(count + 2, 0xa5a5a5a5u);
    uint32_t end = json_flatten_numbers(&root->values, words.data() + 1, 0);
    FUZZ_CHECK(end == count);
    FUZZ_CHECK(words[0] == 0xa5a5a5a5u && words[count + 1] == 0xa5a5a5a5u);
}

static void fuzz_json_check_lookups(const JsonObject* root) {
    for (uint32_t i = 0; i < root->keys.count && i < 64; i++) {
        const DynArray* key = dynarray_at<DynArray>(&root->keys, i);
        int32_t found = json_find_key(root, key);
        FUZZ_CHECK(found >= 0 && found <= static_cast<int32_t>(i));
        int32_t prefixed = json_find_key_prefix(root, key);
        FUZZ_CHECK(prefixed >= 0 && prefixed <= found);
    }
}

int fuzz_json_entry(const uint8_t* data, size_t size) {
    if (size > UINT32_MAX) return 0;
    ArrayView text = dynarray_view(data, static_cast<uint32_t>(size), 1);
    JsonValue first = json_parse(&text);
    FUZZ_CHECK(first.kind == JSON_OBJECT && first.object->parent == nullptr);
    FUZZ_CHECK(fuzz_json_tree_is_sound(first.object));
    fuzz_json_check_walkers(first.object);
    fuzz_json_check_lookups(first.object);

    DynArray written = dynarray_make(1);
    json_write(first.object, &written);
    JsonValue second = json_parse(&written);
    FUZZ_CHECK(fuzz_json_tree_is_sound(second.object));
    fuzz_json_check_walkers(second.object);

    DynArray rewritten = dynarray_make(1);
    json_write(second.object, &rewritten);
    if (fuzz_json_survives_writing(first.object)) {
        FUZZ_CHECK(
            rewritten.count == written.count &&
            (written.count == 0 || memcmp(rewritten.data, written.data, written.count) == 0));
    }

    json_destroy_value(&first);
    FUZZ_CHECK(first.kind == JSON_INTEGER);
    json_destroy_value(&first); // a second release does nothing
    json_destroy_object(second.object);
    free(second.object);
    dynarray_destroy(&written);
    dynarray_destroy(&rewritten);
    return 0;
}

#ifndef GLIMMERBOX_FUZZ_REPLAY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz_json_entry(data, size);
}
#endif
