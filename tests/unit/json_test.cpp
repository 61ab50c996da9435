#include "formats/json.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

static JsonValue parse_text(const std::string& text) {
    ArrayView view = dynarray_view(text.data(), static_cast<uint32_t>(text.size()), 1);
    return json_parse(&view);
}

static std::string write_text(const JsonObject* object) {
    DynArray output = dynarray_make(1);
    json_write(object, &output);
    std::string text(reinterpret_cast<const char*>(output.data), output.count);
    dynarray_destroy(&output);
    return text;
}

static std::string key_text(const JsonObject* object, uint32_t index) {
    const DynArray* key = dynarray_at<DynArray>(&object->keys, index);
    return std::string(reinterpret_cast<const char*>(key->data), key->count);
}

static const JsonValue* value_at(const JsonObject* object, uint32_t index) {
    return dynarray_at<JsonValue>(&object->values, index);
}

static std::string string_of(const JsonValue* value) {
    return std::string(reinterpret_cast<const char*>(value->string->data), value->string->count);
}

static void release(JsonValue* value) {
    json_destroy_value(value);
}

static std::string repeat(const std::string& piece, int times) {
    std::string text;
    for (int i = 0; i < times; i++)
        text += piece;
    return text;
}

TEST(Json, ParsedTextIsWrittenBackInTheWritersForm) {
    struct Case {
        const char* input;
        const char* written;
        const char* rewritten = nullptr; // what writing the written text's tree gives, if not it
    };
    const Case cases[] = {
        // Nothing to read.
        {"", ""},
        {"{}", ""},
        {" \t\r\n ", ""},
        // The dialect: bare keys, optional outer braces, true as 1, reals with six decimals.
        {"{a:1,b:2.5,d:[1,2],e:{f:true}}", "a:1,b:2.500000,d:[1,2],e:{f:1}"},
        {"{a:1,c:\"two words\"}", "a:1,c:\"two words\""},
        {"\"name\":\"value\"", "name:\"value\""},
        // A key with whitespace (or structure bytes) is written bare and does not survive.
        {"{ \"a b\" : 1 , \"a\"x : 2 }", "a b:1,ax:2", "ab:1,ax:2"},
        {"{a:1}b:2", "a:1"},
        {"x:-3", "x:-3"},
        {"x:-.5", "x:-0.500000"},
        {"x:1e5", "x:1"},
        {"x:TRUE", "x:1"},
        {"x:false,y:null", "x:0,y:0"},
        {"{x:true", "x:1"},
        {"x:99999999999,y:-99999999999", "x:2147483647,y:-2147483648"},
        // Strings have no escapes: backslashes, colons and braces stay as they are.
        {"s:\"c:\\dir\"", "s:\"c:\\dir\""},
        {"s:\"{[,]}\"", "s:\"{[,]}\""},
        {"a:\"unterminated", "a:\"unterminated\""},
        // Empty keys and empty objects.
        {":{a:1},:{}", ":{a:1},:{}"},
        {"a:{},b:[]", "a:{},b:[]"},
        {"a:[1,\"s\",2.5,\"\"]", "a:[1,\"s\",2.500000,\"\"]"},
        // Members without a value or without a key: every key keeps exactly one value.
        {"a:,b:1", "b:1"},
        {"a:\"\",b:1", "a:\"\",b:1"},
        {"{5,b:2}", ":5,b:2"},
        {"a:1:2", "1:2"},
        {"a:", ""},
        {"a:{5}", "a:{:5}"},
        {"a:{5", "a:{:5}"},      // the text ends with a colon's value still pending
        {"a:{b:1}5", "a:{b:1}"}, // no colon pending: a trailing bare token is not a value
        // An array holds scalars: an object or array opened inside it closes it first.
        {"a:[1,{b:2},3]", "a:[1],:{b:2},:3"},
        {"a:[[1],2]", "a:[],:[1],:2"},
        {"a:{b:[1,2}c:3}", "a:{b:[1,2]},c:3"},
    };
    for (const Case& c : cases) {
        JsonValue document = parse_text(c.input);
        ASSERT_EQ(document.kind, JSON_OBJECT);
        EXPECT_EQ(document.object->parent, nullptr);
        EXPECT_EQ(write_text(document.object), c.written) << "input: " << c.input;
        // The written text reads back into a tree that writes the same text.
        JsonValue again = parse_text(c.written);
        EXPECT_EQ(write_text(again.object), c.rewritten ? c.rewritten : c.written)
            << "input: " << c.input;
        release(&again);
        release(&document);
    }
}

