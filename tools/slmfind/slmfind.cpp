// slmfind: searches the network for scanners through the lookup service and prints each with its capability
// description.
//
//   slmfind [--cached]
//
// Without --cached the lookup service discovers the scanners again first.
// Exit status: 0 scanners were listed (possibly none), 1 the lookup service
// could not be used.
#include <attrconv.h>
#include <lookupclient.h>
#include <lookupwire.hpp>
#include <mailboxquery.hpp>
#include <msgcodec.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace
{

std::string valueText(const AsnAny* value)
{
    if (value == nullptr || value->data == nullptr)
        return "-";
    char buf[64];
    switch (value->length) {
    case SLA_DT_INTEGER:
    case SLA_DT_ENUMERATED:
    case SLA_DT_BOOLEAN:
        std::snprintf(buf, sizeof buf, "%d", *reinterpret_cast<const int32_t*>(value->data));
        return buf;
    case SLA_DT_OCTET_STRING: {
        const auto* s = reinterpret_cast<const AsnOctetString*>(value->data);
        std::string out = "\"";
        for (uint32_t i = 0; i < s->count; ++i) {
            unsigned char c = s->octets[i];
            if (c >= 0x20 && c < 0x7F)
                out += static_cast<char>(c);
            else {
                std::snprintf(buf, sizeof buf, "\\x%02x", c);
                out += buf;
            }
        }
        return out + "\"";
    }
    default:
        std::snprintf(buf, sizeof buf, "(type %u)", value->length);
        return buf;
    }
}

// Prints the decoded capability description of one scanner.
void printDescription(const SlmRawData* raw)
{
    if (raw == nullptr || raw->length == 0 || raw->length == 6) {
        std::printf("  (no capability description)\n");
        return;
    }
    AsnArena arena{};
    arena.size = raw->length * 16 + 4096;
    if (asn_alloc(&arena) == nullptr) {
        std::printf("  (out of memory)\n");
        return;
    }
    SLA_ServiceDescriptionRecord* sdr = nullptr;
    if (SLA_BDecServiceDescriptionRecord(&arena, &sdr, raw->data, raw->length) != 1 || sdr == nullptr) {
        std::printf("  (undecodable capability description, %u octets)\n", raw->length);
        asn_free(&arena);
        return;
    }
    for (AsnListNode* n = sdr->fuDescriptions ? sdr->fuDescriptions->head : nullptr; n; n = n->next) {
        auto* fu = static_cast<SLA_FunctionalUnitDescriptionRecord*>(n->element);
        std::printf("  functional unit type %d id %d%s\n", fu->fuType, fu->fuId,
                    fu->fuType == slmwire::kMailboxUnitType ? " (mailbox service)" : "");
        for (AsnListNode* a = fu->attributes ? fu->attributes->head : nullptr; a; a = a->next) {
            auto* attr = static_cast<SLA_AttributeRecord*>(a->element);
            if (SLA_DecodeAttributeValue(&arena, attr->value) == 0)
                std::printf("    attribute %d (undecodable value)\n", attr->attributeId);
            else
                std::printf("    attribute %d = %s\n", attr->attributeId, valueText(attr->value).c_str());
        }
    }
    asn_free(&arena);
}

} // namespace

int main(int argc, char** argv)
{
    bool cached = argc > 1 && std::strcmp(argv[1], "--cached") == 0;
    if (SlmdInit() != 0) {
        std::fprintf(stderr, "slmfind: the lookup service is not running\n");
        return 1;
    }
    slmwire::MailboxQuery query;
    if (!query.valid()) {
        std::fprintf(stderr, "slmfind: out of memory\n");
        SlmdTerminate();
        return 1;
    }
    const auto scope = slmwire::SlmId::ofKind(cached ? slmwire::SlmId::None : slmwire::SlmId::Research);
    int32_t error = 0;
    SlmIdList* list = slmSearchCapability(scope.data(), query.record(), &error);
    if (list == nullptr) {
        std::fprintf(stderr, "slmfind: search failed (lookup error %d)\n", error);
        SlmdTerminate();
        return 1;
    }
    std::printf("%u scanner(s) found\n", list->count);
    for (uint32_t i = 0; i < list->count; ++i) {
        std::printf("%s\n", slmwire::SlmId::fromOctets(list->ids[i]).addressText().c_str());
        SlmRawData* raw = slmQueryCapability(list->ids[i], query.record());
        printDescription(raw);
        slmFreeSdrRawData(raw);
    }
    slmFreeSlmIdList(list);
    SlmdTerminate();
    return 0;
}
