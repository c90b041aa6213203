// Discovery: SLM-IDs, the list of known lookup managers, re-search by
// broadcast and the capability search and query of the local API.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "rpc/local.h"

namespace slm
{

constexpr unsigned char kKindNone = 0, kKindResearch = 1, kKindIpv4 = 5;

// Two SLM-IDs are equal when their kinds are, and the kind is 0 or the kind
// is 5 with the same address.
bool slmIdEqual(const unsigned char* a, const unsigned char* b);

// Computes the own and the localhost SLM-IDs and empties the known list.
void initDiscovery();
// Empties the known list (service stop).
void clearKnownList();
const unsigned char* ownSlmId();

// Local procedure 4: the known lookup managers that answer the query with a
// non-empty capability description; kind 1 searches again first.  Fills
// result (allocated with malloc).
void searchCapability(const slm_search_args& args, slm_id_list& result);
// Local procedure 5: the target's answer to the query; empty on any failure.
void queryCapability(const slm_search_args& args, slm_bytes& result);

// For tests: the known list, newest first.
std::vector<std::vector<unsigned char>> knownList();

} // namespace slm