TEST(Json, ParsedTreeHasTheKindsAndBytesOfTheText) {
    JsonValue document = parse_text("{a:1,b:2.5,d:[1,2],e:{f:true},s:\"c:\\dir\",n:-.5}");
    const JsonObject* root = document.object;
    ASSERT_EQ(root->values.count, 6u);
    ASSERT_EQ(root->keys.count, 6u);
    EXPECT_EQ(value_at(root, 0)->kind, JSON_INTEGER);
    EXPECT_EQ(value_at(root, 0)->integer, 1);
    EXPECT_EQ(value_at(root, 1)->kind, JSON_REAL);
    EXPECT_EQ(value_at(root, 1)->real, 2.5f);
    ASSERT_EQ(value_at(root, 2)->kind, JSON_ARRAY);
    EXPECT_EQ(value_at(root, 2)->array->count, 2u);
    ASSERT_EQ(value_at(root, 3)->kind, JSON_OBJECT);
    const JsonObject* inner = value_at(root, 3)->object;
    EXPECT_EQ(inner->parent, root);
    EXPECT_EQ(key_text(inner, 0), "f");
    EXPECT_EQ(value_at(inner, 0)->integer, 1);
    ASSERT_EQ(value_at(root, 4)->kind, JSON_STRING);
    EXPECT_EQ(string_of(value_at(root, 4)), "c:\\dir"); // six bytes, no terminator counted
    EXPECT_EQ(value_at(root, 4)->string->count, 6u);
    EXPECT_EQ(value_at(root, 5)->kind, JSON_REAL);
    EXPECT_EQ(value_at(root, 5)->real, -0.5f);
    EXPECT_EQ(key_text(root, 5), "n");
    release(&document);
    EXPECT_EQ(document.kind, JSON_INTEGER);
    release(&document); // a released value can be released again harmlessly
}

TEST(Json, WriterDropsTheContentsOfContainersSeventeenLevelsDown) {
    // Sixteen levels below the root are written in full.
    std::string sixteen = repeat("k:{", 16) + "v:1" + repeat("}", 16);
    JsonValue kept = parse_text(sixteen);
    EXPECT_EQ(write_text(kept.object), sixteen);
    release(&kept);

    // The object on level seventeen is written as an empty pair of braces, and an array there
    // as an empty pair of brackets; their siblings and the levels above are unaffected.
    std::string seventeen = repeat("k:{", 16) + "o:{v:1},a:[1,2],n:3" + repeat("}", 16);
    JsonValue cut = parse_text(seventeen);
    EXPECT_EQ(write_text(cut.object), repeat("k:{", 16) + "o:{},a:[],n:3" + repeat("}", 16));
    release(&cut);
}

TEST(Json, KeyLookupsMatchWholeKeysOrPrefixes) {
    JsonValue document = parse_text("data:1,textures:2,data:3,\"\":4");
    const JsonObject* root = document.object;
    struct Case {
        const char* key;
        int32_t exact, prefix;
    };
    const Case cases[] = {
        {"t", -1, 1},   {"text", -1, 1},  {"textures", 1, 1}, {"texturesX", -1, -1},
        {"data", 0, 0}, {"Data", -1, -1}, {"", 3, 0},         {"d", -1, 0},
    };
    for (const Case& c : cases) {
        ArrayView key = dynarray_view_text(c.key);
        EXPECT_EQ(json_find_key(root, &key), c.exact) << c.key;
        EXPECT_EQ(json_find_key_prefix(root, &key), c.prefix) << c.key;
    }
    release(&document);

    JsonValue empty = parse_text("{}");
    ArrayView any = dynarray_view_text("");
    EXPECT_EQ(json_find_key(empty.object, &any), -1);
    EXPECT_EQ(json_find_key_prefix(empty.object, &any), -1);
    release(&empty);
}

TEST(Json, FlattenWritesNumberBitsInDocumentOrder) {
    JsonValue document = parse_text("a:[1,2],b:3.0,s:\"skip\",c:{d:4,e:{f:-1}},g:[\"x\",-0.5]");
    const DynArray* values = &document.object->values;
    uint32_t count = 0;
    json_count_numbers(values, &count);
    ASSERT_EQ(count, 6u);
    count = 10;
    json_count_numbers(values, &count); // adds to the counter
    EXPECT_EQ(count, 16u);

    // Written from index 2 on; the words around them stay untouched.
    const uint32_t guard = 0xdeadbeefu;
    std::vector<uint32_t> words(11, guard);
    EXPECT_EQ(json_flatten_numbers(values, words.data(), 2), 8u);
    const std::vector<uint32_t> expected = {guard,       guard, 1u,   2u,
                                            0x40400000u, // 3.0f
                                            4u,
                                            0xffffffffu, // -1, two's complement
                                            0xbf000000u, // -0.5f
                                            guard,       guard, guard};
    EXPECT_EQ(words, expected);
    release(&document);
}

