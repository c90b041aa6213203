// The arena that decoded values are carved from, the buffer chains (lists) built in it, and the heap
// buffers that hold encodings.
#include "ber.h"
#include "msgcodec.h"

#include <cstdlib>

extern "C" {

// A null arena gives null. Otherwise the octets are carved on an 8-octet boundary by arenaTake,
// which gives null and leaves the arena unchanged when they do not fit.
void* asn_get(AsnArena* arena, uint32_t count)
{
    return arena == nullptr ? nullptr : msgcodec::ber::arenaTake(*arena, count);
}

// Frees only the base block. The record's base and next pointers are left as they were, and the
// result is 1 in every case.
int32_t asn_free(AsnArena* arena)
{
    if (arena != nullptr)
        std::free(arena->base);
    return 1;
}

// The caller sets size beforehand. On success next starts at base. A failed calloc leaves the
// record unchanged and returns null.
AsnArena* asn_alloc(AsnArena* arena)
{
    if (arena == nullptr)
        return nullptr;
    // calloc(0) may legitimately return null; an empty arena still needs a base.
    void* block = std::calloc(arena->size == 0 ? 1 : arena->size, 1);
    if (block == nullptr)
        return nullptr;
    arena->base = static_cast<uint8_t*>(block);
    arena->next = arena->base;
    return arena;
}

// Appends at the tail. The node is carved from the arena, so it lives as long as the arena's block
// does. A list counts as empty when either head or tail is null.
int32_t addh_buf(AsnList* list, void* element, AsnArena* arena)
{
    if (list == nullptr || arena == nullptr)
        return 0;
    auto* node = static_cast<AsnListNode*>(msgcodec::ber::arenaTake(*arena, sizeof(AsnListNode)));
    if (node == nullptr)
        return 0;
    node->next = nullptr;
    node->element = element;
    if (list->tail == nullptr || list->head == nullptr) {
        list->head = node;
    } else {
        list->tail->next = node;
    }
    list->tail = node;
    ++list->count;
    return 1;
}

// Prepends at the head. When the list was empty, the new node also becomes the tail.
int32_t addl_buf(AsnList* list, void* element, AsnArena* arena)
{
    if (list == nullptr || arena == nullptr)
        return 0;
    auto* node = static_cast<AsnListNode*>(msgcodec::ber::arenaTake(*arena, sizeof(AsnListNode)));
    if (node == nullptr)
        return 0;
    node->element = element;
    node->next = list->head;
    if (list->head == nullptr || list->tail == nullptr) {
        node->next = nullptr;
        list->tail = node;
    }
    list->head = node;
    ++list->count;
    return 1;
}

// Removes the tail node. Nodes link forward only, so the node before the tail is found by walking
// from the head. The removed node stays in the arena.
int32_t remh_buf(AsnList* list, void** element)
{
    if (list == nullptr || list->head == nullptr || list->tail == nullptr)
        return 0;
    AsnListNode* tail = list->tail;
    if (element != nullptr)
        *element = tail->element;
    if (list->head == tail) {
        list->head = nullptr;
        list->tail = nullptr;
        list->count = 0;
        return 1;
    }
    AsnListNode* before = list->head;
    while (before->next != nullptr && before->next != tail)
        before = before->next;
    before->next = nullptr;
    list->tail = before;
    if (list->count > 0)
        --list->count;
    return 1;
}

// A count of zero is raised to 1, so even an empty buffer gets its own block, as asn_alloc does
// for arenas.
void* slmAllocBuffer(uint32_t count)
{
    return std::malloc(count == 0 ? 1 : count);
}

void slmFreeBuffer(void* block)
{
    std::free(block);
}

} // extern "C"
