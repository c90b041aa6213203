// Builds the scanner's service description record and answers capability queries.
#include "capability.h"

namespace scannersim
{

Bytes encodeCapability(const ScannerConfig& config)
{
    // Attribute values are complete encodings of their own type.
    AsnOctetString unitText = octetsOf(config.unitText);
    AsnOctetString product = octetsOf(config.product);
    const Bytes unitTextValue = encodeAs(ASN_T_OCTET_STRING, &unitText);
    const Bytes productValue = encodeAs(ASN_T_OCTET_STRING, &product);

    AsnAny values[2]{};
    values[0].data = unitTextValue.data(), values[0].length = static_cast<uint32_t>(unitTextValue.size());
    values[1].data = productValue.data(), values[1].length = static_cast<uint32_t>(productValue.size());
    // The selector's meaning belongs to the attribute definitions; the PC reads neither it nor
    // attribute 40.  Both records say "value of a single attribute" (selector 1, value 0).
    AsnChoice selectors[2]{};
    MsgAttributeRecord records[2]{};
    const int32_t ids[2] = {kAttributeUnitText, kAttributeProductName};
    Arena arena(4096);
    AsnList attributes{};
    for (int i = 0; i < 2; ++i) {
        selectors[i].selector = 1;
        selectors[i].value = 0;
        records[i].attributeId = ids[i];
        records[i].selector = &selectors[i];
        records[i].value = &values[i];
        addh_buf(&attributes, &records[i], arena.get());
    }
    MsgFuDescription unit{};
    unit.fuType = slmwire::kMailboxUnitType;
    unit.fuId = static_cast<int32_t>(config.functionalUnit);
    unit.attributes = &attributes;
    AsnList units{};
    addh_buf(&units, &unit, arena.get());
    MsgServiceDescription description{};
    description.fuDescriptions = &units;
    return encodeAs(MSG_SERVICE_DESCRIPTION, &description);
}

QueryAnswer answerQuery(const ScannerConfig& config, std::span<const uint8_t> query)
{
    const Decoded d = decodeAs(MSG_SERVICE_DESCRIPTION, query);
    if (!d.ok())
        return {{}, "rejected: the query does not decode as a service description record"};
    const AsnList* units = d.as<MsgServiceDescription>()->fuDescriptions;
    bool match = units == nullptr || units->count == 0;
    for (const AsnListNode* n = units != nullptr ? units->head : nullptr; n != nullptr; n = n->next) {
        const auto* unit = static_cast<const MsgFuDescription*>(n->element);
        if (unit != nullptr && unit->fuType == slmwire::kMailboxUnitType)
            match = true;
    }
    if (!match)
        return {{}, "no-match"};
    return {encodeCapability(config), "match"};
}

} // namespace scannersim