TEST(Json, HundredThousandOpeningBracesParseWriteAndRelease) {
    JsonValue document = parse_text(std::string(100000, '{'));
    // The first brace is the root's; every further one opens an object inside the last.
    uint32_t depth = 0;
    const JsonObject* object = document.object;
    while (object->values.count != 0) {
        ASSERT_EQ(object->values.count, 1u);
        ASSERT_EQ(object->keys.count, 1u);
        const JsonObject* child = value_at(object, 0)->object;
        ASSERT_EQ(child->parent, object);
        object = child;
        depth++;
    }
    EXPECT_EQ(depth, 99999u);
    EXPECT_EQ(write_text(document.object), repeat(":{", 16) + ":{}" + repeat("}", 16));
    uint32_t count = 0;
    json_count_numbers(&document.object->values, &count);
    EXPECT_EQ(count, 0u);
    release(&document);
}

TEST(Json, DeepArraysInsideObjectsAreWalkedAndReleased) {
    // Every level holds an array and the next object, 50,000 levels down.
    const int levels = 50000;
    std::string text;
    for (int i = 0; i < levels; i++)
        text += "a:[" + std::to_string(i) + ",0.5],o:{";
    JsonValue document = parse_text(text);
    uint32_t count = 0;
    json_count_numbers(&document.object->values, &count);
    ASSERT_EQ(count, 2u * levels);
    std::vector<uint32_t> words(count);
    EXPECT_EQ(json_flatten_numbers(&document.object->values, words.data(), 0), count);
    uint32_t half;
    float real = 0.5f;
    memcpy(&half, &real, sizeof half);
    for (int i = 0; i < levels; i++) {
        ASSERT_EQ(words[2 * i], static_cast<uint32_t>(i));
        ASSERT_EQ(words[2 * i + 1], half);
    }
    std::string written = write_text(document.object);
    EXPECT_EQ(written.rfind("a:[0,0.500000],o:{a:[1,0.500000]", 0), 0u);
    // Nothing past the sixteenth level: the seventeenth holds an empty array and object.
    EXPECT_NE(written.find("a:[15,0.500000],o:{a:[],o:{}}"), std::string::npos);
    EXPECT_EQ(written.find("16"), std::string::npos);
    release(&document);
}

TEST(Json, ReleasingAnObjectKeepsTheRecordAndEmptiesIt) {
    JsonValue document = parse_text("a:{b:[1,\"x\"]},s:\"text\"");
    json_destroy_object(document.object);
    EXPECT_EQ(document.object->values.count, 0u);
    EXPECT_EQ(document.object->keys.count, 0u);
    EXPECT_EQ(write_text(document.object), "");
    json_destroy_object(document.object); // nothing left to release
    free(document.object);

    // A consumer that took a node over marks it as a number; releasing skips it.
    JsonValue other = parse_text("s:\"kept\"");
    JsonValue* member = dynarray_at<JsonValue>(&other.object->values, 0);
    DynArray* taken = member->string;
    member->kind = JSON_INTEGER;
    release(&other);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(taken->data), taken->count), "kept");
    dynarray_destroy(taken);
    free(taken);
}

TEST(Json, NewObjectIsEmptyUnderItsParent) {
    JsonObject* root = json_object_create(nullptr);
    JsonObject* child = json_object_create(root);
    EXPECT_EQ(child->parent, root);
    EXPECT_EQ(child->keys.count, 0u);
    EXPECT_EQ(child->values.count, 0u);
    EXPECT_EQ(child->values.element_size, sizeof(JsonValue));
    EXPECT_EQ(child->keys.element_size, sizeof(DynArray));
    // Attached by hand, it is written and released with the root.
    DynArray key = dynarray_make(1);
    dynarray_append(&key, "c", 1);
    dynarray_append(&root->keys, &key, 1);
    JsonValue value = {};
    value.kind = JSON_OBJECT;
    value.object = child;
    dynarray_append(&root->values, &value, 1);
    EXPECT_EQ(write_text(root), "c:{}");
    json_destroy_object(root);
    free(root);
}
