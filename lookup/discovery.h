// Discovery: the own identity, the list of known lookup managers, re-search by broadcast, and the
// capability search and query of the local API.
#pragma once

#include <lookupwire.hpp>

#include "rpc/local.h"

namespace slm
{

// Computes the own and the localhost identities and empties the known list.
void initDiscovery();
// Empties the known list (service stop).
void clearKnownList();
const slmwire::SlmId& ownSlmId();

// Local procedure 4: the known lookup managers that answer the query with a non-empty capability
// description; kind Research searches again first.  Fills result (allocated with malloc).  false
// when the result cannot be allocated: the request then ends without a reply.
bool searchCapability(const slm_search_args& args, slm_id_list& result);
// Local procedure 5: the target's answer to the query; empty on any failure.
void queryCapability(const slm_search_args& args, slm_bytes& result);

} // namespace slm
