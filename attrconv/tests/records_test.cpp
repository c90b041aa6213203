// Tests of whole description records: building, encoding, decoding, decoding their attribute
// values, and freeing the encoded values.
#include "support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using namespace attrconv_test;

namespace
{

// A service description with one functional unit (type 11000, id 1) holding one attribute record:
// id 40, selector 1 with the value 1, the value the OCTET STRING "ABC".
// clang-format off
const Bytes kOneUnitService{
    0x30, 0x28,                                      // service description
    0xA0, 0x26, 0x31, 0x24,                          //   [0] SET OF
    0x30, 0x22,                                      //     functional unit description
    0xA0, 0x04, 0x02, 0x02, 0x2A, 0xF8,              //       [0] type 11000
    0xA1, 0x03, 0x02, 0x01, 0x01,                    //       [1] id 1
    0xA2, 0x15, 0x31, 0x13,                          //       [2] SET OF
    0x30, 0x11,                                      //         attribute record
    0xA0, 0x03, 0x02, 0x01, 0x28,                    //           [0] id 40
    0xA1, 0x03, 0x0A, 0x01, 0x01,                    //           [1] selector value 1
    0xA3, 0x05, 0x04, 0x03, 'A', 'B', 'C',           //           [3] the value
};
// clang-format on

template <typename T> std::vector<T*> elements(const AsnList* list)
{
    std::vector<T*> out;
    for (const AsnListNode* node = list->head; node; node = node->next) {
        out.push_back(static_cast<T*>(node->element));
    }
    return out;
}

// An attribute as a test states it: its record fields and its value in decoded form.
struct AttributeCase {
    int32_t id;
    int32_t selector;
    int32_t selectorValue;
    int32_t type;
    std::vector<int32_t> words;       // INTEGER, ENUMERATED, BOOLEAN values
    std::vector<std::string> strings; // OCTET STRING values
};

struct UnitCase {
    int32_t type;
    int32_t id;
    std::vector<AttributeCase> attributes;
};

// Two functional units whose attributes cover all eight data types.
// clang-format off
const std::vector<UnitCase> kUnits{
    {11000,
     1,
     {{40, 1, 1, SLA_DT_OCTET_STRING, {}, {"Mailbox"}},
      {41, 2, 3, SLA_DT_OCTET_STRING, {}, {"Model 12"}},
      {7, 1, 2, SLA_DT_INTEGER, {600}, {}},
      {8, 1, 0, SLA_DT_ENUMERATED, {4}, {}}}},
    {11001,
     2,
     {{9, 1, 0, SLA_DT_SET_OF_ENUMERATED, {1, 2, 3}, {}},
      {10, 2, 5, SLA_DT_BOOLEAN, {1}, {}},
      {11, 1, 1, SLA_DT_SET_OF_OCTET_STRING, {}, {"A4", "Letter"}},
      {12, 2, 2, SLA_DT_SET_OF_INTEGER, {-1, 300}, {}},
      {13, 1, 7, SLA_DT_SET_OF_BOOLEAN, {0}, {}}}},
};
// clang-format on

// Builds the decoded form of an attribute value in the arena, the way a client does.
void* buildValue(AsnArena* arena, const AttributeCase& wanted)
{
    const uint32_t elementSize = SLA_GetDataTypeElementSize(wanted.type);
    auto fill = [&](void* element, size_t i) {
        if (elementSize == sizeof(AsnOctetString)) {
            auto* s = static_cast<AsnOctetString*>(element);
            s->octets = reinterpret_cast<const uint8_t*>(wanted.strings[i].data());
            s->count = static_cast<uint32_t>(wanted.strings[i].size());
        } else {
            *static_cast<int32_t*>(element) = wanted.words[i];
        }
    };
    if (wanted.type < SLA_DT_SET_OF_INTEGER) {
        void* value = asn_get(arena, elementSize);
        std::memset(value, 0, elementSize);
        fill(value, 0);
        return value;
    }
    auto* list = static_cast<AsnList*>(asn_get(arena, sizeof(AsnList)));
    *list = AsnList{};
    const size_t count = elementSize == sizeof(AsnOctetString) ? wanted.strings.size() : wanted.words.size();
    for (size_t i = 0; i < count; ++i) {
        fill(SLA_AsnListAppend(arena, list, elementSize), i);
    }
    return list;
}

class ServiceDescription : public ::testing::Test
{
  protected:
    // Builds the record of kUnits with encoded attribute values; expected_ receives each value's
    // decoded form as text, in record order.
    void SetUp() override
    {
        record_.fuDescriptions = &units_;
        for (const auto& unitCase : kUnits) {
            auto* unit = static_cast<SLA_FunctionalUnitDescriptionRecord*>(
                SLA_AsnListAppend(arena_.get(), &units_, sizeof(SLA_FunctionalUnitDescriptionRecord)));
            ASSERT_NE(unit, nullptr);
            unit->fuType = unitCase.type;
            unit->fuId = unitCase.id;
            unit->attributes =
                static_cast<AsnList*>(SLA_AsnListAppend(arena_.get(), &lists_, sizeof(AsnList)));
            ASSERT_NE(unit->attributes, nullptr);
            for (const auto& wanted : unitCase.attributes) {
                SLA_AttributeRecord* attribute =
                    SLA_AsnListAppendAttributeRecord(arena_.get(), unit->attributes);
                ASSERT_NE(attribute, nullptr);
                attribute->attributeId = wanted.id;
                attribute->selector->selector = wanted.selector;
                attribute->selector->value = wanted.selectorValue;
                attribute->value->value = buildValue(arena_.get(), wanted);
                attribute->value->length = static_cast<uint32_t>(wanted.type);
                expected_.push_back(describe(attribute->value->value, wanted.type));
                ASSERT_EQ(SLA_EncodeValueByDataType(attribute->value), 1);
            }
        }
    }

    void TearDown() override { SLA_FreeSDR(&record_); }

    // Compares a decoded functional unit with what the case wants, decoding each attribute value; next is the
    // index of its first attribute in expected_.
    void expectUnit(SLA_FunctionalUnitDescriptionRecord* unit, const UnitCase& wanted, size_t next,
                    AsnArena* arena)
    {
        EXPECT_EQ(unit->fuType, wanted.type);
        EXPECT_EQ(unit->fuId, wanted.id);
        const auto attributes = elements<SLA_AttributeRecord>(unit->attributes);
        ASSERT_EQ(attributes.size(), wanted.attributes.size());
        for (size_t i = 0; i < attributes.size(); ++i) {
            const AttributeCase& want = wanted.attributes[i];
            SCOPED_TRACE("attribute " + std::to_string(want.id));
            EXPECT_EQ(attributes[i]->attributeId, want.id);
            EXPECT_EQ(attributes[i]->selector->selector, want.selector);
            EXPECT_EQ(attributes[i]->selector->value, want.selectorValue);
            ASSERT_EQ(SLA_DecodeAttributeValue(arena, attributes[i]->value), want.type);
            EXPECT_EQ(describe(attributes[i]->value->value, want.type), expected_[next + i]);
        }
    }

    Arena arena_{16384};
    AsnList units_{};
    AsnList lists_{}; // holds the attribute lists, so that they come from the arena too
    SLA_ServiceDescriptionRecord record_{};
    std::vector<std::string> expected_;
};

TEST_F(ServiceDescription, SurvivesEncodingAndDecodingFieldByField)
{
    uint8_t* encoding = nullptr;
    const uint32_t count = SLA_BEncServiceDescriptionRecord(&encoding, &record_);
    ASSERT_GT(count, 0u);
    ASSERT_NE(encoding, nullptr);
    // Decoded from a copy that is freed before the attribute values are read back.
    auto copy = std::make_unique<Bytes>(encoding, encoding + count);
    slmFreeBuffer(encoding);

    Arena arena(16384);
    SLA_ServiceDescriptionRecord* decoded = nullptr;
    ASSERT_EQ(SLA_BDecServiceDescriptionRecord(arena.get(), &decoded, copy->data(), count), 1);
    ASSERT_NE(decoded, nullptr);
    const auto units = elements<SLA_FunctionalUnitDescriptionRecord>(decoded->fuDescriptions);
    ASSERT_EQ(units.size(), kUnits.size());
    size_t next = 0;
    for (size_t u = 0; u < units.size(); ++u) {
        SCOPED_TRACE("unit " + std::to_string(u));
        expectUnit(units[u], kUnits[u], next, arena.get());
        next += kUnits[u].attributes.size();
    }
    copy.reset();
    // Every value was copied out of the input when it was decoded.
    next = 0;
    for (size_t u = 0; u < units.size(); ++u) {
        for (auto* attribute : elements<SLA_AttributeRecord>(units[u]->attributes)) {
            EXPECT_EQ(describe(attribute->value->value, static_cast<int32_t>(attribute->value->length)),
                      expected_[next++]);
        }
    }
}

TEST_F(ServiceDescription, OneFunctionalUnitSurvivesEncodingAndDecoding)
{
    auto* unit = elements<SLA_FunctionalUnitDescriptionRecord>(&units_)[1];
    uint8_t* encoding = nullptr;
    const uint32_t count = SLA_BEncFunctionalUnitDescriptionRecord(&encoding, unit);
    ASSERT_GT(count, 0u);

    Arena arena(8192);
    SLA_FunctionalUnitDescriptionRecord* decoded = nullptr;
    ASSERT_EQ(SLA_BDecFunctionalUnitDescriptionRecord(arena.get(), &decoded, encoding, count), 1);
    expectUnit(decoded, kUnits[1], kUnits[0].attributes.size(), arena.get());
    slmFreeBuffer(encoding);
}

// The encoded values are heap memory: freeing releases each once (LeakSanitizer finds any left,
// AddressSanitizer any freed twice) and leaves the values cleared.
TEST_F(ServiceDescription, FreeReleasesEveryEncodedValueOnce)
{
    SLA_FreeSDR(&record_);
    for (auto* unit : elements<SLA_FunctionalUnitDescriptionRecord>(&units_)) {
        for (auto* attribute : elements<SLA_AttributeRecord>(unit->attributes)) {
            EXPECT_EQ(attribute->value->data, nullptr);
            EXPECT_EQ(attribute->value->length, 0u);
        }
    }
    SLA_FreeSDR(&record_); // again in TearDown: nothing left to free
    SLA_FreeSDR(nullptr);
    SLA_FreeFUDR(nullptr);
}

TEST(DescriptionRecords, DecodeTheWireFormAndEncodeItBack)
{
    Arena arena(4096);
    SLA_ServiceDescriptionRecord* record = nullptr;
    ASSERT_EQ(SLA_BDecServiceDescriptionRecord(arena.get(), &record, kOneUnitService.data(),
                                               static_cast<uint32_t>(kOneUnitService.size())),
              1);
    const auto units = elements<SLA_FunctionalUnitDescriptionRecord>(record->fuDescriptions);
    ASSERT_EQ(units.size(), 1u);
    EXPECT_EQ(units[0]->fuType, 11000);
    EXPECT_EQ(units[0]->fuId, 1);
    const auto attributes = elements<SLA_AttributeRecord>(units[0]->attributes);
    ASSERT_EQ(attributes.size(), 1u);
    EXPECT_EQ(attributes[0]->attributeId, 40);
    EXPECT_EQ(attributes[0]->selector->selector, 1);
    EXPECT_EQ(attributes[0]->selector->value, 1);
    const Bytes value(attributes[0]->value->data, attributes[0]->value->data + attributes[0]->value->length);
    EXPECT_EQ(value, (Bytes{0x04, 0x03, 'A', 'B', 'C'}));

    uint8_t* encoding = nullptr;
    const uint32_t count = SLA_BEncServiceDescriptionRecord(&encoding, record);
    ASSERT_EQ(count, kOneUnitService.size());
    EXPECT_EQ(Bytes(encoding, encoding + count), kOneUnitService);
    slmFreeBuffer(encoding);
}

// A failed decode hands out no record: the result is null, whatever was there before.
TEST(DescriptionRecords, FailedDecodesGiveNoRecord)
{
    Bytes trailing = kOneUnitService;
    trailing.push_back(0x00);
    Bytes lying = kOneUnitService;
    lying[1] = 0x7F;
    const struct {
        const char* name;
        int32_t msgNo;
        Bytes octets;
    } cases[] = {
        {"octets after the record", MSG_SERVICE_DESCRIPTION, trailing},
        {"length beyond the input", MSG_SERVICE_DESCRIPTION, lying},
        {"a service description read as a functional unit", MSG_FU_DESCRIPTION, kOneUnitService},
        {"a type without routines", 20, kOneUnitService},
        {"a number outside the catalogue", 159, kOneUnitService},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Arena arena(4096);
        void* result = &arena;
        EXPECT_EQ(SLA_BDecCommon(arena.get(), c.msgNo, &result, c.octets.data(),
                                 static_cast<uint32_t>(c.octets.size())),
                  0);
        EXPECT_EQ(result, nullptr);
    }
    for (size_t cut = 0; cut < kOneUnitService.size(); ++cut) {
        SCOPED_TRACE("cut to " + std::to_string(cut));
        Arena arena(4096);
        const auto input = std::make_unique<Bytes>(kOneUnitService.begin(), kOneUnitService.begin() + cut);
        SLA_ServiceDescriptionRecord* record = nullptr;
        EXPECT_EQ(
            SLA_BDecServiceDescriptionRecord(arena.get(), &record, input->data(), static_cast<uint32_t>(cut)),
            0);
        EXPECT_EQ(record, nullptr);
    }
    {
        Arena arena(16); // too small for the record
        void* result = &arena;
        EXPECT_EQ(SLA_BDecCommon(arena.get(), MSG_SERVICE_DESCRIPTION, &result, kOneUnitService.data(),
                                 static_cast<uint32_t>(kOneUnitService.size())),
                  0);
        EXPECT_EQ(result, nullptr);
    }
    void* result = nullptr;
    EXPECT_EQ(SLA_BDecCommon(nullptr, MSG_SERVICE_DESCRIPTION, &result, kOneUnitService.data(), 42), 0);
    Arena arena(4096);
    EXPECT_EQ(SLA_BDecCommon(arena.get(), MSG_SERVICE_DESCRIPTION, &result, nullptr, 42), 0);
    EXPECT_EQ(SLA_BDecCommon(arena.get(), MSG_SERVICE_DESCRIPTION, nullptr, kOneUnitService.data(), 42), 0);
}

// A failed encode leaves the caller's pointer as it was.
TEST(DescriptionRecords, FailedEncodesLeaveTheOutputAlone)
{
    int32_t five = 5;
    uint8_t sentinel = 0;
    const struct {
        const char* name;
        int32_t msgNo;
        void* value;
    } cases[] = {
        {"a number without a type", 22, &five},
        {"a number outside the catalogue", 159, &five},
        {"a placeholder that encodes nothing", 107, &five},
        {"no value", ASN_T_INTEGER, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        uint8_t* encoding = &sentinel;
        EXPECT_EQ(SLA_BEncCommon(&encoding, c.msgNo, c.value), 0u);
        EXPECT_EQ(encoding, &sentinel);
    }
    EXPECT_EQ(SLA_BEncCommon(nullptr, ASN_T_INTEGER, &five), 0u);

    uint8_t* encoding = nullptr;
    ASSERT_EQ(SLA_BEncCommon(&encoding, ASN_T_INTEGER, &five), 3u);
    EXPECT_EQ(Bytes(encoding, encoding + 3), (Bytes{0x02, 0x01, 0x05}));
    slmFreeBuffer(encoding);
}

} // namespace
